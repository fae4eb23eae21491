/*
 * Checks how the run environment and the server addresses are chosen from variables, and which
 * developer overrides are accepted. Values come from a MapEnvironment, so the real process
 * environment plays no part. Choosing an environment or an address does not fail: an unusable
 * value is logged and the default is taken, which the tests see through a LogCapture. The override
 * checks work differently and return an error that message() turns into text.
 */
#include "core/service/config.h"

#include <gtest/gtest.h>

#include "core/base/log.h"
#include "core/base/url.h"
#include "tests/support/log_capture.h"

namespace velto::core::service {
namespace {

using platform::MapEnvironment;

// Cleaning trims the value, removes one surrounding pair of quotes and trims again; the comparison
// ignores case. So "  \"LoCaL\"  " becomes LoCaL and matches local.
TEST(RunEnvironment, VelToEnvIsCleanedAndCompared) {
    struct Case {
        const char* value;  // nullptr: unset
        Environment expected;
        const char* warning;  // a text the warning must hold, or nullptr for none
    };
    // A value that is empty after cleaning counts as unset and gives no warning. A lone opening
    // quote is not a pair, so it stays in the value, makes it unknown and appears escaped in the
    // warning.
    const Case cases[] = {
        {nullptr, Environment::Prod, nullptr},
        {"  \"LoCaL\"  ", Environment::Local, nullptr},
        {"\" local \"", Environment::Local, nullptr},
        {"production", Environment::Prod, nullptr},
        {"PROD", Environment::Prod, nullptr},
        {"", Environment::Prod, nullptr},
        {" \"\" ", Environment::Prod, nullptr},
        {"\"local", Environment::Prod, "unknown environment \"\\\"local\" (expected prod or local); using prod"},
        {"staging", Environment::Prod, "unknown environment \"staging\" (expected prod or local); using prod"},
        {"\xff", Environment::Prod, nullptr},  // not valid UTF-8: unset
    };
    for (const auto& c : cases) {
        MapEnvironment env;
        if (c.value) env.set("VELTO_ENV", c.value);
        // A new capture for each case keeps the counts below from including the warnings of
        // earlier cases.
        velto::test::LogCapture capture;
        EXPECT_EQ(environment(env), c.expected) << (c.value ? c.value : "(unset)");
        const auto records = capture.records();
        if (c.warning) {
            ASSERT_EQ(records.size(), 1u) << c.value;
            EXPECT_EQ(records[0].message, c.warning);
            EXPECT_EQ(records[0].level, core::base::LogLevel::Warn);
            EXPECT_EQ(records[0].target, "velto_core::config");
        } else {
            EXPECT_TRUE(records.empty()) << (c.value ? c.value : "(unset)");
        }
    }
}

TEST(RunEnvironment, OriginsFromVariablesOrCompiledIn) {
    struct Case {
        Environment env;
        const char* value;
        std::string expected;
        bool warns;
    };
    // An accepted address is kept whole, with path, query and fragment. One with another scheme,
    // no host or no URL form falls back to the default of the environment in use, so the bad ftp
    // value under Local gives the local origin and not the production one.
    const Case cases[] = {
        {Environment::Prod, nullptr, std::string(kProdApiOrigin), false},
        {Environment::Local, nullptr, "http://127.0.0.1:4000", false},
        {Environment::Prod, "http://192.168.1.20:8080/api?x=1", "http://192.168.1.20:8080/api?x=1", false},
        {Environment::Prod, " \"https://dev.example/\" ", "https://dev.example/", false},
        {Environment::Prod, "https://dev.example/app#top", "https://dev.example/app#top", false},
        {Environment::Local, "ftp://files.example", "http://127.0.0.1:4000", true},
        {Environment::Prod, "http:///nohost", std::string(kProdApiOrigin), true},
        {Environment::Prod, "mailto:a@b.c", std::string(kProdApiOrigin), true},
        {Environment::Prod, "not a url", std::string(kProdApiOrigin), true},
    };
    for (const auto& c : cases) {
        MapEnvironment env;
        if (c.value) env.set("VELTO_API_BASE_URL", c.value);
        velto::test::LogCapture capture;
        // The buffer of a Boost URL is only a view, so the text is copied into a string within the
        // same expression.
        EXPECT_EQ(std::string(api_base_url(c.env, env).buffer()), c.expected) << (c.value ? c.value : "(unset)");
        if (c.warns) {
            ASSERT_EQ(capture.records().size(), 1u);
            // The warning quotes the value after cleaning, which is why the expected text goes
            // through clean_var as well.
            EXPECT_EQ(capture.records()[0].message, "ignoring invalid VELTO_API_BASE_URL=" +
                                                        core::service::quoted(*clean_var(env, "VELTO_API_BASE_URL")));
        } else {
            EXPECT_TRUE(capture.records().empty());
        }
    }
    MapEnvironment env;
    EXPECT_EQ(std::string(web_url(Environment::Local, env).buffer()), "http://127.0.0.1:3000");
    EXPECT_EQ(std::string(web_url(Environment::Prod, env).buffer()), std::string(kProdWebOrigin));
    // The value parses as a URL, but its scheme is not http or https. A web address may be handed
    // to a browser, where such a scheme would run script.
    env.set("VELTO_WEB_URL", "javascript:alert(1)");
    velto::test::LogCapture capture;
    EXPECT_EQ(std::string(web_url(Environment::Prod, env).buffer()), std::string(kProdWebOrigin));
    EXPECT_TRUE(capture.contains("ignoring invalid VELTO_WEB_URL=\"javascript:alert(1)\""));
}

TEST(RunEnvironment, CompiledApiOriginOfEitherEnvironment) {
    // Scheme, host and port are compared and the path is ignored. An address matches if it belongs
    // to either environment, whichever one is running; the refusals below differ from the local
    // origin in port, scheme and host in turn.
    auto yes = [](const char* u) { return is_compiled_api_origin(*core::base::parse_absolute_url(u)); };
    EXPECT_TRUE(yes("http://127.0.0.1:4000/v1/x"));
    EXPECT_TRUE(yes((std::string(kProdApiOrigin) + "/v1").c_str()));
    EXPECT_TRUE(yes((std::string(kProdApiOrigin) + ":443").c_str()));
    EXPECT_FALSE(yes("http://127.0.0.1:4001"));
    EXPECT_FALSE(yes("https://127.0.0.1:4000"));
    EXPECT_FALSE(yes("http://192.168.1.20:4000"));
}

TEST(RunEnvironment, DeveloperOverrideChecks) {
    using E = DevOverrideError;
    EXPECT_TRUE(check_test_server("http://10.0.0.5:9000"));
    EXPECT_EQ(check_test_server("ftp://10.0.0.5").error(), E::BadAddress);
    EXPECT_EQ(check_test_server("http:///x").error(), E::BadAddress);
    const std::string domain(kServiceDomain);
    EXPECT_EQ(check_test_server("https://" + domain).error(), E::RealServer);
    // Subdomains count as the real service too, and neither upper case nor the trailing dot of a
    // fully qualified name gets around the check.
    EXPECT_EQ(check_test_server("https://API." + domain + "./v1").error(), E::RealServer);
    // The match has to begin at a label boundary. Putting "not" in front makes a different domain
    // that merely ends in the same letters, so it is allowed.
    EXPECT_TRUE(check_test_server("https://not" + domain));

    EXPECT_TRUE(check_dev_user("dev@example.test"));
    // The dev user needs an @ and may not contain a space; the next two cases fail because they
    // have no @.
    EXPECT_EQ(check_dev_user("dev @example.test").error(), E::BadDevUser);
    EXPECT_EQ(check_dev_user("dev.example.test").error(), E::BadDevUser);
    EXPECT_EQ(check_dev_user("").error(), E::BadDevUser);

    // No session at all is fine and comes back as an empty optional, whereas a session that is
    // present but empty is an error. The longest accepted length is 512.
    EXPECT_EQ(check_dev_session(std::nullopt).value(), std::nullopt);
    EXPECT_TRUE(check_dev_session(std::string(512, 's')));
    EXPECT_EQ(check_dev_session(std::string(513, 's')).error(), E::BadDevSession);
    EXPECT_EQ(check_dev_session(std::string_view("")).error(), E::BadDevSession);
    EXPECT_EQ(check_dev_session(std::string_view("a\tb")).error(), E::BadDevSession);

    // The caller passes in the rule for which origins may receive a sign-in, so the test can try
    // both answers. A refused origin is reported as BadAddress, a malformed token as BadSignIn,
    // and a token may have up to 8192 characters.
    auto any_origin = [](boost::urls::url_view) { return true; };
    auto no_origin = [](boost::urls::url_view) { return false; };
    EXPECT_TRUE(check_sign_in("https://x.test", std::string(8192, 't'), any_origin));
    EXPECT_EQ(check_sign_in("https://x.test", "tok", no_origin).error(), E::BadAddress);
    EXPECT_EQ(check_sign_in("https://x.test", std::string(8193, 't'), any_origin).error(), E::BadSignIn);
    EXPECT_EQ(check_sign_in("https://x.test", "to ken", any_origin).error(), E::BadSignIn);
    EXPECT_EQ(check_sign_in("https://x.test", "", any_origin).error(), E::BadSignIn);

    EXPECT_EQ(message(E::BadAddress), "not an http or https address");
    EXPECT_EQ(message(E::RealServer), "the dev-user header is never sent to a real velto server");
    EXPECT_EQ(message(E::BadDevUser), "the dev user is not an email-shaped value without spaces");
    EXPECT_EQ(message(E::BadDevSession), "the dev session is not a non-empty printable-ASCII value");
    EXPECT_EQ(message(E::BadSignIn), "the sign-in is not a printable-ASCII token");
}

}  // namespace
}  // namespace velto::core::service
