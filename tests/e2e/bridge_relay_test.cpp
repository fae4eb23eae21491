// A local page's service calls through the real velto: relayed with Ann's session (never the
// page's own credentials), a body sent through a pipe, an event stream read piece by piece, and
// the note answered from its sealed offline copy once the service cannot be reached.
#include <gtest/gtest.h>

#include <cstddef>

#include "tests/support/eventually.h"
#include "tests/support/signed_in_run.h"

namespace velto::test::bridge_relay_test {
namespace {

using nlohmann::json;

constexpr const char* kNote = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr const char* kPage = "velto-local";

class BridgeRelayTest : public SignedInRun {
protected:
    // The end of the sign-in opens the web application: the service stands at its address, so
    // velto finds it answering and the bridge is online from the start.
    BridgeRelayTest() : SignedInRun("unused") { home.env["VELTO_WEB_URL"] = service.base_url(); }

    // The page's request through the bridge: the command's answer, or its failure text.
    json request(DevShellClient& shell, const json& req) {
        const auto reply = shell.invoke(kPage, "api_bridge", {{"request", req}});
        if (reply.status == 200) return reply.body["ok"];
        return reply.body.value("error", json("<no answer>"));
    }
};

TEST_F(BridgeRelayTest, APageCallGoesOutWithTheSessionAndComesBackEvenOffline) {
    ChildProcess velto(velto_binary(), {}, home.env);
    DevShellClient shell(velto);
    ready(shell);
    const std::string detail = std::string("/v1/recordings/") + kNote + "/detail";
    const std::string body = std::string(R"({"recording":{"id":")") + kNote + R"(","title":"Budget review"}})";
    service.on("GET", detail, ScriptedResponse::json(200, body));
    service.on("PUT", "/v1/blobs/b1", ScriptedResponse::json(200, R"({"stored":true})"));
    service.on("GET", "/v1/events", ScriptedResponse{200, "data: one\n\n", "text/event-stream"});
    ASSERT_TRUE(shell.open_window(kPage, "http://velto.localhost/notes/1"));

    // A GET: the session's token goes out, the page's authorization and cookie do not.
    const json got = request(
        shell,
        {{"method", "get"},
         {"url", service.base_url() + detail},
         {"headers", json::array({json::array({"Authorization", "Bearer page-token"}), json::array({"Cookie", "c=1"}),
                                  json::array({"Accept", "application/json"})})}});
    ASSERT_TRUE(got.is_object()) << got.dump();
    EXPECT_EQ(got["status"], 200);
    EXPECT_EQ(got["text"], body);
    EXPECT_EQ(got["offline"], false);
    EXPECT_EQ(got["headers"], json::array({json::array({"content-type", "application/json"})}));
    const auto sent = service.requests_to("GET", detail);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("authorization"), "Bearer token-from-the-browser");
    EXPECT_FALSE(sent[0].has_header("cookie"));

    // A body through a pipe: four pieces and the end written before the request names the pipe.
    const auto opened = shell.invoke(kPage, "api_bridge_body", {{"size", 8}});
    ASSERT_EQ(opened.status, 200) << opened.body.dump();
    const std::string pipe = std::to_string(opened.body["ok"].get<std::uint64_t>());
    for (const std::string piece : {"ab", "cd", "ef", "gh", ""})
        EXPECT_EQ(shell.invoke_bytes(kPage, "api_bridge_write", piece, {{"x-velto-pipe", pipe}}).status, 200);
    const json put = request(
        shell, {{"method", "PUT"}, {"url", service.base_url() + "/v1/blobs/b1"}, {"bodyPipe", std::stoull(pipe)}});
    ASSERT_TRUE(put.is_object()) << put.dump();
    EXPECT_EQ(put["status"], 200);
    ASSERT_EQ(service.requests_to("PUT", "/v1/blobs/b1").size(), 1u);
    EXPECT_EQ(service.requests_to("PUT", "/v1/blobs/b1")[0].body, "abcdefgh");

    // An event stream comes as a stream the page reads to its empty end.
    const json events = request(shell, {{"method", "GET"},
                                        {"url", service.base_url() + "/v1/events"},
                                        {"headers", json::array({json::array({"accept", "text/event-stream"})})}});
    ASSERT_TRUE(events.is_object()) << events.dump();
    ASSERT_TRUE(events["stream"].is_number()) << events.dump();
    std::string streamed;
    for (int i = 0; i < 10; ++i) {
        const auto piece = shell.invoke(kPage, "api_bridge_read", {{"id", events["stream"]}});
        ASSERT_EQ(piece.status, 200) << piece.body.dump();
        ASSERT_TRUE(piece.bytes) << "a piece comes as raw bytes: " << piece.body.dump();
        if (piece.bytes->empty()) break;
        streamed += *piece.bytes;
    }
    EXPECT_EQ(streamed, "data: one\n\n");

    // A segment a server in front of the service could read as "..": refused before anything goes
    // out, with the reason in the log and never the address. (velto's own rounds may reach the
    // service meanwhile.)
    const auto sent_before = service.requests().size();
    for (const std::string tail : {"/v1/..;/dev/x", "/v1/%252e%252e/dev/x", "/v1/..%20/dev/x"})
        EXPECT_EQ(request(shell, {{"method", "GET"}, {"url", service.base_url() + tail}}), "refused") << tail;
    const auto reached = service.requests();
    for (auto r = reached.begin() + static_cast<std::ptrdiff_t>(sent_before); r != reached.end(); ++r)
        EXPECT_EQ(r->target.find("dev"), std::string::npos) << r->target;
    EXPECT_TRUE(eventually([&] { return log_has("bridge: GET refused: a ';' parameter in a segment"); })) << log();
    EXPECT_TRUE(log_has("bridge: GET refused: a percent sign left after decoding a segment"));
    EXPECT_FALSE(log_has("/dev/x"));

    // Another origin, and a window whose page may not use the bridge, are refused.
    EXPECT_EQ(request(shell, {{"method", "GET"}, {"url", "https://elsewhere.test/v1/me"}}), "refused");
    EXPECT_NE(
        shell.invoke("home", "api_bridge", {{"request", {{"method", "GET"}, {"url", service.base_url() + detail}}}})
            .status,
        200);

    // The service goes away: the note still opens from its offline copy.
    service.stop();
    const json offline = request(shell, {{"method", "GET"}, {"url", service.base_url() + detail}});
    ASSERT_TRUE(offline.is_object()) << offline.dump();
    EXPECT_EQ(offline["status"], 200);
    EXPECT_EQ(offline["text"], body);
    EXPECT_EQ(offline["offline"], true);
    EXPECT_EQ(request(shell, {{"method", "POST"}, {"url", service.base_url() + "/v1/things"}}), "offline");

    EXPECT_EQ(shell.control("POST", "/shell/tray/menu/quit").status, 200);
    EXPECT_EQ(velto.wait(), 0);
}

}  // namespace
}  // namespace velto::test::bridge_relay_test
