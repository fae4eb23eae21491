/*
 * Checks the rewrite request sent to the ask service and how its replies are turned into an answer
 * or an error. A fake HTTP server plays scripted replies and records the requests; an ApiClient is
 * pointed at it and ask_rewrite is called with a token, a text and an instruction. The network
 * block state is global to the process, so the fixture resets it around each test.
 */
#include "core/transform/ask_rewrite.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/service/error.h"
#include "tests/support/fake_http_service.h"

namespace velto::core::transform {
namespace {

using core::service::ApiClient;
using core::service::ApiError;
using test::FakeHttpService;
using test::ScriptedResponse;

class AskRewrite : public ::testing::Test {
protected:
    // Reset before as well as after, so a value left by another test cannot leak in and none leaks
    // out.
    void SetUp() override { core::service::set_network_block_state(0); }
    void TearDown() override { core::service::set_network_block_state(0); }
    FakeHttpService service;
};

TEST_F(AskRewrite, TheTextGoesOnlyAsTheAttachmentAndTheInstructionOnlyInThePrompt) {
    service.on("POST", "/api/v1/ask", ScriptedResponse::json(200, R"({"answer":"Dear Sir,","sources":[]})"));
    // The doubled slash at the end of the base address must be dropped, as the scripted route is
    // /api/v1/ask.
    const auto client = ApiClient::make(service.base_url() + "/api//");
    const auto answer = ask_rewrite(client, "tok-1", "hey you", "Make it formal.");
    EXPECT_EQ(answer, "Dear Sir,");
    const auto requests = service.requests_to("POST", "/api/v1/ask");
    // Stops the test here if nothing was sent, because the lines below index the first request.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("authorization"), "Bearer tok-1");
    EXPECT_EQ(requests[0].header("content-type"), "application/json");
    const auto body = nlohmann::json::parse(requests[0].body);
    EXPECT_EQ(body["prompt"], ask_prompt("Make it formal."));
    // The selected text must stay out of the prompt, so that wording inside it is handed over as
    // material and not mixed with the instruction.
    EXPECT_EQ(body["prompt"].get<std::string>().find("hey you"), std::string::npos);
    EXPECT_TRUE(
        ask_prompt("Do X.").starts_with("Rewrite the text in the attached file selection.txt. Do exactly "
                                        "this: Do X.\nUse only that text;"));
    EXPECT_EQ(body["attachments"], nlohmann::json::parse(R"([{"name":"selection.txt","text":"hey you"}])"));
    EXPECT_EQ(body["timeRange"], "yesterday");
    EXPECT_EQ(body["tier"], "auto");
    EXPECT_EQ(body["sourceMarkers"], true);
    // Members are written sorted by name, which puts "attachments" first and keeps the body the
    // same for the same input.
    EXPECT_TRUE(requests[0].body.starts_with(R"({"attachments":)"));
}

TEST_F(AskRewrite, RepliesThatAreNotAnAnswerBecomeServiceErrors) {
    const auto client = ApiClient::make(service.base_url());
    const auto no_text = TransformError::from_cloud(ApiError::decode("the ask answer had no text"));
    // Valid JSON without a string answer and JSON with trailing characters give the same decode
    // error. For a refused status the error code in the body is carried along, as with 403, while
    // 500 with an empty object gives the bare status.
    const std::pair<ScriptedResponse, TransformError> cases[] = {
        {ScriptedResponse::json(200, "{}"), no_text},
        {ScriptedResponse::json(200, R"({"answer":"x"} trailing)"), no_text},
        {ScriptedResponse::json(200, R"({"answer":5})"), no_text},
        {ScriptedResponse::json(401, "{}"), TransformError::from_cloud(ApiError::unauthorized())},
        {ScriptedResponse::json(403, R"({"error":"account_homed_elsewhere"})"),
         TransformError::from_cloud(ApiError::http_status(403, "account_homed_elsewhere"))},
        {ScriptedResponse::json(500, "{}"), TransformError::from_cloud(ApiError::http_status(500))},
    };
    for (const auto& [reply, error] : cases) {
        // Setting the route again replaces the reply of the previous round, so one server and one
        // client serve all cases.
        service.on("POST", "/v1/ask", reply);
        EXPECT_EQ(ask_rewrite(client, "t", "text", "do"), std::unexpected(error)) << reply.body;
    }
}

TEST_F(AskRewrite, AQuotaRefusalIsTheServiceErrorAndAnAnswerClearsTheBlockState) {
    service.on("POST", "/v1/ask", ScriptedResponse::json(429, R"({"error":"usage_quota_exceeded"})"));
    // A nonzero value stands for a block that was recorded earlier.
    core::service::set_network_block_state(3);
    const auto answer = ask_rewrite(ApiClient::make(service.base_url()), "t", "text", "do");
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().kind, TransformError::Kind::Cloud);
    // The service's code in the 429 reply is recognised as its own kind, so callers can tell a
    // used-up quota from other failures.
    EXPECT_EQ(answer.error().cloud.kind, ApiError::Kind::QuotaExceeded);
    // Set again because the refused call may have changed the state. The zero at the end can then
    // only come from the successful answer.
    core::service::set_network_block_state(3);
    service.on("POST", "/v1/ask", ScriptedResponse::json(200, R"({"answer":"ok"})"));
    EXPECT_EQ(ask_rewrite(ApiClient::make(service.base_url()), "t", "text", "do"), "ok");
    EXPECT_EQ(core::service::network_block_state(), 0);
}

}  // namespace
}  // namespace velto::core::transform
