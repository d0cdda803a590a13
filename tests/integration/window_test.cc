// The real desktop window under Xvfb with a window manager, in a comma-decimal locale: the page
// loads from the embedded bundle and calls in, fullscreen changes are remembered and sent to
// the page, numbers reach the page as numbers, and quitting ends the process within the
// shutdown caps.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "config/connections.h"
#include "core/json.h"
#include "page_script.h"
#include "pg_server.h"
#include "private_keyring.h"
#include "process.h"

namespace quorvel::testing {
namespace {

using std::chrono::seconds;
namespace fs = std::filesystem;

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? "" : value;
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    display_ = Env("QUORVEL_TEST_DISPLAY");
    dbus_ = Env("QUORVEL_TEST_DBUS_ADDRESS");
    if (display_.empty() || dbus_.empty()) {
      GTEST_FAIL() << "run through ./scripts/test (needs QUORVEL_TEST_DISPLAY and QUORVEL_TEST_DBUS_ADDRESS)";
    }
    fs::create_directories(Artifacts());
  }

  static std::string Artifacts() { return QUORVEL_TEST_ARTIFACTS; }

  // Starts the window with its directories under the test's home, in the locale GTK makes the
  // process's own (a comma decimal separator), with `extra` added to its environment (its
  // values win).
  std::unique_ptr<Process> Start(const std::string& data_home,
                                 std::map<std::string, std::string> extra = {}) {
    std::map<std::string, std::string> env{{"DISPLAY", display_},
                                           {"HOME", home_.path()},
                                           {"XDG_CONFIG_HOME", home_.path() + "/config"},
                                           {"XDG_DATA_HOME", data_home},
                                           {"XDG_CACHE_HOME", home_.path() + "/cache"},
                                           {"QUORVEL_LOG_LEVEL", "debug"},
                                           {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
                                           // The throwaway session bus with its keyring; no
                                           // accessibility bridge, whose missing registry
                                           // would swallow key presses.
                                           {"DBUS_SESSION_BUS_ADDRESS", dbus_},
                                           {"NO_AT_BRIDGE", "1"},
                                           {"LANG", kLocale},
                                           {"LC_ALL", kLocale}};
    for (auto& [name, value] : extra) env[name] = std::move(value);
    return std::make_unique<Process>(std::vector<std::string>{QUORVEL_BIN}, env, home_.path());
  }

  static constexpr char kLocale[] = "de_DE.UTF-8";

  // A window whose page a script drives: started as Start does, with the web inspector on a free
  // loopback port, and attached to once the page has made its first call. `page` is null (and the
  // test failed) when it cannot be attached to.
  struct ScriptedWindow {
    std::unique_ptr<Process> app;
    std::unique_ptr<PageScript> page;
  };
  ScriptedWindow StartScripted(const std::string& data_home) {
    ScriptedWindow w;
    const int port = PageScript::FreePort();
    if (port == 0) {
      ADD_FAILURE() << "no free port for the inspector";
      return w;
    }
    w.app = Start(data_home, {{"WEBKIT_INSPECTOR_HTTP_SERVER", "127.0.0.1:" + std::to_string(port)}});
    if (!w.app->WaitForStderr("service=AppService method=DisplayVersion", seconds(60))) {
      ADD_FAILURE() << "the page made no call\n" << w.app->Stderr();
      return w;
    }
    auto page = PageScript::Connect(port);
    if (!page) {
      ADD_FAILURE() << page.error().message();
      return w;
    }
    w.page = std::move(*page);
    return w;
  }

  // Runs a command against the test display; its exit status.
  int Window(const std::string& command) {
    return testing::Run("DISPLAY=" + display_ + " " + command + " >/dev/null 2>&1");
  }

  // Sends a key press to the focused window (the only one on the display).
  int Key(const std::string& key) { return Window("xdotool key " + key); }

  bool IsFullscreen() {
    std::string out = home_.path() + "/wmstate";
    testing::Run("DISPLAY=" + display_ + " xprop -name 'Quorvel (beta)' _NET_WM_STATE > " + out + " 2>&1");
    return ReadFile(out).find("_NET_WM_STATE_FULLSCREEN") != std::string::npos;
  }

  TempDir home_;
  std::string display_;
  std::string dbus_;
};

TEST_F(WindowTest, PageCallsInFullscreenIsRememberedAndQuitEndsTheProcess) {
  const std::string data_home = home_.path() + "/data";
  const std::string state_file = data_home + "/quorvel/uistate.json";
  auto app = Start(data_home);
  ASSERT_TRUE(app->WaitForStderr("service=AppService method=DisplayVersion", seconds(60)))
      << app->Stderr();
  ASSERT_TRUE(Eventually([&] { return Window("wmctrl -l | grep -q 'Quorvel (beta)'") == 0; }, seconds(10)));
  Window("import -window root " + Artifacts() + "/window.png");

  // A change made by the window system.
  ASSERT_EQ(Window("wmctrl -r 'Quorvel (beta)' -b add,fullscreen"), 0);
  EXPECT_TRUE(Eventually([&] { return ReadFile(state_file) == "{\n  \"fullscreen\": true\n}"; }, seconds(10)))
      << ReadFile(state_file);
  EXPECT_TRUE(app->WaitForStderr("quorvel: event name=window:fullscreen", seconds(10)));

  // A change made by the page (F11 calls WindowService.ToggleFullscreen).
  Key("F11");
  EXPECT_TRUE(app->WaitForStderr("service=WindowService method=ToggleFullscreen", seconds(10)));
  EXPECT_TRUE(Eventually([&] { return ReadFile(state_file) == "{\n  \"fullscreen\": false\n}"; }, seconds(10)))
      << ReadFile(state_file);

  // mod+q calls AppService.Quit; the process ends within the shutdown caps.
  Key("ctrl+q");
  EXPECT_TRUE(app->WaitForStderr("service=AppService method=Quit", seconds(10))) << app->Stderr();
  EXPECT_EQ(app->Wait(seconds(6)), 0) << app->Stderr();
  EXPECT_NE(app->Stderr().find("quorvel: OnShutdown completed"), std::string::npos);
}

TEST_F(WindowTest, TheCloseButtonQuitsThroughThePage) {
  auto app = Start(home_.path() + "/data");
  ASSERT_TRUE(app->WaitForStderr("service=AppService method=DisplayVersion", seconds(60)))
      << app->Stderr();
  ASSERT_TRUE(Eventually([&] { return Window("wmctrl -l | grep -q 'Quorvel (beta)'") == 0; }, seconds(10)));
  // The page is asked first; with no open transaction it quits at once.
  ASSERT_EQ(Window("wmctrl -c 'Quorvel (beta)'"), 0);
  EXPECT_TRUE(app->WaitForStderr("quorvel: event name=window:closeRequested", seconds(10)));
  EXPECT_TRUE(app->WaitForStderr("service=AppService method=Quit", seconds(10))) << app->Stderr();
  EXPECT_EQ(app->Wait(seconds(6)), 0) << app->Stderr();
}

// The page's own transport, driven from inside the page: saves a profile, connects and runs a
// query, and gives the query's reply text with the JavaScript type of each cell of its row.
constexpr char kQueryFromThePage[] = R"js(
(async () => {
  const receiver = window.__quorvel;
  let next = 2 ** 40;
  const call = (service, method, ...args) => new Promise((resolve, reject) => {
    const id = next++;
    const replyText = receiver.replyText;
    receiver.replyText = function (rid, ok, text) {
      if (rid !== id) return replyText.call(this, rid, ok, text);
      receiver.replyText = replyText;
      if (ok) resolve(text);
      else reject(new Error(text));
    };
    window.webkit.messageHandlers.quorvel.postMessage(JSON.stringify({ id, service, method, args }));
  });
  const saved = JSON.parse(await call('ConnectionService', 'SaveConnection', PROFILE));
  await call('DBService', 'Connect', saved.id);
  const text = await call('QueryService', 'ExecuteQuery',
    'SELECT 1.5::float8 AS f8, 2.25::float4 AS f4, -0.125::float8 AS neg, 0.1::numeric AS n');
  return JSON.stringify({ text, types: JSON.parse(text).rows[0].map((cell) => typeof cell) });
})()
)js";

TEST_F(WindowTest, FloatCellsReachThePageAsNumbersUnderACommaDecimalLocale) {
  const PgServer& pg = Server();
  if (pg.empty()) GTEST_FAIL() << "no throwaway server: run through ./scripts/test";
  const std::string previous = std::setlocale(LC_ALL, nullptr);
  const bool installed = std::setlocale(LC_ALL, kLocale) != nullptr;
  std::setlocale(LC_ALL, previous.c_str());
  if (!installed) GTEST_SKIP() << kLocale << " is not installed (scripts/lib/install.sh makes it)";

  auto [app, page] = StartScripted(home_.path() + "/data");
  ASSERT_TRUE(page);

  std::string script = kQueryFromThePage;
  config::ConnectionProfile profile = pg.PasswordProfile("");  // a new profile: no id yet
  profile.name = "floats";
  script.replace(script.find("PROFILE"), 7, CompactJson(Json(profile)));
  auto outcome = page->Evaluate(script);
  ASSERT_TRUE(outcome) << outcome.error().message() << "\n" << app->Stderr();
  Json result = Json::parse(*outcome);
  EXPECT_NE(result["text"].get<std::string>().find(R"("rows":[[1.5,2.25,-0.125,"0.1"]])"),
            std::string::npos)
      << result["text"];
  EXPECT_EQ(result["types"], Json::array({"number", "number", "number", "string"}));

  app->Signal(SIGTERM);
  EXPECT_EQ(app->Wait(seconds(6)), 0) << app->Stderr();
}

// The window's scheme answers the page under the same security policy as browser mode: a style
// element without the page's nonce is refused, one with it applies.
TEST_F(WindowTest, TheWindowServesThePageUnderItsSecurityPolicy) {
  auto [app, page] = StartScripted(home_.path() + "/data");
  ASSERT_TRUE(page);
  auto outcome = page->Evaluate(R"((async () => {
    const nonce = document.querySelector('meta[name="quorvel-style-nonce"]')?.content ?? '';
    const add = (name, withNonce) => {
      const style = document.createElement('style');
      if (withNonce) style.setAttribute('nonce', nonce);
      style.textContent = ':root { ' + name + ': 7px; }';
      document.head.appendChild(style);
    };
    add('--probe-without', false);
    add('--probe-with', true);
    await new Promise((done) => setTimeout(done, 50));
    const read = (name) => getComputedStyle(document.documentElement).getPropertyValue(name).trim();
    return JSON.stringify({ nonce: nonce.length, without: read('--probe-without'), with: read('--probe-with') });
  })())");
  ASSERT_TRUE(outcome) << outcome.error().message() << "\n" << app->Stderr();
  EXPECT_EQ(Json::parse(*outcome), (Json{{"nonce", 32}, {"without", ""}, {"with", "7px"}}));
  app->Signal(SIGTERM);
  EXPECT_EQ(app->Wait(seconds(6)), 0) << app->Stderr();
}

TEST_F(WindowTest, PageStorageLivesInTheDataDirectoryAcrossRuns) {
  const std::string data_home = home_.path() + "/data";
  const std::string storage = data_home + "/quorvel/webview/localstorage";
  auto stored = [&] { return Window("grep -rqa 'quorvel:zoom' " + storage) == 0; };
  auto app = Start(data_home);
  ASSERT_TRUE(app->WaitForStderr("service=AppService method=DisplayVersion", seconds(60)))
      << app->Stderr();
  Key("ctrl+minus");  // the page keeps its zoom level in its local storage
  Key("ctrl+q");
  ASSERT_EQ(app->Wait(seconds(6)), 0) << app->Stderr();
  EXPECT_TRUE(stored());

  auto again = Start(data_home);
  ASSERT_TRUE(again->WaitForStderr("service=AppService method=DisplayVersion", seconds(60)))
      << again->Stderr();
  Key("ctrl+q");
  ASSERT_EQ(again->Wait(seconds(6)), 0) << again->Stderr();
  EXPECT_TRUE(stored());
}

TEST_F(WindowTest, StartsFullscreenWhenItWasFullscreenAtLastExit) {
  const std::string data_home = home_.path() + "/data";
  fs::create_directories(data_home + "/quorvel");
  std::ofstream(data_home + "/quorvel/uistate.json") << "{\"fullscreen\": true}";
  auto app = Start(data_home);
  ASSERT_TRUE(app->WaitForStderr("service=AppService method=DisplayVersion", seconds(60)));
  EXPECT_TRUE(Eventually([&] { return IsFullscreen(); }, seconds(10)));
  app->Signal(SIGTERM);
  EXPECT_EQ(app->Wait(seconds(6)), 0);
}

TEST_F(WindowTest, AnUnusableDataDirectoryStillOpensTheWindowInNormalState) {
  const std::string data_home = home_.path() + "/not-a-directory";
  std::ofstream(data_home) << "a file";
  auto app = Start(data_home);
  ASSERT_TRUE(app->WaitForStderr("service=AppService method=DisplayVersion", seconds(60)))
      << app->Stderr();
  EXPECT_NE(app->Stderr().find("UI state persistence disabled: "), std::string::npos);
  EXPECT_FALSE(IsFullscreen());
  app->Signal(SIGTERM);
  EXPECT_EQ(app->Wait(seconds(6)), 0);
}

// A Secret Service that does not answer holds start-up (the keyring probe) but not quitting:
// the window closes within the shutdown caps (2 s + 0.8 s) without waiting for start-up.
TEST_F(WindowTest, QuittingWhileAHungKeyringHoldsStartUpStaysWithinTheShutdownCaps) {
  PrivateKeyring keyring;
  ASSERT_TRUE(keyring.ok()) << keyring.log();
  keyring.Freeze();
  auto app = Start(home_.path() + "/data", {{"DBUS_SESSION_BUS_ADDRESS", keyring.address()}});
  ASSERT_EQ(Window("xdotool search --sync --onlyvisible --name 'Quorvel'"), 0) << app->Stderr();
  // Start-up is still waiting for the keyring when the quit comes.
  ASSERT_EQ(app->Stderr().find("OS keyring unavailable"), std::string::npos) << app->Stderr();
  const auto quit = std::chrono::steady_clock::now();
  app->Signal(SIGTERM);
  EXPECT_EQ(app->Wait(seconds(6)), 0) << app->Stderr();
  EXPECT_LT(std::chrono::steady_clock::now() - quit, std::chrono::milliseconds(2800)) << app->Stderr();
  EXPECT_NE(app->Stderr().find("quitting while start-up still runs"), std::string::npos) << app->Stderr();
  // The process ended before start-up gave up on the keyring: quitting did not wait for it.
  EXPECT_EQ(app->Stderr().find("OS keyring unavailable"), std::string::npos) << app->Stderr();
}

// The stores open while the window starts; a fatal failure there still ends the process with
// its line and status 1.
TEST_F(WindowTest, AKeyFileOfTheWrongLengthEndsTheWindowWithStatusOne) {
  const std::string config = home_.path() + "/config/quorvel";
  fs::create_directories(config);
  std::ofstream(config + "/quorvel.key", std::ios::binary) << std::string(31, 'k');
  auto app = Start(home_.path() + "/data");
  EXPECT_EQ(app->Wait(seconds(30)), 1) << app->Stderr();
  EXPECT_NE(app->Stderr().find("failed to load encryption key: "), std::string::npos) << app->Stderr();
}

}  // namespace
}  // namespace quorvel::testing
