// AppService: the product's version strings and quitting.
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "bridge/registry.h"

namespace quorvel::services {

class AppService {
 public:
  AppService(std::string version, std::string display_version, std::string feedback_url)
      : version_(std::move(version)),
        display_version_(std::move(display_version)),
        feedback_url_(std::move(feedback_url)) {}

  // The shell's way to end the application (on its UI thread, waiting for it). Until it is
  // set, Quit does nothing.
  void SetQuit(std::function<void()> quit);

  std::string Version() const { return version_; }
  // The display version, or the bare version when the display version is empty.
  std::string DisplayVersion() const;
  std::string FeedbackURL() const { return feedback_url_; }
  void Quit();

  void Register(bridge::Registry& registry);

 private:
  const std::string version_;
  const std::string display_version_;
  const std::string feedback_url_;
  std::mutex mu_;
  std::function<void()> quit_;
};

}  // namespace quorvel::services
