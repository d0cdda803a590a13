/*
 * Keeps a mutex-guarded pointer to the main window for toggling, and on each reported change saves
 * the flag and emits it to the page. Toggling never writes the store; only OnFullscreenChanged
 * does, so the stored flag follows what the window reports.
 */
#include "services/window_service.h"

#include "core/log.h"

namespace quorvel::services {

void WindowService::Bind(MainWindow* window) {
  if (window == nullptr) return;
  std::lock_guard lock(mu_);
  window_ = window;
}

void WindowService::Unbind() {
  std::lock_guard lock(mu_);
  window_ = nullptr;
}

void WindowService::OnFullscreenChanged(bool fullscreen) {
  if (store_ != nullptr) {
    if (Status s = store_->SetFullscreen(fullscreen); !s) {
      log::Warn("quorvel: fullscreen state not saved", {{"err", s.error().message()}});
    }
  }
  if (emit_) emit_("window:fullscreen", CompactJson(fullscreen));
}

void WindowService::ToggleFullscreen() {
  MainWindow* window;
  {
    std::lock_guard lock(mu_);
    // The pointer is copied under the lock and used outside it, so the window's callback into
    // OnFullscreenChanged runs without mu_ held.
    window = window_;
  }
  if (window != nullptr) window->ToggleFullscreen();
}

bool WindowService::IsFullscreen() const { return store_ != nullptr && store_->Fullscreen(); }

void WindowService::Register(bridge::Registry& registry) {
  registry.Bind("WindowService", "ToggleFullscreen", this, &WindowService::ToggleFullscreen);
  registry.Bind("WindowService", "IsFullscreen", this, &WindowService::IsFullscreen);
}

}  // namespace quorvel::services
