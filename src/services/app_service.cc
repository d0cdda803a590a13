/*
 * Serves the version strings and the quit request to the page through the bridge registry. The
 * quit callback is the only mutable state, and mu_ guards it.
 */
#include "services/app_service.h"

namespace quorvel::services {

void AppService::SetQuit(std::function<void()> quit) {
  std::lock_guard lock(mu_);
  quit_ = std::move(quit);
}

std::string AppService::DisplayVersion() const {
  return display_version_.empty() ? version_ : display_version_;
}

void AppService::Quit() {
  std::function<void()> quit;
  {
    std::lock_guard lock(mu_);
    // The callback is copied under the lock and run outside it, so a concurrent SetQuit cannot
    // race the call and a blocking callback does not hold mu_.
    quit = quit_;
  }
  if (quit) quit();
}

void AppService::Register(bridge::Registry& registry) {
  registry.Bind("AppService", "Version", this, &AppService::Version);
  registry.Bind("AppService", "DisplayVersion", this, &AppService::DisplayVersion);
  registry.Bind("AppService", "FeedbackURL", this, &AppService::FeedbackURL);
  registry.Bind("AppService", "Quit", this, &AppService::Quit);
}

}  // namespace quorvel::services
