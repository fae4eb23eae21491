/*
 * Runs ServerClaimChecker against a fake HTTP service and checks that each scripted reply becomes
 * the right kind of claim answer. The request must carry the recorder's ID, and a malformed ID
 * must be answered without any request.
 */
#include "core/recorder_setup/claim_checker.h"

#include <gtest/gtest.h>

#include "tests/support/fake_http_service.h"

namespace velto::core::recorder_setup {
namespace claim_checker_test {

using test::FakeHttpService;
using test::ScriptedResponse;
using Kind = recorder::ClaimAnswer::Kind;

TEST(ServerClaimCheckerTest, TheServersAnswerReadsAsTheConnectStepsReadIt) {
    FakeHttpService service;
    // The base address ends in a slash here, and the requests must still arrive at exactly
    // kClaimCheckPath.
    ServerClaimChecker checker(*SetupClient::live(service.base_url() + "/", "tok"), "install-0123456789abcdef");
    const std::vector<std::pair<ScriptedResponse, Kind>> cases{
        {ScriptedResponse::json(200, R"({"state":"mine"})"), Kind::Mine},
        {ScriptedResponse::json(200, R"({"state":"new"})"), Kind::New},
        {ScriptedResponse::json(200, R"({"state":"taken"})"), Kind::Taken},
        {ScriptedResponse::json(500, "{}"), Kind::Reason},
    };
    for (const auto& [response, kind] : cases) {
        service.on("POST", std::string(kClaimCheckPath), response);
        EXPECT_EQ(checker.check("A1B2C3D4E5F6").kind, kind) << response.body;
    }
    // The 500 reply from the last case is still scripted, so this check gets it again and reads
    // its reason.
    EXPECT_EQ(checker.check("A1B2C3D4E5F6").reason, "no usable answer");
    const auto asked = service.requests_to("POST", std::string(kClaimCheckPath));
    ASSERT_FALSE(asked.empty());
    EXPECT_NE(asked.back().body.find("A1B2C3D4E5F6"), std::string::npos);
    // An ID out of form asks nothing.
    EXPECT_EQ(checker.check("a b").kind, Kind::Reason);
    // The count is unchanged since before the malformed ID, so the Reason came from the checker
    // itself.
    EXPECT_EQ(service.requests_to("POST", std::string(kClaimCheckPath)).size(), asked.size());
}

}  // namespace claim_checker_test
}  // namespace velto::core::recorder_setup
