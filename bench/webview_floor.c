// The floor under the desktop start-up figures: the same window (GTK 3, one WebKitGTK web view,
// 1200 x 800) with a one-line page whose script posts a message to the native side at once, and
// no back end. bench/startup.sh times it beside Quorvel: what WebKit itself needs to start.
// Prints "first message" on standard error when the message arrives, then idles until killed.
#include <gtk/gtk.h>
#include <stdio.h>
#include <webkit2/webkit2.h>

static void OnMessage(WebKitUserContentManager* content, WebKitJavascriptResult* result, gpointer data) {
  (void)content;
  (void)result;
  (void)data;
  fputs("first message\n", stderr);
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::floor", G_CALLBACK(OnMessage), NULL);
  webkit_user_content_manager_register_script_message_handler(content, "floor");
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, NULL));
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view),
                            "<!doctype html><script>window.webkit.messageHandlers.floor.postMessage('up')</script>",
                            "about:blank");
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
