#pragma once
// The test server of a test build: the recorder set-up (and the hand-over relay and move clients)
// run against a server named by three environment variables, with a developer identity instead of
// the person's session.
//
//   VELTO_TEST_API_BASE_URL   the server's origin (https://host[:port], or plain http to
//                             localhost, a ".local" name or a private IPv4 address)
//   VELTO_TEST_DEV_USER       the developer user (e-mail shaped, printable ASCII, at most 254 bytes)
//   VELTO_TEST_DEV_SESSION    optional: the developer session (printable ASCII, at most 512 bytes)
//
// The setting applies only in a test build with the connect test on. Whether this is a test build
// is decided by the build (CMake option VELTO_TEST_SERVER_SETTING, which release builds turn off);
// the shipped build never reads the variables. The developer user is never sent to a host of the
// maker's own service domain. Pure: nothing is logged; every problem is a value.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/environment.h"

namespace velto::core::recorder_setup {

inline constexpr std::string_view kTestApiBaseUrl = "VELTO_TEST_API_BASE_URL";
inline constexpr std::string_view kTestDevUser = "VELTO_TEST_DEV_USER";
inline constexpr std::string_view kTestDevSession = "VELTO_TEST_DEV_SESSION";

// Whether this build may read the test-server setting at all.
bool is_test_build();

struct TestServer {
    // scheme "://" lower-case host [":" port]
    std::string origin;
    std::string dev_user;
    std::optional<std::string> dev_session;
    bool operator==(const TestServer&) const = default;
};

struct TestServerSetting {
    enum class Kind { NotApplicable, NotSet, Server, Invalid } kind = Kind::NotApplicable;
    TestServer server;     // Server
    int invalid_kind = 0;  // Invalid: 0 to 5
    bool operator==(const TestServerSetting&) const = default;
};

// Unless both switches are on: NotApplicable, without reading anything.
TestServerSetting test_server_from_env(bool test_build, bool connect_test, const platform::Environment& env);
// The display text of an invalid setting's kind.
std::string test_server_error_text(int kind);
// What the clients of the test set-up (set-up, relay, move) are built from: the server, or the text
// the flows report instead of asking any server ("test server refused: " and the kind's text, or "a
// test-server setting is incomplete: both the address and the dev user are needed").
std::expected<TestServer, std::string> test_server_for_clients(const TestServerSetting& setting);

struct TestOrigin {
    std::string host;  // lower case
    std::optional<std::uint16_t> port;
    bool https = false;
    bool operator==(const TestOrigin&) const = default;
};
// The address checked (kinds 1, 2 and 3 on failure).
std::expected<TestOrigin, int> check_test_origin(std::string_view address);
// localhost, a name ending in ".local", or 10/8, 127/8, 172.16/12, 192.168/16 written plainly.
bool is_local_test_host(std::string_view host);
// 1 to 5 decimal digits of at most 65535.
std::expected<std::uint16_t, std::string> parse_port(std::string_view digits);

}  // namespace velto::core::recorder_setup
