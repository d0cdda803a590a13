// WindowService: fullscreen toggling and the remembered fullscreen state.
#pragma once

#include <mutex>

#include "bridge/events.h"
#include "bridge/registry.h"
#include "uistate/store.h"

namespace quorvel::services {

// What WindowService needs of the main window. Implemented by the shell.
class MainWindow {
 public:
  virtual ~MainWindow() = default;
  // Enters or leaves fullscreen; the window reports the change back through
  // WindowService::OnFullscreenChanged once the window system has made it.
  virtual void ToggleFullscreen() = 0;
};

class WindowService {
 public:
  // `store` may be null (no data directory): nothing is remembered. `emit` sends events to
  // the page and does nothing before the shell exists.
  WindowService(uistate::Store* store, bridge::Emitter emit)
      : store_(store), emit_(std::move(emit)) {}

  // Remembers the main window (null is ignored). The shell calls OnFullscreenChanged for every
  // fullscreen change of that window, whoever made it.
  void Bind(MainWindow* window);
  // Forgets the window (it is gone); ToggleFullscreen does nothing from now on.
  void Unbind();

  // Stores the new flag (a write failure is ignored) and emits "window:fullscreen".
  void OnFullscreenChanged(bool fullscreen);

  // Toggles the bound window's fullscreen state; nothing before Bind.
  void ToggleFullscreen();
  // The remembered flag (false without a store), not a live query of the window.
  bool IsFullscreen() const;

  void Register(bridge::Registry& registry);

 private:
  uistate::Store* const store_;
  const bridge::Emitter emit_;
  mutable std::mutex mu_;
  MainWindow* window_ = nullptr;
};

}  // namespace quorvel::services
