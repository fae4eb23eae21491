// The development switches as the build carries them: a release configuration has no recorder
// test page (its variable opens nothing), no place where a test holds the import, its recorder
// set-up never reads the test-server variables, and it has none of the development starts (the dev
// shell, the simulated recorders' folder and the local model server's address named by variables);
// every other build has them all. The Windows tree runs it against the objects of the release
// velto.exe (cmake/windows.cmake).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/recorder_test/tool.h"
#include "app/velto_import/hold_points.h"
#include "core/recorder_setup/test_server.h"
#include "core/transform/local_model.h"
#include "platform/app_shell.h"
#include "platform/development_starts.h"
#include "platform/environment.h"
#include "platform/library_search.h"

namespace velto::test::release_switches_test {
namespace {

namespace rs = core::recorder_setup;

#ifndef VELTO_RELEASE_BUILD
#define VELTO_RELEASE_BUILD 0
#endif
constexpr bool kRelease = VELTO_RELEASE_BUILD != 0;

TEST(ReleaseSwitches, AReleaseBuildRefusesTheRecorderTestPageAndIgnoresTheTestServerVariables) {
    platform::MapEnvironment env;
    env.set(std::string(app::recorder_test::kVariable), "1");
    env.set(std::string(rs::kTestApiBaseUrl), "http://127.0.0.1:4000");
    env.set(std::string(rs::kTestDevUser), "ann@velto.test");
    EXPECT_EQ(app::recorder_test::tool_built(), !kRelease);
    EXPECT_EQ(app::velto_import::hold_points_built(), !kRelease);
    EXPECT_EQ(app::recorder_test::enabled(env), !kRelease);
    EXPECT_EQ(rs::is_test_build(), !kRelease);
    const auto setting = rs::test_server_from_env(rs::is_test_build(), true, env);
    EXPECT_EQ(setting.kind,
              kRelease ? rs::TestServerSetting::Kind::NotApplicable : rs::TestServerSetting::Kind::Server);
}

TEST(ReleaseSwitches, AReleaseBuildHasNoDevelopmentStart) {
    EXPECT_EQ(platform::development_starts_built(), !kRelease);
    platform::MapEnvironment env;
    env.set("VELTO_LOCAL_MODEL_URL", "http://127.0.0.1:4411");
    EXPECT_EQ(core::transform::local_server_address(env),
              kRelease ? std::string(core::transform::kLocalServerBase) : "http://127.0.0.1:4411");
}

// While the program loads, a release takes the web runtime's switches and its own profile folder out
// of its environment, as it does the key log file's variable, before the runtime could read them
// (or its browser process inherit them); a development build keeps the switches. The folder and
// channel velto chooses the runtime by stay.
TEST(ReleaseSwitches, AReleaseStartsItsWebRuntimeWithoutSwitchesFromTheEnvironment) {
    const auto set = [](const char* name, const char* value) {
#ifdef _WIN32
        ASSERT_EQ(_putenv_s(name, value), 0);
#else
        ASSERT_EQ(::setenv(name, value, 1), 0);
#endif
    };
    set("SSLKEYLOGFILE", "keys.log");
    set("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", "--ssl-key-log-file=keys.log");
    set("WEBVIEW2_USER_DATA_FOLDER", "elsewhere");
    set("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", "runtime");
    const auto before = platform::dropped_environment_variables().size();
    platform::drop_variables_at_load();
    EXPECT_EQ(std::getenv("SSLKEYLOGFILE"), nullptr);
    EXPECT_EQ(std::getenv("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS") == nullptr, kRelease);
    EXPECT_EQ(std::getenv("WEBVIEW2_USER_DATA_FOLDER") == nullptr, kRelease);
    EXPECT_NE(std::getenv("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"), nullptr);
    const auto dropped = platform::dropped_environment_variables();
    std::vector<std::string> expected{"SSLKEYLOGFILE"};
    if (kRelease)
        expected.insert(expected.end(), {"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", "WEBVIEW2_USER_DATA_FOLDER"});
    EXPECT_EQ(std::vector<std::string>(dropped.begin() + static_cast<std::ptrdiff_t>(before), dropped.end()), expected);
    set("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", "");
    set("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", "");
    set("WEBVIEW2_USER_DATA_FOLDER", "");
}

#ifdef _WIN32
// velto.exe's shell itself makes no dev shell in a release build, whoever asks it for one.
TEST(ReleaseSwitches, TheWindowsShellOfAReleaseBuildMakesNoDevShell) {
    if (!kRelease) GTEST_SKIP() << "a test build makes one: tests/platform/windows/dev_shell_test.cpp";
    platform::Builder builder({"velto.exe", std::string(platform::kDevShellArgument)});
    const auto built = builder.build({"com.velto.release-test", {}, {}, ""});
    ASSERT_FALSE(built.has_value());
    EXPECT_EQ(built.error(), platform::kDevShellRefused);
}
#endif

}  // namespace
}  // namespace velto::test::release_switches_test
