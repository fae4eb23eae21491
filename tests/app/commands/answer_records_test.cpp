#include "app/commands/answer_records.h"

#include <gtest/gtest.h>

namespace velto::app::commands {
namespace {

using namespace std::chrono_literals;

TEST(AnswerRecords, CodeAnswerWritesAllFourKeys) {
    EXPECT_EQ(code_answer_json({}), R"({"done":false,"destination":null,"error":null,"waitSeconds":null})");
    EXPECT_EQ(code_answer_json({false, "a***@b.c", std::nullopt, 30}),
              R"({"done":false,"destination":"a***@b.c","error":null,"waitSeconds":30})");
    EXPECT_EQ(code_answer_json({false, std::nullopt, "emailCode.wrong", std::nullopt}),
              R"({"done":false,"destination":null,"error":"emailCode.wrong","waitSeconds":null})");
}

TEST(AnswerRecords, GiveAnswerAndHandoverView) {
    EXPECT_EQ(give_answer_json({"confirm", "Q7XZ", std::nullopt}),
              R"({"step":"confirm","linkEnd":"Q7XZ","digits":null})");
    EXPECT_EQ(give_answer_json({"signedOut", std::nullopt, std::nullopt}),
              R"({"step":"signedOut","linkEnd":null,"digits":null})");

    HandoverView h{"code", "ABC-123", std::vector<std::string>{"101", "010", "101"}, false, std::nullopt};
    EXPECT_EQ(handover_view_json(h), R"({"step":"code","code":"ABC-123","qr":["101","010","101"],"view":null})");
    h.codeDidNotMatch = true;
    EXPECT_EQ(handover_view_json(h),
              R"({"step":"code","code":"ABC-123","qr":["101","010","101"],"codeDidNotMatch":true,"view":null})");
    HandoverView end{"end", std::nullopt, std::nullopt, false,
                     velto_connect::FlowView{"linked", {}, false, "AA", "n", {}, {}, {}, {}}};
    EXPECT_TRUE(
        handover_view_json(end).starts_with(R"({"step":"end","code":null,"qr":null,"view":{"screen":"linked",)"));
}

TEST(AnswerRecords, CardPhaseFollowsTheReconnection) {
    const auto now = std::chrono::steady_clock::time_point(1000s);
    struct Case {
        bool linked;
        ReconnectState r;
        std::string phase;
    };
    const Case cases[] = {
        {true, {}, "connected"},
        {false, {}, "notConnected"},
        {false, {"A1", true, std::nullopt}, "reconnecting"},
        {false, {"A1", false, now - 29s}, "reconnecting"},
        {false, {"A1", false, now - 30s}, "notConnected"},
        {false, {"A1", true, now - 300s}, "reconnecting"},
        {false, {"A1", false, now + 5s}, "reconnecting"},
        {false, {"B2", true, now}, "notConnected"},
        {false, {"A1", false, std::nullopt}, "notConnected"},
    };
    for (const auto& c : cases) EXPECT_EQ(card_phase("A1", c.linked ? Linked::Yes : Linked::No, c.r, now), c.phase);
    EXPECT_EQ(card_colour(std::nullopt), "lightblue");
    EXPECT_EQ(card_colour("gold"), "lightblue");
    EXPECT_EQ(card_colour("silver"), "silver");
}

}  // namespace
}  // namespace velto::app::commands
