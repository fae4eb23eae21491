/*
 * Runs ApiClient, and the core::net client beneath it, against scripted HTTP services and checks
 * both what was sent and what the caller gets back. Fixture tests build a client from a service's
 * base URL, script routes, make calls and then read the recorded requests. Copies made by
 * with_workspace share the server clock offset and the resume table with their source. The network
 * block state is shared outside the clients, so several tests preset it to a nonzero value to make
 * a reset visible. The later tests use core::net directly, where a failure can be the result's
 * error or a body_error inside a result that otherwise succeeded.
 */
#include "core/service/client.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/base/url.h"
#include "core/net/http_client.h"
#include "core/service/send.h"
#include "tests/support/fake_http_service.h"
#include "tests/support/test_tls.h"

namespace velto::core::service {
namespace {

using test::FakeHttpService;
using test::ScriptedResponse;
using Json = nlohmann::ordered_json;

// Builds a redirect with an empty body. The location may be a path, which stays on the same
// server, or an absolute address on another service.
ScriptedResponse redirect_to(const std::string& location, int status = 302) {
    ScriptedResponse r{status, ""};
    r.headers.push_back({"Location", location});
    return r;
}

class ApiClientTest : public ::testing::Test {
protected:
    // The identity and the block state are not part of any client object, so they are put back to
    // known values before each test. Otherwise the header checks and the state checks would depend
    // on which test ran before.
    void SetUp() override {
        core::net::detail::reset_identity();
        core::net::set_identity("1.2.3", std::string("windows-00112233445566778899aabbccddeeff"));
        set_network_block_state(0);
    }
    void TearDown() override { core::net::detail::reset_identity(); }

    FakeHttpService api;
};

TEST_F(ApiClientTest, RequestsCarryIdentityBearerAcceptAndWorkspace) {
    api.on("GET", "/base/v1/me", ScriptedResponse::json(200, R"({"ok":true})"));
    // The base ends in two slashes on purpose. Both are dropped when the path is joined, so
    // "/base//" and "/v1/me" give "/base/v1/me", the route scripted above.
    auto client = ApiClient::make(api.base_url() + "/base//");
    EXPECT_EQ(client.url("/v1/me"), api.base_url() + "/base/v1/me");

    ASSERT_TRUE(client.get<Json>(client.url("/v1/me"), "tok-1"));
    // Scoping returns a separate client that adds the workspace header to its requests. The first
    // request went out through the unscoped client and must not have that header.
    auto scoped = client.with_workspace("ws-9");
    ASSERT_TRUE(scoped.get<Json>(scoped.url("/v1/me"), "tok-2"));

    const auto reqs = api.requests();
    ASSERT_EQ(reqs.size(), 2u);
    for (const auto& r : reqs) {
        EXPECT_EQ(r.header("x-mirt-client-device-label"), "velto - Windows");
        EXPECT_EQ(r.header("x-mirt-client-platform"), "windows");
        EXPECT_EQ(r.header("x-mirt-client-app-version"), "1.2.3");
        EXPECT_EQ(r.header("x-mirt-client-device-id"), "windows-00112233445566778899aabbccddeeff");
        EXPECT_EQ(r.header("accept"), "application/json");
        EXPECT_EQ(r.header("user-agent"), "velto-windows/0.1.0");
    }
    EXPECT_EQ(reqs[0].header("authorization"), "Bearer tok-1");
    EXPECT_FALSE(reqs[0].has_header("x-mirt-workspace-id"));
    EXPECT_EQ(reqs[1].header("authorization"), "Bearer tok-2");
    EXPECT_EQ(reqs[1].header("x-mirt-workspace-id"), "ws-9");

    // This request is only prepared, not sent, which lets the test look at its 30 second limit and
    // its debug text. The bearer must not show up in that text, since such text tends to end up in
    // logs.
    const auto prepared = client.request("GET", client.url("/v1/me"), "secret-token");
    EXPECT_EQ(prepared.timeout(), std::chrono::milliseconds(30'000));
    EXPECT_EQ(prepared.debug_text().find("secret-token"), std::string::npos);
}

TEST_F(ApiClientTest, PostJsonSendsCompactJson) {
    api.on("POST", "/v1/things", ScriptedResponse::json(201, R"({"id":"t1"})"));
    auto client = ApiClient::make(api.base_url());
    // Json is the ordered variant, so "b" stays ahead of "a" as inserted. With the sorting
    // nlohmann::json the body compared below would come out the other way round.
    auto r = client.post_json<Json>("tok", "/v1/things", Json{{"b", 1}, {"a", "x y"}});
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ((*r)["id"], "t1");
    const auto req = api.requests_to("POST", "/v1/things").at(0);
    EXPECT_EQ(req.body, R"({"b":1,"a":"x y"})");
    EXPECT_EQ(req.header("content-type"), "application/json");
}

TEST_F(ApiClientTest, RedirectChains) {
    FakeHttpService storage;
    // Each hop redirects to n + 1 until n reaches the limit in the query, then answers with n.
    // With until=9 the client follows nine redirects and reads hops 9; with until=10 it would need
    // a tenth.
    api.on("GET", "/hop", [&](const test::RecordedRequest& r) {
        const int n = std::stoi(r.query.at("n"));
        const int until = std::stoi(r.query.at("until"));
        if (n >= until) return ScriptedResponse::json(200, R"({"hops":)" + std::to_string(n) + "}");
        return redirect_to("/hop?n=" + std::to_string(n + 1) + "&until=" + std::to_string(until));
    });
    api.on("GET", "/away", redirect_to(storage.base_url() + "/file"));
    storage.on("GET", "/file", ScriptedResponse::json(200, R"({"stored":true})"));
    storage.on("GET", "/start", redirect_to(api.base_url() + "/hop?n=0&until=0"));
    auto client = ApiClient::make(api.base_url());

    auto nine = client.get<Json>(api.base_url() + "/hop?n=0&until=9", "t");
    ASSERT_TRUE(nine) << nine.error().display();
    EXPECT_EQ((*nine)["hops"], 9);

    auto ten = client.get<Json>(api.base_url() + "/hop?n=0&until=10", "t");
    ASSERT_FALSE(ten);
    // Nine redirects are followed and the tenth is refused with an error of the client's own, not
    // with the status of the last reply.
    EXPECT_EQ(ten.error(), ApiError::network("too many redirects"));

    auto away = client.get<Json>(api.base_url() + "/away", "t");
    ASSERT_FALSE(away);
    // A chain that began at the API origin may not leave it. The client stops there and the 302
    // itself becomes the error, so the other service is not contacted at all.
    EXPECT_EQ(away.error(), ApiError::http_status(302));
    EXPECT_TRUE(storage.requests_to("GET", "/file").empty());

    // A chain that began elsewhere follows wherever it leads; the bearer does not go along.
    auto elsewhere = client.get<Json>(storage.base_url() + "/start", "t");
    ASSERT_TRUE(elsewhere) << elsewhere.error().display();
    // The hop route was also used by the earlier chains, so back() picks the newest request, the
    // one that arrived by way of storage. With until=0 it is answered at once.
    EXPECT_FALSE(api.requests_to("GET", "/hop").back().has_header("authorization"));
}

TEST_F(ApiClientTest, IdentityAndDeveloperHeadersGoOnlyToTheApiOrigin) {
    FakeHttpService other, third;
    // The chain runs from other to third and ends at the API. It thus covers two foreign hops and
    // one arrival at home in a single call.
    other.on("GET", "/start", redirect_to(third.base_url() + "/end"));
    third.on("GET", "/end", redirect_to(api.base_url() + "/back"));
    api.on("GET", "/back", ScriptedResponse::json(200, "{}"));
    auto client = ApiClient::make(api.base_url());
    ASSERT_TRUE(client.get<Json>(other.base_url() + "/start", "t"));
    for (const auto* service : {&other, &third}) {
        ASSERT_EQ(service->requests().size(), 1u);
        for (const auto& name : core::net::home_only_header_names())
            EXPECT_FALSE(service->requests()[0].has_header(name)) << name;
    }
    // The identity headers are decided for each hop by its origin: left out on the two foreign
    // hops, they appear again once the chain reaches the API.
    EXPECT_EQ(api.requests().at(0).header("x-mirt-client-device-id"), "windows-00112233445566778899aabbccddeeff");

    // Developer headers that a request carries itself are held back the same way.
    auto transport = *core::net::ClientBuilder()
                          .home_only_headers(core::base::url_origin(*core::base::parse_absolute_url(api.base_url())),
                                             core::net::home_only_header_names())
                          .redirect_policy([](const auto&, const auto&) { return core::net::RedirectDecision{}; })
                          .build();
    // The first start is at home, goes out to third and comes back; the second begins abroad and
    // ends at home. The default RedirectDecision lets these hops through, so only the
    // home_only_headers setting keeps the headers back.
    for (const std::string& start : {api.base_url() + "/to-third", other.base_url() + "/start"}) {
        api.on("GET", "/to-third", redirect_to(third.base_url() + "/end"));
        core::net::Request request("GET", start);
        core::net::dev_auth_headers(request, core::net::DeveloperAuth{"dev-user", "dev-secret"});
        ASSERT_TRUE(transport->send(request));
    }
    // The first hop is at home and carries the developer headers. The last request to /back came
    // through other and third and has them again, so they are withheld on foreign hops and not
    // lost for the rest of the chain.
    EXPECT_EQ(api.requests_to("GET", "/to-third").at(0).header("x-mirt-dev-session"), "dev-secret");
    EXPECT_EQ(api.requests_to("GET", "/back").back().header("X-Mirt-Dev-User"), "dev-user");
    for (const auto* service : {&other, &third})
        for (const auto& r : service->requests())
            EXPECT_FALSE(r.has_header("x-mirt-dev-session") || r.has_header("x-mirt-dev-user")) << r.path;
}

// The arguments are the home origin, the addresses visited so far and the next address. Where the
// chain began decides how strict the rule is.
TEST(RedirectPolicy, OriginRules) {
    auto u = [](const char* s) { return *core::base::parse_absolute_url(s); };
    const std::string origin = core::base::url_origin(u("https://api.example"));
    using A = core::net::RedirectAction;
    // Port 443 is the default for https, so writing it out does not change the origin.
    EXPECT_EQ(redirect_policy(origin, {u("https://api.example/a")}, u("https://api.example:443/b")).action, A::Follow);
    // Host and path prefix are not enough: a change from https to http is a different origin and
    // ends the chain.
    EXPECT_EQ(redirect_policy(origin, {u("https://api.example/a")}, u("http://api.example/b")).action, A::Stop);
    EXPECT_EQ(redirect_policy(origin, {u("https://api.example/a")}, u("https://store.example/b")).action, A::Stop);
    // A chain that began away from home may change host and even drop to http under this policy.
    EXPECT_EQ(redirect_policy(origin, {u("https://store.example/a")}, u("http://other.example/b")).action, A::Follow);
    // The storage policy has its own rule: going from https down to http fails even on the same
    // host, while a chain that was plain http from the start may go on.
    EXPECT_EQ(storage_redirect_policy({u("https://store.example/a")}, u("http://store.example/b")).action, A::Fail);
    EXPECT_EQ(storage_redirect_policy({u("http://127.0.0.1/a")}, u("http://127.0.0.1/b")).action, A::Follow);
}

TEST_F(ApiClientTest, DecodeTexts) {
    struct Case {
        std::string body;
        int status;
        std::string text;  // empty: success
    };
    const std::vector<Case> cases = {
        {"", 200, "Eof error at line 1 column 0"},
        {"", 204, "Eof error at line 1 column 0"},
        {"{\"a\":1}x", 200, "Syntax error at line 1 column 8"},
        {"{\"a\":1}\n\t \r\n", 200, ""},
        {"{\"a\":\n[1,", 200, "Eof error at line 2 column 3"},
    };
    auto client = ApiClient::make(api.base_url());
    for (const auto& c : cases) {
        api.on("GET", "/x", ScriptedResponse::json(c.status, c.body));
        // The preset makes the reset visible. A reply that arrived clears the block state even
        // when its body cannot be decoded, because the network did let it through.
        set_network_block_state(3);
        auto r = client.get<Json>(api.base_url() + "/x", "t");
        EXPECT_EQ(network_block_state(), 0) << c.body;
        if (c.text.empty()) {
            EXPECT_TRUE(r) << c.body;
        } else {
            ASSERT_FALSE(r) << c.body;
            EXPECT_EQ(r.error(), ApiError::decode(c.text)) << c.body << ": " << r.error().display();
        }
    }
}

TEST_F(ApiClientTest, RetryAfterReachesTheMapping) {
    ScriptedResponse busy = ScriptedResponse::json(503, R"({"error":"server_busy"})");
    // Fractions of a second are rounded up, 7.1 to 8, so that a caller does not retry before the
    // server is ready.
    busy.headers.push_back({"Retry-After", "7.1"});
    api.on("GET", "/busy", busy);
    auto client = ApiClient::make(api.base_url());
    auto r = client.get<Json>(api.base_url() + "/busy", "t");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), ApiError::rate_limited(8));
}

TEST_F(ApiClientTest, ServerClockFromDate) {
    // The local clock is set 5000 ms ahead of the Date header used below. The offset is local time
    // minus server time, hence +5000. The client gets the clock's address, so the clock is
    // declared first and outlives it.
    core::base::ManualClock clock(
        std::chrono::system_clock::time_point(std::chrono::milliseconds(784111777000 + 5000)));
    auto client = ApiClient::make(api.base_url(), {.clock = &clock});
    auto copy = client.with_workspace("w");
    core::net::Headers h;
    // Without a Date header there is nothing to learn, and the result is empty.
    EXPECT_EQ(client.note_server_time(h), std::nullopt);
    h.add("Date", "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(client.note_server_time(h), 784111777000u);
    // The copy was made before the time was noted and still sees the offset, so the value is
    // shared and not copied along.
    EXPECT_EQ(copy.clock_offset_ms(), 5000);

    // The strings vary the zone name, add trailing text, write the month in lower case, use hour
    // 25 and name a year before the Unix epoch. Each is rejected, and the offset learned earlier
    // must survive.
    for (const char* bad :
         {"Sun, 06 Nov 1994 08:49:37 UTC", "Sun, 06 Nov 1994 08:49:37 GMT x", "Sun, 06 nov 1994 08:49:37 GMT",
          "Sun, 06 Nov 1994 25:49:37 GMT", "Sun, 06 Nov 1969 08:49:37 GMT"}) {
        core::net::Headers b;
        b.add("Date", bad);
        EXPECT_FALSE(client.note_server_clock(b)) << bad;
    }
    EXPECT_EQ(client.clock_offset_ms(), 5000);
}

TEST_F(ApiClientTest, ResumeTableIsSharedByCopies) {
    auto client = ApiClient::make(api.base_url());
    auto scoped = client.with_workspace("w");
    scoped.remember_resume_point({"rec-1", "client-1", "sess-1", 100, "abc"});
    client.remember_resume_point({"rec-1", "client-x", "sess-2", 100, "abc"});  // first one stays
    EXPECT_EQ(client.resumable_session("rec-1", 100, "abc"), "sess-1");
    // The same entry can be looked up by its client id. That id is client-1, which also shows that
    // the second entry for rec-1 did not replace the first.
    EXPECT_EQ(client.resume_point_for_client_id("client-1")->sessionId, "sess-1");
    EXPECT_EQ(client.resumable_session("rec-1", 101, "abc"), std::nullopt);  // no longer fits: dropped
    // The values that matched before now find nothing, because the mismatch on 101 removed the
    // entry for all copies.
    EXPECT_EQ(scoped.resumable_session("rec-1", 100, "abc"), std::nullopt);

    client.remember_resume_point({"rec-2", "c", "s2", 1, "x"});
    client.remember_resume_point({"rec-3", "c", "s3", 1, "x"});
    client.remember_resume_point({"rec-4", "d", "s4", 1, "x"});
    // Forgetting goes by client id and can remove several entries: rec-2 and rec-3 share "c" and
    // both go, which leaves rec-4. Removing goes by recording id instead.
    client.forget_resume_point("c");
    EXPECT_EQ(scoped.lock_resume_points()->size(), 1u);
    scoped.remove_resume_point("rec-4");
    EXPECT_TRUE(client.lock_resume_points()->empty());
}

TEST_F(ApiClientTest, UntrustedCertificateIsACertificateBlock) {
    test::TestAuthority authority;
    FakeHttpService tls(authority.server_files());
    tls.on("GET", "/v1/me", ScriptedResponse::json(200, "{}"));

    // This client does not know the test authority that signed the server's certificate, so the
    // handshake fails. It must be reported as a certificate block and not as a plain network
    // error.
    auto untrusting = ApiClient::make(tls.base_url());
    auto r = untrusting.get<Json>(untrusting.url("/v1/me"), "t");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), ApiError::blocked_by(NetworkBlock::Certificate));
    EXPECT_EQ(network_block_state(), 1);

    // The same server is reachable once its authority is given as the CA file, and that success
    // clears the state left at 1.
    auto trusting = ApiClient::make(tls.base_url(), {.ca_file = authority.ca_pem_path()});
    auto ok = trusting.get<Json>(trusting.url("/v1/me"), "t");
    EXPECT_TRUE(ok) << ok.error().display();
    EXPECT_EQ(network_block_state(), 0);
}

TEST_F(ApiClientTest, RefusedConnectionIsANetworkError) {
    // The inner scope ends the service and so frees its port, which leaves an address where a
    // connection should be refused.
    int port;
    {
        FakeHttpService gone;
        port = gone.port();
    }
    auto client = ApiClient::make("http://127.0.0.1:" + std::to_string(port));
    set_network_block_state(2);
    auto r = client.get<Json>(client.url("/v1/me"), "t");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ApiError::Kind::Network);
    // The address that was called must stay out of the error text, since that text can be shown or
    // logged.
    EXPECT_EQ(r.error().text.find("127.0.0.1:" + std::to_string(port) + "/v1"), std::string::npos);
    EXPECT_EQ(network_block_state(), 0);
}

TEST_F(ApiClientTest, BadHeaderValueFailsTheSend) {
    auto client = ApiClient::make(api.base_url());
    // A line break in a header value would start a new header line. The send fails before anything
    // reaches the service, and the caller sees an ordinary network error.
    auto r = client.get<Json>(client.url("/v1/me"), "bad\ntoken");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ApiError::Kind::Network);
    EXPECT_TRUE(api.requests().empty());
}

TEST(HttpClient, OversizedBodiesFailInsteadOfFillingMemory) {
    FakeHttpService svc;
    svc.on("GET", "/big", ScriptedResponse::json(200, std::string(4096, 'x')));
    auto client = *core::net::ClientBuilder().max_body_bytes(1024).build();
    auto r = client->send(core::net::Request("GET", svc.base_url() + "/big"));
    // The status and headers arrived, so the send itself counts as a success. The 4096 byte body
    // broke the 1024 byte limit, and that is reported in body_error, which callers have to check
    // separately.
    ASSERT_TRUE(r);
    ASSERT_TRUE(r->body_error);
    EXPECT_EQ(r->body_error->stage, core::net::Stage::Body);
    EXPECT_EQ(transport_error(*r->body_error).kind, ApiError::Kind::Network);
}

TEST(HttpClient, ARequestsBodyLimitHoldsForEveryStatus) {
    FakeHttpService svc;
    svc.on("GET", "/error", ScriptedResponse::json(500, std::string(8192, 'x')));
    ScriptedResponse moved{302, std::string(8192, 'x'), "text/plain", {{"Location", "/error"}}};
    svc.on("GET", "/moved", moved);
    auto client = *core::net::ClientBuilder()
                       .redirect_policy([](const auto&, const auto&) { return core::net::RedirectDecision{}; })
                       .build();
    for (const char* path : {"/error", "/moved"}) {
        // Here the limit belongs to the single request, not to the client. It has to hold for an
        // error reply and for a redirect's own body too, so that neither can be used to take in an
        // unbounded amount.
        auto r = client->send(core::net::Request("GET", svc.base_url() + path).max_body_bytes(1024));
        ASSERT_TRUE(r) << path;
        ASSERT_TRUE(r->body_error) << path;
        EXPECT_EQ(r->body_error->stage, core::net::Stage::Body) << path;
        EXPECT_LE(r->body.size(), 1024u) << path;
    }
    EXPECT_EQ(svc.requests_to("GET", "/error").size(), 1u);  // the redirect with a long body was not followed
}

TEST(HttpClient, TimeOutsFail) {
    FakeHttpService svc;
    ScriptedResponse slow = ScriptedResponse::json(200, "{}");
    // The delay is six times the request's limit of 100 ms. No reply arrives in time, so the send
    // itself fails and there is no result holding a body_error.
    slow.delay = std::chrono::milliseconds(600);
    svc.on("GET", "/slow", slow);
    auto client = *core::net::ClientBuilder().build();
    auto r = client->send(core::net::Request("GET", svc.base_url() + "/slow").timeout(std::chrono::milliseconds(100)));
    ASSERT_FALSE(r);
    // On a loaded machine the time can run out while still connecting, where libcurl words it
    // "Connection timeout" or "Timeout was reached" rather than "timed out".
    std::string text = core::net::error_chain_text(r.error());
    // Lower case lets one search match the different wordings. The cast to unsigned char is needed
    // because std::tolower is undefined for negative values other than EOF.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    EXPECT_TRUE(text.find("timed out") != std::string::npos || text.find("timeout") != std::string::npos) << text;
}

}  // namespace
}  // namespace velto::core::service
