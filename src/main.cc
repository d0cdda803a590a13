// quorvel: start-up, wiring and shutdown.
//
//   quorvel                         the desktop window
//   quorvel --serve [--port N]      browser mode on 127.0.0.1 (see shell/browser_server.h)
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include <fmt/format.h>

#include "bridge/dialogs.h"
#include "bridge/dispatcher.h"
#include "bridge/events.h"
#include "bridge/registry.h"
#include "config/crypto.h"
#include "config/secretstore.h"
#include "config/store.h"
#include "core/log.h"
#include "db/registry.h"
#include "history/store.h"
#include "platform/paths.h"
#include "savedquery/store.h"
#include "services/app_service.h"
#include "services/connection_service.h"
#include "services/db_service.h"
#include "services/ddl_service.h"
#include "services/edit_service.h"
#include "services/export_service.h"
#include "services/history_service.h"
#include "services/import_service.h"
#include "services/query_service.h"
#include "services/saved_query_service.h"
#include "services/schema_service.h"
#include "services/table_service.h"
#include "services/window_service.h"
#include "shell/browser_server.h"
#include "shell/desktop.h"
#include "uistate/store.h"
#include "version.h"

namespace quorvel {
namespace {

using Clock = std::chrono::steady_clock;

struct Args {
  bool serve = false;
  int port = 0;
  bool list_services = false;
};

constexpr char kUsage[] =
    "Usage: quorvel [--serve [--port N] | --list-services]\n"
    "\n"
    "A workbench for PostgreSQL.\n"
    "\n"
    "  --serve      serve the workbench to a browser on 127.0.0.1 instead of opening a window;\n"
    "               open the printed address (it carries the session token)\n"
    "  --port N     the port for --serve (default: a free port)\n"
    "  --list-services\n"
    "               open the stores as a start does, print every bound method as\n"
    "               Service.Method/arguments, one a line, and exit\n"
    "  --version    print the version and exit\n"
    "  --help       print this help and exit\n";

// Parses the command line; exits for --help, --version and mistakes.
Args ParseArgs(int argc, char** argv) {
  Args args;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (arg == "--version") {
      fmt::print("{}\n", version::DisplayVersion());
      std::exit(0);
    } else if (arg == "--serve") {
      args.serve = true;
    } else if (arg == "--list-services") {
      args.list_services = true;
    } else if (arg == "--port" && i + 1 < argc) {
      std::string_view text = argv[++i];
      int port = -1;
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
      if (ec != std::errc() || end != text.data() + text.size() || port < 0 || port > 65535) {
        fmt::print(stderr, "quorvel: invalid port {:?}\n{}", text, kUsage);
        std::exit(2);
      }
      args.port = port;
    } else {
      fmt::print(stderr, "quorvel: unknown argument {:?}\n{}", arg, kUsage);
      std::exit(2);
    }
  }
  return args;
}

// Logs `line` and ends the process with status 1; any thread.
[[noreturn]] void Fatal(const std::string& line) {
  log::Std(line);
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(1);
}

constexpr auto kCloseAllCap = std::chrono::seconds(2);

// Runs `task` on a thread of its own and waits for it at most `cap`; a task that overruns is
// no longer waited for (what it uses lives until the process ends).
void RunCapped(std::function<void()> task, std::chrono::milliseconds cap) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  std::thread([task = std::move(task), done] {
    task();
    done->set_value();
  }).detach();
  finished.wait_for(cap);
}

// Everything start-up builds; lives until the process ends.
struct App {
  // Shutdown bookkeeping shared by the event loop and the shutdown hook.
  std::atomic<bool> shutting_down{false};
  std::atomic<std::int64_t> shutdown_started_ns{0};

  bridge::Registry registry;
  bridge::EventHub hub;
  bridge::Dialogs dialogs;
  std::shared_ptr<config::SecretStore> secrets;
  std::unique_ptr<config::ConnectionStore> connections;
  std::unique_ptr<history::Store> history;
  std::unique_ptr<savedquery::Store> saved_queries;
  std::unique_ptr<uistate::Store> uistate;
  std::unique_ptr<db::ConnectionRegistry> open_connections;

  std::unique_ptr<services::ConnectionService> connection_service;
  std::unique_ptr<services::DBService> db_service;
  std::unique_ptr<services::SchemaService> schema_service;
  std::unique_ptr<services::QueryService> query_service;
  std::unique_ptr<services::TableService> table_service;
  std::unique_ptr<services::EditService> edit_service;
  std::unique_ptr<services::HistoryService> history_service;
  std::unique_ptr<services::SavedQueryService> saved_query_service;
  std::unique_ptr<services::ExportService> export_service;
  std::unique_ptr<services::ImportService> import_service;
  std::unique_ptr<services::AppService> app_service;
  std::unique_ptr<services::WindowService> window_service;
  std::unique_ptr<services::DDLService> ddl_service;
  // The desktop's start-up thread, and whether it has built everything (then its objects may be
  // used from any thread).
  std::thread services_opening;
  std::atomic<bool> services_open{false};

  // Emits named events to the page; before the shell exists nobody listens.
  bridge::Emitter Emitter() {
    return [this](std::string_view name, std::string payload_json) {
      hub.EmitText(name, payload_json);
    };
  }

  // What the window needs before it opens: the data directory and the UI state store, and the
  // two services that use them. Never fatal.
  void OpenWindowState() {
    Result<std::string> data_dir = platform::AppDir(platform::kDataDir);
    if (!data_dir) {
      log::Std("data dir unavailable; query history, saved queries & UI state disabled: " +
               data_dir.error().message());
    } else {
      data_dir_ = *data_dir;
      if (auto opened = uistate::Store::Open(*data_dir)) {
        uistate = std::move(*opened);
      } else {
        log::Std("UI state persistence disabled: " + opened.error().message());
      }
    }
    app_service = std::make_unique<services::AppService>(version::Version(), version::DisplayVersion(),
                                                         version::FeedbackUrl());
    window_service = std::make_unique<services::WindowService>(uistate.get(), Emitter());
  }

  // Opens the stores, builds the services and binds them all; ends the process when the
  // configuration cannot be used.
  void OpenServices() {
    Result<std::string> config_dir = platform::AppDir(platform::kConfigDir);
    if (!config_dir) Fatal("failed to resolve config dir: " + config_dir.error().message());

    Result<config::Key> key = config::LoadOrGenerateKey(*config_dir);
    if (!key) Fatal("failed to load encryption key: " + key.error().message());

    secrets = config::NewSecretStore(*config_dir, *key);

    auto store = config::ConnectionStore::Open(*config_dir, *key, secrets);
    if (!store) Fatal("failed to initialize connection store: " + store.error().message());
    connections = std::move(*store);
    connection_service = std::make_unique<services::ConnectionService>(*connections);

    open_connections = std::make_unique<db::ConnectionRegistry>(
        [this](const std::string& conn_id, db::ConnectionState state, const std::string& message) {
          if (!shutting_down) {
            hub.Emit("connection:state", services::ConnectionStateEvent(conn_id, state, message));
          }
        });

    if (!data_dir_.empty()) {
      if (auto opened = history::Store::Open(data_dir_)) {
        history = std::move(*opened);
      } else {
        log::Std("query history disabled: " + opened.error().message());
      }
      if (auto opened = savedquery::Store::Open(data_dir_)) {
        saved_queries = std::move(*opened);
      } else {
        log::Std("saved queries disabled: " + opened.error().message());
      }
    }

    db_service = std::make_unique<services::DBService>(*open_connections, *connections);
    schema_service = std::make_unique<services::SchemaService>(open_connections.get());
    query_service = std::make_unique<services::QueryService>(open_connections.get(), Emitter(), history.get());
    table_service = std::make_unique<services::TableService>(open_connections.get());
    edit_service = std::make_unique<services::EditService>(open_connections.get());
    history_service = std::make_unique<services::HistoryService>(history.get());
    saved_query_service = std::make_unique<services::SavedQueryService>(saved_queries.get());
    export_service = std::make_unique<services::ExportService>(
        open_connections.get(), dialogs.SaveDialog(services::kExportDialogTitle), Emitter());
    import_service = std::make_unique<services::ImportService>(open_connections.get(), dialogs.OpenDialog());
    ddl_service = std::make_unique<services::DDLService>(open_connections.get(), history.get());

    // Bound in the order the shell lists its services.
    connection_service->Register(registry);
    db_service->Register(registry);
    schema_service->Register(registry);
    query_service->Register(registry);
    table_service->Register(registry);
    edit_service->Register(registry);
    history_service->Register(registry);
    saved_query_service->Register(registry);
    export_service->Register(registry);
    import_service->Register(registry);
    app_service->Register(registry);
    window_service->Register(registry);
    ddl_service->Register(registry);
  }

  // The shutdown hook: runs once, on the event loop's way out, within the close-all cap
  // whatever start-up is doing: start-up that has not finished (a secret store that does not
  // answer can hold it) is not waited for; it cannot have opened a connection yet.
  void Shutdown() {
    const auto started = Clock::now();
    shutdown_started_ns = started.time_since_epoch().count();
    shutting_down = true;
    if (services_opening.joinable()) {
      if (!services_open.load(std::memory_order_acquire)) {
        log::Std("quorvel: quitting while start-up still runs; not waiting for it");
        services_opening.detach();
        return;
      }
      services_opening.join();
    }
    RunCapped([this] { open_connections->CloseAll(); }, kCloseAllCap);
    log::Debug("quorvel: OnShutdown completed", {{"elapsed", Elapsed(started)}});
  }

  void LogExit() const {
    if (shutdown_started_ns == 0) return;
    Clock::time_point started{Clock::duration(shutdown_started_ns.load())};
    log::Debug("quorvel: shutdown → exit", {{"elapsed", Elapsed(started)},
                                            {"note", "webview/GTK teardown after OnShutdown"}});
  }

  // Opens the window at once; the services are bound on another thread meanwhile, and the
  // page's calls wait for them.
  int RunDesktop() {
    // Lives until the process ends, like the calls it may still be running.
    auto* dispatcher = new bridge::Dispatcher(registry, bridge::Dispatcher::Gate::kClosed);
    services_opening = std::thread([this, dispatcher] {
      OpenServices();
      services_open.store(true, std::memory_order_release);
      dispatcher->Open();
    });
    shell::DesktopOptions options;
    options.title = "Quorvel" + version::ChannelSuffix();
    options.start_fullscreen = uistate != nullptr && uistate->Fullscreen();
    if (!data_dir_.empty()) options.website_data_dir = (std::filesystem::path(data_dir_) / "webview").string();
    options.on_shutdown = [this] { Shutdown(); };
    Status run = shell::RunDesktop(options, *dispatcher, hub, dialogs, *app_service, *window_service);
    LogExit();
    if (!run) Fatal(run.error().message());
    return 0;
  }

  int RunBrowser(int port) {
    // SIGINT and SIGTERM end the server like AppService.Quit does, and end start-up at once.
    // Blocked before any thread starts (the secret store's among them), so that every thread
    // inherits the mask and none takes the signal's default action.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    // Set once the server runs; until then a stop signal ends the process directly.
    static std::atomic<shell::BrowserServer*> running{nullptr};
    std::thread([stop_signals] {
      int signal = 0;
      sigwait(&stop_signals, &signal);
      if (shell::BrowserServer* server = running.load()) {
        server->Stop();
        return;
      }
      log::Std("quorvel: quitting while start-up still runs; not waiting for it");
      std::fflush(stdout);
      std::fflush(stderr);
      std::_Exit(0);
    }).detach();
    OpenServices();

    shell::BrowserServer server(registry, hub, shell::ServeToken());
    Result<int> bound = server.Start(port);
    if (!bound) Fatal(bound.error().message());
    dialogs.SetHost(server.dialog_host());
    app_service->SetQuit([&server] { server.Stop(); });
    running = &server;
    fmt::print("Quorvel is serving at {}\n", server.Address());
    std::fflush(stdout);

    server.Wait();
    Shutdown();
    LogExit();
    return 0;
  }

 private:
  static std::string Elapsed(Clock::time_point since) {
    auto ms = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - since).count();
    return fmt::format("{:.3f}ms", static_cast<double>(ms) / 1000.0);
  }

  std::string data_dir_;
};

}  // namespace
}  // namespace quorvel

int main(int argc, char** argv) {
  const quorvel::Args args = quorvel::ParseArgs(argc, argv);
  auto* app = new quorvel::App();  // lives until the process ends
  app->OpenWindowState();
  if (args.list_services) {
    app->OpenServices();
    for (const std::string& method : app->registry.Methods()) fmt::print("{}\n", method);
    std::fflush(stdout);
    std::_Exit(0);
  }
  int status = args.serve ? app->RunBrowser(args.port) : app->RunDesktop();
  // Calls may still be running on worker threads (a query can run for an hour); the process
  // ends without waiting for them or tearing down what they use.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}
