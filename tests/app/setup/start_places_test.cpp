#include "app/setup/start_places.h"

#include <gtest/gtest.h>

#include "core/recorder_setup/test_server.h"
#include "platform/development_starts.h"
#include "platform/library_search.h"
#include "tests/support/log_capture.h"

namespace velto::app::setup {
namespace {

// Each variable that sends velto elsewhere is one line; an address shows only its origin and path
// (a password or a token in it never reaches the log), and a value velto does not take says so.
TEST(StartPlaces, EveryVariableThatPointsVeltoElsewhereIsOneLine) {
    const struct {
        std::map<std::string, std::string, std::less<>> vars;
        std::vector<std::string> lines;
    } cases[] = {
        {{}, {}},
        {{{"VELTO_API_BASE_URL", ""}, {"VELTO_WEB_URL", "  "}, {"VELTO_LOCAL_SCREENS", "0"}}, {}},
        {{{"VELTO_WEB_URL", "http://127.0.0.1:3000"}},
         {"VELTO_WEB_URL points the web window (its pages get the web application's commands) at "
          "http://127.0.0.1:3000"}},
        {{{"VELTO_WEB_URL", "\"https://ann:secret@Web.Example.TEST/app/?token=t#x\""}},
         {"VELTO_WEB_URL points the web window (its pages get the web application's commands) at "
          "https://web.example.test/app/"}},
        {{{"VELTO_API_BASE_URL", "http://10.0.0.5:4000/v1"}, {"VELTO_ENV", "Local"}},
         {"VELTO_ENV \"Local\" gives the local environment's addresses",
          "VELTO_API_BASE_URL points every service call at http://10.0.0.5:4000/v1"}},
        {{{"VELTO_API_BASE_URL", "ftp://h"}},
         {"VELTO_API_BASE_URL is set, but to no http or https address: velto does not take it"}},
        {{{"VELTO_LOCAL_SCREENS", "1"}, {"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", "D:\\runtime"}},
         {"VELTO_LOCAL_SCREENS 1 takes the screens pack from the local location",
          "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER points the web runtime at \"D:\\\\runtime\""}},
    };
    for (const auto& c : cases) {
        const platform::MapEnvironment env(c.vars);
        EXPECT_EQ(places_from_environment(env), c.lines);
    }
}

// Every place curl or the web runtime sends velto besides: the proxies (without a user name or a
// password), the hosts that go without one, the runtime's profile folder and its arguments.
TEST(StartPlaces, TheProxiesAndTheWebRuntimesVariablesAreSaidToo) {
    const platform::MapEnvironment env({{"https_proxy", "http://ann:secret@Proxy.Example.TEST:3128"},
                                        {"ALL_PROXY", "socks5h://10.0.0.9:1080"},
                                        {"http_proxy", "proxy.example.test:8080"},
                                        {"all_proxy", ":"},
                                        {"NO_PROXY", "localhost,.corp"},
                                        {"WEBVIEW2_USER_DATA_FOLDER", "C:\\Elsewhere"},
                                        {"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", "--proxy-server=x:1"}});
    EXPECT_EQ(places_from_environment(env),
              (std::vector<std::string>{
                  "WEBVIEW2_USER_DATA_FOLDER points the web runtime's profile (velto names its own for each window) "
                  "at \"C:\\\\Elsewhere\"",
                  "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS gives the web runtime \"--proxy-server=x:1\"",
                  "http_proxy sends velto's calls through the proxy http://proxy.example.test:8080",
                  "https_proxy sends velto's calls through the proxy http://proxy.example.test:3128",
                  "ALL_PROXY sends velto's calls through the proxy socks5h://10.0.0.9:1080",
                  "all_proxy is set, but names no proxy host",
                  "NO_PROXY sends no proxy the calls to \"localhost,.corp\"",
              }));
}

// The development and test switches are said only by a build that reads them.
TEST(StartPlaces, TheTestServerAndTheDevelopmentPlacesAreSaidWhereTheBuildReadsThem) {
    const platform::MapEnvironment env({{"VELTO_TEST_API_BASE_URL", "http://127.0.0.1:4100"},
                                        {"VELTO_LOCAL_MODEL_URL", "http://127.0.0.1:8089/"},
                                        {"VELTO_SIM_RECORDERS", "/tmp/sim"}});
    std::vector<std::string> expected;
    if (core::recorder_setup::is_test_build())
        expected.push_back("VELTO_TEST_API_BASE_URL points the recorder set-up's test server at http://127.0.0.1:4100");
    if (platform::development_starts_built()) {
        expected.push_back("VELTO_LOCAL_MODEL_URL points the local model server at http://127.0.0.1:8089");
        expected.push_back("VELTO_SIM_RECORDERS points the simulated recorders' folder at \"/tmp/sim\"");
    }
    EXPECT_EQ(places_from_environment(env), expected);
    velto::test::LogCapture logs;
    log_places_from_environment(env);
    for (const auto& line : expected) EXPECT_TRUE(logs.contains("start: " + line)) << line;
}

// What velto took out of its environment while it loaded is said at the start, each with why.
TEST(StartPlaces, TheStartSaysWhichVariablesVeltoTookOutOfItsEnvironment) {
    EXPECT_EQ(
        dropped_variable_lines({"SSLKEYLOGFILE", "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", "WEBVIEW2_USER_DATA_FOLDER"}),
        (std::vector<std::string>{
            "SSLKEYLOGFILE was set; velto took it out of its environment before any library started, so that "
            "no TLS secret of its calls goes to a file",
            "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS was set; velto took it out of its environment before the web "
            "runtime started: this velto gives its web runtime no switches from the environment",
            "WEBVIEW2_USER_DATA_FOLDER was set; velto took it out of its environment before the web runtime "
            "started: the web runtime keeps velto's own profile folder",
        }));
    platform::note_dropped_environment_variable("SSLKEYLOGFILE");
    velto::test::LogCapture logs;
    log_places_from_environment(platform::MapEnvironment());
    EXPECT_TRUE(logs.contains("start: SSLKEYLOGFILE was set; velto took it out of its environment"));
}

}  // namespace
}  // namespace velto::app::setup
