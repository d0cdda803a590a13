/*
 * Checks WindowService with a fake window that reports each toggle back through
 * OnFullscreenChanged, once with a store in a temporary directory and once without any store. A
 * third test covers AppService's version strings and its quit hook, called through the registry.
 */
#include "services/window_service.h"

#include <vector>

#include <gtest/gtest.h>

#include "services/app_service.h"
#include "testing/temp_dir.h"

namespace quorvel::services {
namespace {

class FakeWindow : public MainWindow {
 public:
  explicit FakeWindow(WindowService& service) : service_(service) {}
  // Like a real window: the change comes back as an event.
  void ToggleFullscreen() override { service_.OnFullscreenChanged(fullscreen_ = !fullscreen_); }

 private:
  WindowService& service_;
  bool fullscreen_ = false;
};

TEST(WindowService, ChangesAreStoredAndEmittedWhoeverMadeThem) {
  testing::TempDir dir;
  auto store = uistate::Store::Open(dir.path());
  ASSERT_TRUE(store);
  std::vector<bool> emitted;
  WindowService service(store->get(), [&](std::string_view name, std::string payload) {
    EXPECT_EQ(name, "window:fullscreen");
    emitted.push_back(Json::parse(payload).get<bool>());
  });
  bridge::Registry registry;
  service.Register(registry);

  // Before Bind nothing happens.
  EXPECT_TRUE(registry.Call("WindowService", "ToggleFullscreen", Json::array()).ok);
  EXPECT_TRUE(emitted.empty());

  FakeWindow window(service);
  service.Bind(&window);
  service.Bind(nullptr);  // ignored
  registry.Call("WindowService", "ToggleFullscreen", Json::array());
  // IsFullscreen reads the store, which OnFullscreenChanged wrote during the toggle, not the fake
  // window.
  EXPECT_EQ(registry.Call("WindowService", "IsFullscreen", Json::array()).body, true);
  // A change not made through ToggleFullscreen is still stored and emitted.
  service.OnFullscreenChanged(false);  // the window system left fullscreen by itself
  EXPECT_EQ(emitted, (std::vector<bool>{true, false}));
  EXPECT_FALSE(service.IsFullscreen());
  // A second store over the same directory sees false, so the last change reached disk.
  auto reopened = uistate::Store::Open(dir.path());
  EXPECT_FALSE((*reopened)->Fullscreen());
}

TEST(WindowService, WithoutAStoreNothingIsRememberedButEventsStillGo) {
  int events = 0;
  WindowService service(nullptr, [&](std::string_view, Json) { ++events; });
  FakeWindow window(service);
  service.Bind(&window);
  service.ToggleFullscreen();
  // The event is emitted even though there is no store to write.
  EXPECT_EQ(events, 1);
  EXPECT_FALSE(service.IsFullscreen());
}

TEST(AppService, VersionsAndQuit) {
  AppService app("0.7.5", "0.7.5 (beta)", "https://example.invalid/feedback");
  bridge::Registry registry;
  app.Register(registry);
  EXPECT_EQ(registry.Call("AppService", "DisplayVersion", Json::array()).body, "0.7.5 (beta)");
  EXPECT_EQ(registry.Call("AppService", "Version", Json::array()).body, "0.7.5");
  // An empty display version falls back to the plain version.
  EXPECT_EQ(AppService("1.0.0", "", "").DisplayVersion(), "1.0.0");
  // Quit with no hook set replies ok and does nothing.
  EXPECT_TRUE(registry.Call("AppService", "Quit", Json::array()).ok);  // nothing to quit yet
  int quits = 0;
  app.SetQuit([&] { ++quits; });
  registry.Call("AppService", "Quit", Json::array());
  EXPECT_EQ(quits, 1);
}

}  // namespace
}  // namespace quorvel::services
