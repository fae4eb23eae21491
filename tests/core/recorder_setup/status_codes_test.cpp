#include "core/recorder_setup/status_codes.h"

#include <gtest/gtest.h>

#include "core/recorder/setup_texts.h"

namespace velto::core::recorder_setup {
namespace status_codes_test {

using O = LinkOutcome;
SetupEnd stopped(std::string text) { return {SetupEnd::Kind::Stopped, std::move(text)}; }
ConnectEnd stopped_connect(std::string text) { return {ConnectEnd::Kind::Stopped, std::move(text)}; }

// Every sentence a set-up run can stop with, and the code it must keep: a changed sentence fails here.
TEST(StatusCodesTest, EverySetUpSentenceKeepsItsCode) {
    struct Case {
        std::uint8_t code, detail;
        O outcome;
    };
    const std::vector<Case> cases{
        {0, 0, O::CouldNotConnect},  {1, 0, O::KeyRefused},       {2, 0, O::NeedsHelp},
        {3, 0, O::SetUpOnPhone},     {4, 0, O::KeysUnreadable},   {5, 0, O::Handover},
        {6, 0, O::NeedsHelp},        {7, 0, O::NeedsHelp},        {8, 0, O::Unreachable},
        {9, 0, O::Handover},         {10, 0, O::Handover},        {11, 0, O::OtherAccount},
        {12, 3, O::Unreachable},     {12, 6, O::Unreachable},     {13, 0, O::Unreachable},
        {13, 1, O::SetUpOnPhone},    {13, 2, O::CouldNotConnect}, {13, 3, O::Unreachable},
        {14, 0, O::CouldNotConnect}, {15, 0, O::CouldNotConnect}, {16, 0, O::CouldNotConnect},
        {18, 0, O::Unreachable},     {19, 0, O::CouldNotConnect}, {20, 0, O::Handover},
        {17, 0, O::SetUpOnPhone},    {17, 1, O::SignedOut},       {17, 2, O::SignedOut},
        {17, 3, O::SetUpOnPhone},    {17, 4, O::CouldNotConnect}, {17, 5, O::NeedsHelp},
        {17, 6, O::KeyRefused},      {17, 7, O::KeysUnreadable},  {17, 8, O::TwoKeys},
        {17, 9, O::OtherAccountKey}, {17, 10, O::Unreachable},    {17, 11, O::OtherAccount},
        {17, 12, O::NeedsHelp},
    };
    for (const auto& c : cases) {
        const std::string text = recorder::setup_failure_text({c.code, c.detail});
        EXPECT_EQ(code_word(setup_refusal_reason(stopped(text))), code_word(c.outcome))
            << int(c.code) << "/" << int(c.detail) << ": " << text;
    }
    EXPECT_TRUE(is_fresh_pairing_setup_notice(stopped(recorder::setup_failure_text({16, 0}))));
}

TEST(StatusCodesTest, TheSetUpTableIsWalkedFromTheTopAndMatchesExactly) {
    const std::string taken = "the claim-check says \"taken\"";
    const std::vector<std::pair<SetupEnd, O>> cases{
        {stopped(""), O::CouldNotConnect},
        {stopped("nobody is signed in and " + taken), O::SignedOut},
        {stopped("no live setup reservation (Refused)"), O::SetUpOnPhone},
        {stopped("no live setup reservation (Expired)"), O::CouldNotConnect},
        {stopped("no live setup reservation (Refused) (Expired)"), O::SetUpOnPhone},
        {stopped("Bluetooth is off. Nothing was made or sent."), O::Bluetooth},
        {stopped("Bluetooth is off. Nothing was made or sent. "), O::CouldNotConnect},
        {stopped("the claim-check says mine"), O::CouldNotConnect},
        {{SetupEnd::Kind::Done, ""}, O::Card},
        {{SetupEnd::Kind::TestFailed, "anything"}, O::NeedsHelp},
    };
    for (const auto& [end, outcome] : cases) EXPECT_EQ(setup_refusal_reason(end), outcome) << end.text;
    EXPECT_FALSE(
        is_fresh_pairing_setup_notice({SetupEnd::Kind::Done, "the key is not sent on this link. Press Set up again"}));
    EXPECT_FALSE(is_fresh_pairing_setup_notice(
        {SetupEnd::Kind::TestFailed, "the key is not sent on this link. Press Set up again"}));
}

TEST(StatusCodesTest, ConnectEndsAndTheReconnectsVerdict) {
    using K = ReconnectVerdict::Kind;
    EXPECT_EQ(connect_refusal_reason(stopped_connect("already connected: disconnect first")), O::Connected);
    EXPECT_EQ(connect_refusal_reason(stopped_connect("Already connected")), O::CouldNotConnect);
    EXPECT_EQ(connect_refusal_reason(stopped_connect("")), O::CouldNotConnect);
    EXPECT_EQ(connect_refusal_reason(stopped_connect("Bluetooth is off. Nothing was sent.")), O::Bluetooth);
    EXPECT_EQ(connect_refusal_reason({ConnectEnd::Kind::NoText, ""}), O::NeedsHelp);
    EXPECT_EQ(connect_refusal_reason({ConnectEnd::Kind::Connected, ""}), O::Connected);

    const std::vector<std::tuple<ConnectEnd, bool, ReconnectVerdict>> verdicts{
        {stopped_connect("another step is still running"), false, {K::TrySoon, {}}},
        {stopped_connect("the link dropped"), false, {K::TryLater, {}}},
        {stopped_connect("the link dropped"), true, {K::Stop, "keyLineMayHaveGone"}},
        {stopped_connect("the packet size is below the key line"), true, {K::TryLater, {}}},
        {stopped_connect("Windows paired with the velto. Press Connect again (the pairing is kept)."),
         true,
         {K::TryLater, {}}},
        {stopped_connect("the velto refused the key"), false, {K::Stop, "keyRefused"}},
        {stopped_connect("no test server is set"), false, {K::TryLater, {}}},
        {stopped_connect("Bluetooth is off. Nothing was sent."), false, {K::TrySoon, {}}},
        {{ConnectEnd::Kind::Connected, ""}, false, {K::Connected, {}}},
    };
    for (const auto& [end, began, verdict] : verdicts) EXPECT_EQ(link_status_code(end, began), verdict) << end.text;
    EXPECT_TRUE(is_fresh_pairing_connect_notice(
        stopped_connect("Windows paired with the velto. Press Connect again (the pairing is kept).")));
}

}  // namespace status_codes_test
}  // namespace velto::core::recorder_setup
