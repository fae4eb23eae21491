// The development switches as the build carries them: a release configuration has no recorder
// test page (its variable opens nothing), no place where a test holds the import, and its recorder
// set-up never reads the test-server variables; every other build has them all.
#include <gtest/gtest.h>

#include "app/recorder_test/tool.h"
#include "app/velto_import/hold_points.h"
#include "core/recorder_setup/test_server.h"
#include "platform/environment.h"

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

}  // namespace
}  // namespace velto::test::release_switches_test
