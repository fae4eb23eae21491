/*
 * Runs relay_request from end to end against a fake HTTP service and a real bridge and store. The
 * answer comes back as text, as a stream to be read from the bridge or as a stored copy marked
 * offline, and a failure is either Offline or Refused. On the way the relay also changes shared
 * state: stored copies, the set of locked notes, upload addresses and whether the service counts
 * as reachable. That last flag lives on in the bridge between calls, so tests set it again where a
 * step depends on it. The store is read right after the call returns, so its changes must be
 * finished by then.
 */
#include "core/bridge/relay.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "core/base/stop.h"
#include "core/base/url.h"
#include "core/net/http_client.h"
#include "tests/support/fake_http_service.h"
#include "tests/support/store_rig.h"

namespace velto::core::bridge {
namespace {

using namespace std::chrono_literals;
using test::ScriptedResponse;

constexpr const char* kNote = "0f8fad5b-d9cb-469f-a165-70867728950e";

ScriptedResponse typed(int status, std::string body, std::string type) {
    ScriptedResponse r{status, std::move(body)};
    r.content_type = std::move(type);
    return r;
}

// The bridge is declared last because its initializer uses the service and the rig, and members
// are built in the order of declaration.
class Relay : public ::testing::Test {
protected:
    test::FakeHttpService service;
    test::StoreRig rig;
    base::Runtime runtime{2, 2};
    bool offline_check = false;
    std::shared_ptr<Bridge> bridge = make_bridge(nullptr);

    void SetUp() override { rig.open_for("ann"); }

    std::shared_ptr<Bridge> make_bridge(std::shared_ptr<const net::Client> client) {
        // The offline check reads the member at the time it is called, so a test can switch it on
        // after the bridge was made.
        return std::make_shared<Bridge>(
            base::parse_absolute_url(service.base_url()).value(), rig.store,
            BridgeOptions{.offline_check = [this] { return offline_check; }, .client = std::move(client)});
    }

    std::expected<BridgeReply, RelayFailure> relay(std::string method, std::string path, HeaderList headers = {},
                                                   std::optional<std::string> body = std::nullopt,
                                                   std::optional<std::uint64_t> pipe = std::nullopt) {
        BridgeRequest request{std::move(method), service.base_url() + path, std::move(headers), std::move(body), pipe};
        // The address is parsed out first because the request is moved from in the call below.
        const auto url = base::parse_absolute_url(request.url).value();
        return relay_request(bridge, runtime, "session-token", url, std::move(request));
    }
    void put_copy(const std::string& key, const std::string& body) {
        ASSERT_TRUE(rig.store->put("ann", {key, 200, "application/json", body, 1}));
    }
    // Everything a response stream gives until its end.
    std::string read_stream(std::uint64_t id) {
        auto stream = bridge->find_stream(id);
        if (!stream) return "<no stream>";
        std::string out;
        for (;;) {
            auto piece = stream->next(5s);
            // An end, a failure and a wait of more than 5 s for one piece all leave the loop here.
            // A stream that was cut short therefore shows up as text that is too short.
            if (piece.kind != StreamPipe::Piece::Kind::Data) return out;
            out += piece.bytes;
        }
    }
};

TEST_F(Relay, SendsWithTheSessionAndPassesBackTheAnswer) {
    ScriptedResponse answer = typed(201, R"({"ok":true})", "application/json");
    // The request id must reach the page and the cookie must not, which the header checks below
    // tell apart.
    answer.headers = {{"X-Request-Id", "r-9"}, {"Set-Cookie", "a=b"}};
    service.on("POST", "/v1/things", answer);
    // The page's own authorization is replaced by the session's, and its cookie and origin are
    // held back. The idempotency key and the workspace header go through, whatever the case of
    // their names.
    const auto reply = relay("POST", "/v1/things",
                             {{"Authorization", "Bearer page-token"},
                              {"Cookie", "c=1"},
                              {"Idempotency-Key", "k1"},
                              {"X-MIRT-WORKSPACE-ID", "w1"},
                              {"Origin", "http://velto.localhost"}},
                             R"({"a":1})");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 201);
    EXPECT_EQ(reply->text, R"({"ok":true})");
    EXPECT_FALSE(reply->offline);
    EXPECT_EQ(header_value(reply->headers, "x-request-id"), "r-9");
    EXPECT_FALSE(header_value(reply->headers, "set-cookie"));
    const auto sent = service.requests_to("POST", "/v1/things");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("authorization"), "Bearer session-token");
    EXPECT_FALSE(sent[0].has_header("cookie"));
    EXPECT_FALSE(sent[0].has_header("origin"));
    EXPECT_EQ(sent[0].header("idempotency-key"), "k1");
    EXPECT_EQ(sent[0].header("x-mirt-workspace-id"), "w1");
    EXPECT_EQ(sent[0].header("user-agent"), "velto-windows/0.1.0");
    EXPECT_EQ(sent[0].body, R"({"a":1})");
}

TEST_F(Relay, StoresCopiesAndAnswersFromThemWhileOffline) {
    service.on("GET", "/v1/me", typed(200, R"({"user":{"id":"ann"},"organisations":[]})", "application/json"));
    const auto online = relay("GET", "/v1/me", {{"x-mirt-workspace-id", "w1"}});
    ASSERT_TRUE(online);
    EXPECT_FALSE(online->offline);
    // The key is the path, a bar and the workspace from the header, so a copy made for one
    // workspace is kept apart from the others.
    const auto copy = rig.store->get("/v1/me|w1");
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->body, online->text);

    // From here the GET is answered without asking the service: the request count at the end is
    // still 1. Of the headers, the content type alone comes back with the copy.
    bridge->note_reachability(false);
    const auto offline = relay("GET", "/v1/me", {{"x-mirt-workspace-id", "w1"}});
    ASSERT_TRUE(offline);
    EXPECT_TRUE(offline->offline);
    EXPECT_EQ(offline->status, 200);
    EXPECT_EQ(offline->headers, (HeaderList{{"content-type", "application/json"}}));
    EXPECT_EQ(offline->text, online->text);
    EXPECT_EQ(service.requests_to("GET", "/v1/me").size(), 1u);
}

TEST_F(Relay, TheOfflineWindowTakesEachMethodOnItsRoad) {
    put_copy("/v1/recordings/0f8fad5b-d9cb-469f-a165-70867728950e/detail",
             R"({"recording":{"id":"0f8fad5b-d9cb-469f-a165-70867728950e","title":"Budget review"}})");
    service.on("PUT", "/v1/prefs", typed(200, "{}", "application/json"));
    bridge->note_reachability(false);
    // A change with its body inline is still tried; a POST is not.
    EXPECT_TRUE(relay("PUT", "/v1/prefs", {}, "{}"));
    EXPECT_EQ(service.requests_to("PUT", "/v1/prefs").size(), 1u);
    // Set again so that the POST meets the offline state whatever the answered PUT did to it.
    bridge->note_reachability(false);
    EXPECT_EQ(relay("POST", "/v1/prefs", {}, "{}"), std::unexpected(RelayFailure::Offline));
    EXPECT_TRUE(service.requests_to("POST", "/v1/prefs").empty());

    // The search is worked out from the detail copy stored above, though no answer to a search was
    // ever kept. With a slash before the query it is not taken for a search, and as no copy fits,
    // the result is Offline.
    const auto search = relay("GET", "/v1/recordings/search?q=budget");
    ASSERT_TRUE(search);
    EXPECT_EQ(search->status, 200);
    EXPECT_TRUE(search->offline);
    EXPECT_EQ(search->headers, (HeaderList{{"content-type", "application/json"}}));
    EXPECT_EQ(nlohmann::json::parse(*search->text)["total"], 1);
    EXPECT_EQ(relay("GET", "/v1/recordings/search/?q=budget"), std::unexpected(RelayFailure::Offline));
    // The one request is the PUT: neither the POST nor the searches got through.
    EXPECT_TRUE(service.requests().size() == 1u);

    // The offline check sends even that PUT to the offline road.
    bridge->note_reachability(true);
    offline_check = true;
    EXPECT_EQ(relay("PUT", "/v1/prefs", {}, "{}"), std::unexpected(RelayFailure::Offline));
    EXPECT_EQ(service.requests_to("PUT", "/v1/prefs").size(), 1u);
}

TEST_F(Relay, AnUnreachableServiceIsOfflineAndAnsweredFromCopies) {
    // Nothing is expected to listen on this loopback port, so connecting fails. The relay() helper
    // is not used here because it builds its requests for the fake service.
    bridge = std::make_shared<Bridge>(base::parse_absolute_url("http://127.0.0.1:1").value(), rig.store);
    put_copy("/v1/me", R"({"user":{}})");
    BridgeRequest me{"GET", "http://127.0.0.1:1/v1/me", {}, std::nullopt, std::nullopt};
    const auto kept = relay_request(bridge, runtime, "t", base::parse_absolute_url(me.url).value(), me);
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->offline);
    // The failed request set this by itself; the test did not report the service as unreachable.
    EXPECT_TRUE(bridge->is_offline());
    BridgeRequest other{"GET", "http://127.0.0.1:1/v1/other", {}, std::nullopt, std::nullopt};
    // Cleared so that the second request is really tried, instead of being cut short by the
    // offline state the first one left.
    bridge->note_reachability(true);
    EXPECT_EQ(relay_request(bridge, runtime, "t", base::parse_absolute_url(other.url).value(), other),
              std::unexpected(RelayFailure::Offline));
}

TEST_F(Relay, LargeOrUnsizedBinaryAnswersGoToAStream) {
    // The limit is 1,048,576 bytes, which is 1024 times 1024. An answer of exactly that size still
    // comes as text, and one byte more turns it into a stream.
    service.on("GET", "/v1/files/exact", typed(200, std::string(1'048'576, 'x'), "application/octet-stream"));
    service.on("GET", "/v1/files/larger", typed(200, std::string(1'048'577, 'y'), "application/octet-stream"));
    service.on("GET", "/v1/events", typed(200, R"({"a":1})", "application/json"));
    const auto exact = relay("GET", "/v1/files/exact");
    ASSERT_TRUE(exact);
    EXPECT_FALSE(exact->stream);
    EXPECT_EQ(exact->text, std::string(1'048'576, 'x'));
    const auto larger = relay("GET", "/v1/files/larger");
    ASSERT_TRUE(larger);
    ASSERT_TRUE(larger->stream);
    // A streamed answer has no text, so a caller must look at which of the two is set.
    EXPECT_FALSE(larger->text);
    EXPECT_EQ(read_stream(*larger->stream), std::string(1'048'577, 'y'));
    // An event-stream request's 2xx answer is never buffered, whatever its type.
    const auto events = relay("GET", "/v1/events", {{"accept", "text/event-stream"}});
    ASSERT_TRUE(events);
    ASSERT_TRUE(events->stream);
    EXPECT_EQ(header_value(events->headers, "content-type"), "application/json");
    EXPECT_EQ(read_stream(*events->stream), R"({"a":1})");
}

TEST_F(Relay, GoneAndDeletedNotesLoseTheirCopies) {
    const std::string note = std::string("/v1/recordings/") + kNote;
    struct Case {
        std::string method;
        std::string path;
        int status;
        std::string body;
        bool dropped;
    };
    // A 404 or 410 counts as gone when the body carries an error code and the path is the note or
    // its detail; a 404 without the code, or one for the summary, says nothing about the note
    // itself. A DELETE counts when it is sent to the note's own path and succeeds.
    const Case cases[] = {
        {"GET", note, 404, R"({"error":"not_found"})", true},
        {"GET", note + "/detail", 410, R"({"error":"gone"})", true},
        {"GET", note, 404, R"({"statusCode":404})", false},
        {"GET", note + "/summary", 404, R"({"error":"not_found"})", false},
        {"DELETE", note, 200, "{}", true},
        {"DELETE", note + "/detail", 200, "{}", false},
        {"DELETE", note, 500, "{}", false},
    };
    for (const auto& c : cases) {
        // Stored afresh for each row, since the row before may have dropped it.
        put_copy(note + "/detail", R"({"recording":{"id":"x"}})");
        service.on(c.method, c.path, typed(c.status, c.body, "application/json"));
        // An error status is still a reply: it is passed on to the page and does not become a
        // failure of the relay.
        ASSERT_TRUE(relay(c.method, c.path)) << c.method << " " << c.path;
        EXPECT_EQ(!rig.store->get(note + "/detail"), c.dropped) << c.method << " " << c.path << " " << c.status;
    }
}

TEST_F(Relay, ABodyThatCannotBeReadIsAnsweredFromTheCopyOrRefused) {
    // A client that reads at most 100 bytes of an answer into memory.
    bridge = make_bridge(net::builder("velto-windows/0.1.0").max_body_bytes(100).build().value());
    // The body is 202 bytes long, over the limit of 100, though it is sound JSON of the right
    // type.
    service.on("GET", "/v1/me", typed(200, "[" + std::string(200, ' ') + "]", "application/json"));
    // With no copy to fall back on the request is refused. Once a copy is stored below, the same
    // request gives that copy, marked offline.
    EXPECT_EQ(relay("GET", "/v1/me"), std::unexpected(RelayFailure::Refused));
    put_copy("/v1/me", R"({"kept":true})");
    const auto kept = relay("GET", "/v1/me");
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->offline);
    EXPECT_EQ(kept->text, R"({"kept":true})");
    // The service did answer: it does not count as unreachable.
    EXPECT_FALSE(bridge->is_offline());
}

TEST_F(Relay, PipedBodiesAreStreamedToTheService) {
    service.on("PUT", "/v1/blob", typed(200, "{}", "application/json"));
    // The 12 is the full length announced for the body, and it reaches the service as the content
    // length. Three pieces of four bytes fill it, and the empty piece marks the end.
    const auto id = bridge->open_body(12).value();
    // The page writes on a thread of its own because relay() below does not return until the body
    // has been sent and answered.
    core::base::StopThread page([&] {
        for (const auto* piece : {"0123", "4567", "89ab", ""}) ASSERT_TRUE(bridge->write_body(id, piece));
    });
    const auto reply = relay("PUT", "/v1/blob", {{"content-type", "application/octet-stream"}}, std::nullopt, id);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    const auto sent = service.requests_to("PUT", "/v1/blob");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body, "0123456789ab");
    EXPECT_EQ(sent[0].header("content-length"), "12");

    // A pipe the page closed already, or never opened: refused without a request.
    const auto closed = bridge->open_body(3).value();
    bridge->close_pipe(closed);
    EXPECT_EQ(relay("PUT", "/v1/blob", {}, std::nullopt, closed), std::unexpected(RelayFailure::Refused));
    EXPECT_EQ(relay("PUT", "/v1/blob", {}, std::nullopt, 999), std::unexpected(RelayFailure::Refused));
    // Still the one request from the first part: neither refused pipe led to another.
    EXPECT_EQ(service.requests_to("PUT", "/v1/blob").size(), 1u);

    // Closed while it is being sent: refused, and the service does not count as unreachable.
    const auto cut = bridge->open_body(100).value();
    ASSERT_TRUE(bridge->write_body(cut, "part"));
    core::base::StopThread closer([&] {
        // The pause gives the relay time to take up the body. A pipe closed earlier would be
        // refused like the one above, and the case of a cut during sending would go untested.
        std::this_thread::sleep_for(300ms);
        bridge->close_pipe(cut);
    });
    EXPECT_EQ(relay("PUT", "/v1/blob", {}, std::nullopt, cut), std::unexpected(RelayFailure::Refused));
    EXPECT_FALSE(bridge->is_offline());
}

TEST_F(Relay, APageThatStopsWritingIsRefusedWithoutCountingAgainstTheService) {
    // Without auto-advance the clock stands still until the test moves it, so the wait for the
    // page ends through the steps of 121 s and not through real time.
    base::ManualClock clock{base::ManualClock::system_time(std::chrono::seconds(1'700'000'000)), base::AutoAdvance::No};
    bridge = std::make_shared<Bridge>(base::parse_absolute_url(service.base_url()).value(), rig.store,
                                      BridgeOptions{.clock = &clock});
    service.on("PUT", "/v1/blob", typed(200, "{}", "application/json"));
    // Four of the 100 announced bytes follow and then nothing, though the pipe stays open:
    // silence, not a close, must end the wait.
    const auto id = bridge->open_body(100).value();
    ASSERT_TRUE(bridge->write_body(id, "part"));
    // The relay takes the start of its wait for the next piece on the clock only once it reads the
    // body: until it answers, the clock moves 121 s every 300 ms.
    auto answer = std::async(std::launch::async, [&] { return relay("PUT", "/v1/blob", {}, std::nullopt, id); });
    while (answer.wait_for(300ms) != std::future_status::ready) clock.advance(121s);
    // The outcome is Refused and not Offline, because it was the page that fell silent. Counting
    // it as Offline would send later requests to the copies while the service is there.
    EXPECT_EQ(answer.get(), std::unexpected(RelayFailure::Refused));
    EXPECT_FALSE(bridge->is_offline());
}

TEST_F(Relay, UploadSessionsNoteTheirAddress) {
    const std::string path = std::string("/v1/recordings/") + kNote + "/upload-session";
    service.on(
        "POST", path,
        typed(
            200,
            R"({"upload":{"method":"PUT","url":"http://127.0.0.1:9/put?sig=1","headers":{"content-type":"audio/ogg"}}})",
            "application/json"));
    // The answer goes back to the page, and the bridge also notes the upload address found in it,
    // together with the headers that belong to it.
    ASSERT_TRUE(relay("POST", path, {}, "{}"));
    // The lookup uses the full address as the service gave it, query included.
    const auto upload = bridge->upload("http://127.0.0.1:9/put?sig=1");
    ASSERT_TRUE(upload);
    EXPECT_EQ(upload->headers, (HeaderList{{"content-type", "audio/ogg"}}));
}

TEST_F(Relay, LockedNotesAreMarkedAndWorkspacesFollowed) {
    const std::string note = std::string("/v1/recordings/") + kNote;
    put_copy(note + "/detail", R"({"recording":{"id":"x"}})");
    service.on(
        "GET", note + "/summary",
        typed(403, R"({"error":"note_locked_free_history","locked":{"reason":"free_history"}})", "application/json"));
    // The refused path is the summary, but the lock is recorded for the note itself.
    ASSERT_TRUE(relay("GET", note + "/summary"));
    EXPECT_NE(rig.store->get("notes:locked").value_or(store::Stored{}).body.find(kNote), std::string::npos);

    put_copy("/v1/me|w9", R"({"user":{}})");
    service.on("GET", "/v1/me/today", typed(403, R"({"error":"not_a_member"})", "application/json"));
    // The refusal names no workspace, so it is taken from the request header. The copy dropped for
    // w9 belongs to another path than the one that was refused, which shows that the whole
    // workspace is cleared.
    ASSERT_TRUE(relay("GET", "/v1/me/today", {{"X-Mirt-Workspace-Id", "w9"}}));
    EXPECT_FALSE(rig.store->get("/v1/me|w9"));
}

}  // namespace
}  // namespace velto::core::bridge
