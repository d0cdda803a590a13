// The desktop shell: one GTK window hosting the embedded page in a WebKit web view.
//
// The page is served from the embedded bundle under the secure scheme "quorvel://app/". It
// posts calls as JSON {"id","service","method","args"} to the script message handler
// "quorvel"; each call runs on a worker thread of its own and its answer comes back through
// window.__quorvel.replyText(id, ok, json_text) on the UI thread. Events reach the page through
// window.__quorvel.eventText(name, json_text). The page parses the JSON text itself. Links to http(s) and mailto addresses open in the
// system browser.
#pragma once

#include <functional>
#include <string>

#include "bridge/dialogs.h"
#include "bridge/dispatcher.h"
#include "bridge/events.h"
#include "bridge/registry.h"
#include "core/error.h"
#include "services/app_service.h"
#include "services/window_service.h"

namespace quorvel::shell {

struct DesktopOptions {
  std::string title;                  // window title
  bool start_fullscreen = false;      // the remembered state
  std::string website_data_dir;       // the page's persistent storage; "" = not persistent
  std::function<void()> on_shutdown;  // runs once, after the window is gone
};

// Runs the application on the calling (main) thread until the window is gone and
// `on_shutdown` has run. The page's calls run through `dispatcher`. Installs the native dialog
// host in `dialogs`, the quit function in `app` and the window in `window_service` while
// running. Fails when there is no display.
Status RunDesktop(const DesktopOptions& options, bridge::Dispatcher& dispatcher,
                  bridge::EventHub& hub, bridge::Dialogs& dialogs, services::AppService& app,
                  services::WindowService& window_service);

}  // namespace quorvel::shell
