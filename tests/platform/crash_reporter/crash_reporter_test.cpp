/*
 * Follows an error report from the endpoint address to its delivery. parse_dsn turns the address
 * into the store URL, Client::init takes it with the options, and captured messages pass
 * before_send and go out by HTTP to a fake service on this machine. Capturing does not wait for
 * the delivery, so a test has to flush before it looks at what arrived.
 */
#include "platform/crash_reporter/crash_reporter.h"

#include <gtest/gtest.h>

#include "tests/support/fake_http_service.h"

namespace velto::platform::crash_reporter {
namespace {

TEST(CrashReporter, ReadsEndpointAddresses) {
    struct Case {
        std::string text;
        std::optional<std::string> store;
    };
    // The last part of the path is the project and any parts before it stay in front of "/api/",
    // so "/sub/path/7/" gives "/sub/path/api/7/store/". The key is required but does not appear in
    // the URL.
    const std::vector<Case> cases = {
        {"https://abc123@o1.ingest.example.io/42", "https://o1.ingest.example.io/api/42/store/"},
        {"https://abc123@errors.example.com:8443/sub/path/7/", "https://errors.example.com:8443/sub/path/api/7/store/"},
        {"http://abc123@127.0.0.1:9000/3", "http://127.0.0.1:9000/api/3/store/"},
        {"http://abc123@errors.example.com/3", std::nullopt},  // in the clear to another machine
        {"https://errors.example.com/3", std::nullopt},
        {"https://abc123@errors.example.com/", std::nullopt},
        {"ftp://abc123@errors.example.com/3", std::nullopt},
        {"https://abc 123@errors.example.com/3", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        auto d = parse_dsn(c.text);
        // A refused address becomes nullopt, so one comparison serves both kinds of row.
        EXPECT_EQ(d ? std::optional(d->store_url()) : std::nullopt, c.store) << c.text;
    }
    EXPECT_EQ(Client::init({.dsn = "nonsense"}).error(), "invalid value for DSN");
}

TEST(CrashReporter, SendsWhatBeforeSendKeepsAndFlushes) {
    test::FakeHttpService service;
    service.on("POST", "/api/5/store/", test::ScriptedResponse::json(200, "{}"));
    Options o;
    o.dsn = "http://k3y@127.0.0.1:" + std::to_string(service.port()) + "/5";
    o.release = "velto-windows@1.2.3";
    o.environment = "test";
    o.max_breadcrumbs = 0;
    // Returning nullopt drops the event, and changes made to it here are part of what is sent.
    o.before_send = [](Event e) -> std::optional<Event> {
        if (e.value("level", "") == "debug") return std::nullopt;
        e["tags"]["seen"] = "yes";
        return e;
    };
    auto client = Client::init(o).value();
    client->set_tag("app_version", "1.2.3");
    client->capture_message("dropped", Level::Debug);
    const std::string id = client->capture_message("velto-error:speech-engine", Level::Error);
    // 32 hex digits and 4 dashes make 36 characters.
    EXPECT_EQ(id.size(), 36u);
    // Must come before the requests are read, because it waits for the delivery.
    EXPECT_TRUE(client->flush(std::chrono::seconds(10)));
    auto sent = service.requests();
    // One request for two messages: the debug one was dropped before it was sent.
    ASSERT_EQ(sent.size(), 1u);
    auto e = nlohmann::json::parse(sent[0].body);
    EXPECT_EQ(event_id_text(e), id);
    EXPECT_EQ(e["release"], "velto-windows@1.2.3");
    EXPECT_EQ(e["environment"], "test");
    // The client's own tag and the one added in before_send end up side by side.
    EXPECT_EQ(e["tags"], nlohmann::json({{"app_version", "1.2.3"}, {"seen", "yes"}}));
    EXPECT_EQ(e["message"], "velto-error:speech-engine");
    EXPECT_NE(sent[0].header("X-Sentry-Auth").value_or("").find("sentry_key=k3y"), std::string::npos);
}

TEST(CrashReporter, AFlushThatRunsOutOfTimeSaysSo) {
    test::FakeHttpService service;
    // The service answers after 1500 ms, too late for the flush of 200 ms and well in time for the
    // one of 10 s.
    service.on("POST", "/api/5/store/",
               test::ScriptedResponse{200, "{}", "application/json", {}, std::chrono::milliseconds(1500)});
    auto client = Client::init({.dsn = "http://k@127.0.0.1:" + std::to_string(service.port()) + "/5"}).value();
    client->capture_message("one", Level::Error);
    EXPECT_FALSE(client->flush(std::chrono::milliseconds(200)));
    // A flush that ran out gives nothing up: the event is still under way and a longer flush sees
    // it through.
    EXPECT_TRUE(client->flush(std::chrono::seconds(10)));
}

}  // namespace
}  // namespace velto::platform::crash_reporter
