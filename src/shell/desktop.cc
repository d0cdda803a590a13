#include "shell/desktop.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>

#include "bridge/dispatcher.h"
#include "core/log.h"
#include "shell/page_policy.h"
#include "webui/assets.h"

namespace quorvel::shell {
namespace {

constexpr char kScheme[] = "quorvel";
constexpr char kStartUri[] = "quorvel://app/";

// Queues `fn` to run on the GTK main thread and returns at once. Always queued, never run on
// the calling thread: g_main_context_invoke would run it on a worker that happens to acquire
// the idle main context.
void OnMain(std::function<void()> fn) {
  auto* boxed = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Runs `fn` on the GTK main thread and waits for it. Must not be called on the main thread.
// The promise is shared: the waiting thread may return and unwind while the main thread is
// still inside set_value.
template <typename T>
T OnMainAndWait(std::function<T()> fn) {
  auto done = std::make_shared<std::promise<T>>();
  std::future<T> result = done->get_future();
  OnMain([done, fn = std::move(fn)] {
    if constexpr (std::is_void_v<T>) {
      fn();
      done->set_value();
    } else {
      done->set_value(fn());
    }
  });
  return result.get();
}

// `text` as a JavaScript string literal. The page parses JSON text itself, so that integers
// beyond 2^53 reach it digit for digit.
std::string AsJsString(const std::string& text) {
  std::string out;
  AppendJsonString(out, text);
  return out;
}

// Answers the page's files under the page's security policy (as browser mode does); index.html
// carries a fresh style nonce.
void ServeAsset(WebKitURISchemeRequest* request, gpointer) {
  const webui::Asset* asset = webui::FindAsset(webkit_uri_scheme_request_get_path(request));
  if (asset == nullptr) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const std::string nonce = NewStyleNonce();
  GInputStream* stream;
  gint64 size;
  if (asset->path == "/index.html") {
    const std::string page = WithStyleNonce(asset->data, nonce);
    size = static_cast<gint64>(page.size());
    stream = g_memory_input_stream_new_from_data(g_memdup2(page.data(), page.size()), size, g_free);
  } else {
    size = static_cast<gint64>(asset->data.size());
    stream = g_memory_input_stream_new_from_data(asset->data.data(), size, nullptr);
  }
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_content_type(response, std::string(asset->mime).c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", ContentSecurityPolicy(nonce).c_str());
  soup_message_headers_append(headers, "X-Frame-Options", "DENY");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// The window, the web view and everything that talks to them. Lives on the main thread;
// workers reach it only through OnMain.
class Desktop : public services::MainWindow,
                public bridge::DialogHost,
                public std::enable_shared_from_this<Desktop> {
 public:
  Desktop(bridge::Dispatcher& dispatcher, services::WindowService& window_service)
      : dispatcher_(dispatcher), window_service_(window_service) {}

  void Build(const DesktopOptions& options) {
    WebKitWebsiteDataManager* data = nullptr;
    std::error_code ec;
    if (!options.website_data_dir.empty() &&
        (std::filesystem::create_directories(options.website_data_dir, ec), !ec)) {
      std::string cache = options.website_data_dir + "/cache";
      data = webkit_website_data_manager_new("base-data-directory", options.website_data_dir.c_str(),
                                             "base-cache-directory", cache.c_str(), nullptr);
    } else {
      data = webkit_website_data_manager_new_ephemeral();
    }
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    // One local page, no browsing: no back/forward or page caches to keep.
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_register_uri_scheme(context, kScheme, ServeAsset, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    g_signal_connect(content, "script-message-received::quorvel", G_CALLBACK(OnScriptMessage), this);
    webkit_user_content_manager_register_script_message_handler(content, "quorvel");

    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                         "user-content-manager", content, nullptr));
    g_object_unref(context);
    g_object_unref(content);
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
    webkit_settings_set_enable_developer_extras(settings, g_getenv("QUORVEL_DEVTOOLS") != nullptr);
    GdkRGBA background{15 / 255.0, 18 / 255.0, 25 / 255.0, 1.0};
    webkit_web_view_set_background_color(view_, &background);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(OnLoadChanged), nullptr);
    // Loading starts WebKit's processes, the longest step of start-up: first, before the window.
    webkit_web_view_load_uri(view_, kStartUri);

    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window_, options.title.c_str());
    gtk_window_set_default_size(window_, 1200, 800);
    if (const webui::Asset* icon = webui::FindAsset("/icon.png")) SetIcon(*icon);
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, "window { background-color: rgb(15,18,25); }", -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window_)),
                                   GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_signal_connect(window_, "window-state-event", G_CALLBACK(OnWindowState), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(OnDestroy), this);
    g_signal_connect(window_, "delete-event", G_CALLBACK(OnDeleteEvent), this);
    if (options.start_fullscreen) {
      fullscreen_ = true;
      gtk_window_fullscreen(window_);
    }
    gtk_widget_show_all(GTK_WIDGET(window_));
    // Keys go to the page from the start, without a click into it first.
    gtk_widget_grab_focus(GTK_WIDGET(view_));
  }

  // Sends an event with its payload as JSON text to the page; any thread.
  void Emit(const std::string& name, const std::string& payload_json) {
    log::Debug("quorvel: event", {{"name", name}});
    Evaluate("window.__quorvel && window.__quorvel.eventText(" + AsJsString(name) + "," +
             AsJsString(payload_json) + ")");
  }

  // Destroys the window (which ends the main loop); main thread only.
  void Close() {
    if (window_ != nullptr) gtk_widget_destroy(GTK_WIDGET(window_));
  }

  // Close, run on the main thread; waits for it. Any thread but the main one.
  void Quit() {
    OnMainAndWait<void>([this] { Close(); });
  }

  void ToggleFullscreen() override {
    OnMain([this] {
      if (window_ == nullptr) return;
      if (fullscreen_) {
        gtk_window_unfullscreen(window_);
      } else {
        gtk_window_fullscreen(window_);
      }
    });
  }

  Result<std::string> Show(const bridge::DialogRequest& request) override {
    return OnMainAndWait<Result<std::string>>([&]() -> Result<std::string> {
      if (window_ == nullptr) return Fail("application not initialized");
      return RunFileChooser(request);
    });
  }

 private:
  // The page's load stages in the debug log: where start-up time goes.
  static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    static constexpr const char* kStages[] = {"started", "redirected", "committed", "finished"};
    log::Debug("quorvel: page load", {{"stage", kStages[event]}});
  }

  // The window's close button asks the page first ("window:closeRequested"): the page ends open
  // transactions as the user answers, then quits. A page that never called the back end, or a
  // second press within kCloseAgain, closes the window at once.
  static gboolean OnDeleteEvent(GtkWidget*, GdkEvent*, Desktop* self) {
    constexpr auto kCloseAgain = std::chrono::seconds(10);
    auto now = std::chrono::steady_clock::now();
    if (!self->page_answered_ || now - self->close_asked_ < kCloseAgain) return FALSE;
    self->close_asked_ = now;
    self->Emit("window:closeRequested", "null");
    return TRUE;
  }

  static void OnScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result,
                              Desktop* self) {
    self->page_answered_ = true;
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    char* text = jsc_value_to_string(value);
    Result<Json> call = ParseJsonExact(text == nullptr ? "" : text);
    g_free(text);
    if (!call || !call->is_object() || !(*call)["id"].is_number_integer()) {
      log::Warn("quorvel: malformed call from the page");
      return;
    }
    const std::int64_t id = (*call)["id"];
    std::string service = call->value("service", "");
    std::string method = call->value("method", "");
    log::Debug("quorvel: call", {{"service", service}, {"method", method}});
    std::weak_ptr<Desktop> desktop = self->weak_from_this();
    self->dispatcher_.CallAsync(
        std::move(service), std::move(method), call->value("args", Json::array()),
        [desktop, id](bridge::Reply reply) {
          if (auto alive = desktop.lock()) {
            alive->Evaluate(fmt::format("window.__quorvel && window.__quorvel.replyText({},{},{})",
                                        id, reply.ok ? "true" : "false",
                                        AsJsString(reply.Text())));
          }
        });
  }

  static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, Desktop* self) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      return FALSE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string_view target = uri == nullptr ? "" : uri;
    if (target.starts_with("quorvel://")) return FALSE;
    webkit_policy_decision_ignore(decision);
    if (target.starts_with("https://") || target.starts_with("http://") || target.starts_with("mailto:")) {
      gtk_show_uri_on_window(self->window_, uri, GDK_CURRENT_TIME, nullptr);
    }
    return TRUE;
  }

  static gboolean OnWindowState(GtkWidget*, GdkEventWindowState* event, Desktop* self) {
    if ((event->changed_mask & GDK_WINDOW_STATE_FULLSCREEN) != 0) {
      self->fullscreen_ = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
      self->window_service_.OnFullscreenChanged(self->fullscreen_);
    }
    return FALSE;
  }

  static void OnDestroy(GtkWidget*, Desktop* self) {
    self->window_ = nullptr;
    self->view_ = nullptr;
    gtk_main_quit();
  }

  void Evaluate(std::string script) {
    OnMain([self = shared_from_this(), script = std::move(script)] {
      WebKitWebView* view_ = self->view_;
      if (view_ == nullptr) return;
      webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                          nullptr, nullptr, nullptr, nullptr, nullptr);
    });
  }

  void SetIcon(const webui::Asset& icon) {
    GInputStream* stream = g_memory_input_stream_new_from_data(
        icon.data.data(), static_cast<gssize>(icon.data.size()), nullptr);
    if (GdkPixbuf* pixbuf = gdk_pixbuf_new_from_stream(stream, nullptr, nullptr)) {
      gtk_window_set_icon(window_, pixbuf);
      g_object_unref(pixbuf);
    }
    g_object_unref(stream);
  }

  Result<std::string> RunFileChooser(const bridge::DialogRequest& request) {
    const bool save = request.kind == bridge::DialogRequest::Kind::kSave;
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        request.title.c_str(), window_, save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
        "_Cancel", GTK_RESPONSE_CANCEL, save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_current_folder(chooser, g_get_home_dir());
    gtk_file_chooser_set_select_multiple(chooser, FALSE);
    gtk_file_chooser_set_create_folders(chooser, request.can_create_folders);
    if (save) {
      gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
      if (!request.default_name.empty()) gtk_file_chooser_set_current_name(chooser, request.default_name.c_str());
    }
    for (const bridge::FileFilter& f : request.filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, f.Display.c_str());
      std::string_view patterns = f.Pattern;
      while (!patterns.empty()) {
        std::size_t end = patterns.find(';');
        std::string pattern(patterns.substr(0, end));
        if (!pattern.empty()) gtk_file_filter_add_pattern(filter, pattern.c_str());
        patterns = end == std::string_view::npos ? "" : patterns.substr(end + 1);
      }
      gtk_file_chooser_add_filter(chooser, filter);
    }
    std::string path;
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
      if (char* chosen = gtk_file_chooser_get_filename(chooser)) {
        path = chosen;
        g_free(chosen);
      }
    }
    gtk_widget_destroy(dialog);
    return path;
  }

  bridge::Dispatcher& dispatcher_;
  services::WindowService& window_service_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  bool fullscreen_ = false;
  bool page_answered_ = false;  // main thread only, like close_asked_
  std::chrono::steady_clock::time_point close_asked_{};
};

}  // namespace

Status RunDesktop(const DesktopOptions& options, bridge::Dispatcher& dispatcher,
                  bridge::EventHub& hub, bridge::Dialogs& dialogs, services::AppService& app,
                  services::WindowService& window_service) {
  if (!gtk_init_check(nullptr, nullptr)) return Fail("cannot open the display");
  // Shared, so that a call still running after the window is gone finds either a live object
  // that drops its reply or none at all.
  auto desktop = std::make_shared<Desktop>(dispatcher, window_service);
  desktop->Build(options);
  int sink = hub.Subscribe([desktop](const std::string& name, const std::string& payload_json) {
    desktop->Emit(name, payload_json);
  });
  dialogs.SetHost(desktop);
  app.SetQuit([desktop] { desktop->Quit(); });
  window_service.Bind(desktop.get());
  // SIGINT and SIGTERM close the window like the user would.
  auto close = [](gpointer data) -> gboolean {
    static_cast<Desktop*>(data)->Close();
    return G_SOURCE_REMOVE;
  };
  g_unix_signal_add(SIGINT, close, desktop.get());
  g_unix_signal_add(SIGTERM, close, desktop.get());

  gtk_main();

  if (options.on_shutdown) options.on_shutdown();
  hub.Unsubscribe(sink);
  dialogs.SetHost(nullptr);
  app.SetQuit(nullptr);
  window_service.Unbind();
  return {};
}

}  // namespace quorvel::shell
