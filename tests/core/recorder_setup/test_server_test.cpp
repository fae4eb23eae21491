// The test-server setting: the two switches, the three variables, and the addresses, ports, users
// and sessions it accepts or refuses with their kinds.
#include "core/recorder_setup/test_server.h"

#include <gtest/gtest.h>

#include "core/service/config.h"

namespace velto::test::test_server_test {
namespace {

using namespace core::recorder_setup;
using K = TestServerSetting::Kind;

platform::MapEnvironment env_of(std::map<std::string, std::string, std::less<>> vars) {
    return platform::MapEnvironment(std::move(vars));
}

TEST(TestServerSetting, TheSwitchesAndTheVariables) {
    const auto all = env_of({{"VELTO_TEST_API_BASE_URL", " HTTP://LOCALHOST:4000/ "},
                             {"VELTO_TEST_DEV_USER", "dev@velto.test"},
                             {"VELTO_TEST_DEV_SESSION", "s3cret"}});
    EXPECT_EQ(test_server_from_env(false, true, all).kind, K::NotApplicable);
    EXPECT_EQ(test_server_from_env(true, false, all).kind, K::NotApplicable);
    EXPECT_EQ(test_server_from_env(true, true, all),
              (TestServerSetting{K::Server, {"http://localhost:4000", "dev@velto.test", "s3cret"}, 0}));

    EXPECT_EQ(test_server_from_env(true, true, env_of({})).kind, K::NotSet);
    EXPECT_EQ(
        test_server_from_env(true, true, env_of({{"VELTO_TEST_API_BASE_URL", "  "}, {"VELTO_TEST_DEV_USER", "\t"}}))
            .kind,
        K::NotSet);
    const auto only_user = test_server_from_env(true, true, env_of({{"VELTO_TEST_DEV_USER", "dev@velto.test"}}));
    EXPECT_EQ(only_user, (TestServerSetting{K::Invalid, {}, 0}));
    EXPECT_EQ(test_server_error_text(0),
              "only one of VELTO_TEST_API_BASE_URL and VELTO_TEST_DEV_USER is set: both are needed");

    const auto with = [](std::string user, std::optional<std::string> session) {
        std::map<std::string, std::string, std::less<>> vars{{"VELTO_TEST_API_BASE_URL", "https://test.example"},
                                                             {"VELTO_TEST_DEV_USER", std::move(user)}};
        if (session) vars["VELTO_TEST_DEV_SESSION"] = *session;
        return test_server_from_env(true, true, platform::MapEnvironment(std::move(vars)));
    };
    for (const char* user : {"dev.velto.test", "@velto.test", "dev@", "dev @velto.test"})
        EXPECT_EQ(with(user, std::nullopt), (TestServerSetting{K::Invalid, {}, 4})) << user;
    EXPECT_EQ(with("dev@velto.test", std::string(513, 's')), (TestServerSetting{K::Invalid, {}, 5}));
    EXPECT_EQ(with("dev@velto.test", "   ").server.dev_session, std::nullopt);
    EXPECT_EQ(with("dev@velto.test", "a b"), (TestServerSetting{K::Invalid, {}, 5}));
    EXPECT_EQ(with("dev@velto.test", std::string(512, 's')).kind, K::Server);

    EXPECT_EQ(test_server_for_clients(with("dev@velto.test", "s")).value().dev_session, "s");
    EXPECT_EQ(test_server_for_clients(with("dev", std::nullopt)).error(),
              "test server refused: the dev user is not an email-shaped value without spaces");
    EXPECT_EQ(test_server_for_clients(test_server_from_env(true, true, env_of({}))).error(),
              "a test-server setting is incomplete: both the address and the dev user are needed");
}

TEST(TestServerSetting, AddressesAndPorts) {
    struct Case {
        std::string address;
        int kind;  // -1: accepted
    };
    const std::string domain(core::service::kServiceDomain);
    const Case cases[] = {
        {"https://test.example/path", 1},
        {"https://test.example?x=1", 1},
        {"https://user@test.example", 1},
        {"https://[::1]:4000", 1},
        {"test.example", 1},
        {"ftp://test.example", 1},
        {"https://", 1},
        {"https:///", 1},
        {"http://10.1.2.3:8080", -1},
        {"http://192.168.1.5", -1},
        {"http://127.0.0.1:4000", -1},
        {"http://172.16.0.1", -1},
        {"http://172.31.255.255", -1},
        {"http://172.32.0.1", 2},
        {"http://010.0.0.1", 2},
        {"http://8.8.8.8", 2},
        {"http://test.example", 2},
        {"http://devbox.local", -1},
        {"http://.local", 1},
        {"http://localhost:0", 1},
        {"http://localhost:70000", 1},
        {"http://localhost:123456", 1},
        {"http://localhost:65535", -1},
        {"https://" + domain, 3},
        {"https://API." + domain + ".", 3},
        {"http://staging." + domain + ":4000", 3},
        {"https://not" + domain, -1},
        {"https://-bad.example", 1},
        {"https://a..b", 1},
    };
    for (const auto& c : cases) {
        const auto origin = check_test_origin(c.address);
        if (c.kind < 0)
            EXPECT_TRUE(origin.has_value()) << c.address;
        else
            EXPECT_EQ(origin ? -1 : origin.error(), c.kind) << c.address;
    }
    EXPECT_EQ(check_test_origin("HTTPS://Test.Example:8443/"), (TestOrigin{"test.example", 8443, true}));
    EXPECT_TRUE(test_server_error_text(3).find(domain) != std::string::npos);

    EXPECT_EQ(parse_port("65535"), 65535);
    EXPECT_FALSE(parse_port("65536"));
    EXPECT_FALSE(parse_port(""));
    EXPECT_FALSE(parse_port("+80"));
    EXPECT_TRUE(is_local_test_host("LOCALHOST"));
    EXPECT_FALSE(is_local_test_host(".local"));
    EXPECT_TRUE(is_local_test_host("a.local"));
    EXPECT_FALSE(is_local_test_host("10.0.0"));
    EXPECT_TRUE(is_local_test_host("10.0.0.0"));
}

}  // namespace
}  // namespace velto::test::test_server_test
