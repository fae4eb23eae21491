// The connect flow's records as the Your velto page receives them: key order, null members, the
// screen of every outcome code, the three builders, and the slots between commands.
#include "app/velto_connect/views.h"

#include <gtest/gtest.h>

#include "app/velto_connect/page_guard.h"
#include "app/velto_connect/slots.h"

namespace velto::app::velto_connect::views_test {
namespace {

using S = LinkStatus;

TEST(FlowViews, EveryOutcomeShowsItsScreenFailureAndTryAgain) {
    struct Case {
        S status;
        std::string_view screen;
        std::optional<std::string_view> failure;
        bool try_again;
    };
    const std::vector<Case> cases = {
        {S::SignedOut, "failed", "signedOut", false},
        {S::Unreachable, "failed", "unreachable", true},
        {S::CouldNotConnect, "failed", "couldNotConnect", true},
        {S::NeedsHelp, "failed", "needsHelp", false},
        {S::OtherAccountKey, "failed", "otherAccountKey", false},
        {S::TwoKeys, "failed", "twoKeys", false},
        {S::KeysUnreadable, "failed", "keysUnreadable", false},
        {S::KeyRefused, "failed", "keyRefused", false},
        {S::HoldButton, "failed", "holdButton", true},
        {S::KeyReplaced, "failed", "keyReplaced", false},
        {S::StalePairing, "failed", "stalePairing", true},
        {S::Connected, "connected", std::nullopt, false},
        {S::Card, "card", std::nullopt, false},
        {S::Bluetooth, "bluetooth", std::nullopt, false},
        {S::OtherAccount, "otherAccount", std::nullopt, false},
        {S::SetUpOnPhone, "setUpOnPhone", std::nullopt, false},
        {S::Handover, "handover", std::nullopt, false},
        {S::Failed, "failed", std::nullopt, false},
    };
    ASSERT_EQ(cases.size(), 18u);
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.status));
        EXPECT_EQ(screen_of(c.status), (ScreenOf{c.screen, c.failure, c.try_again}));
    }
}

TEST(FlowViews, AFailedViewWritesEveryKeyInOrderWithNullsAndEmptyCards) {
    const auto view = flow::failure_screen(S::CouldNotConnect, "a1b2c3d4e5f6", "Desk velto", {});
    EXPECT_EQ(view_json(view).dump(),
              R"({"screen":"failed","failure":"couldNotConnect","tryAgain":true,"address":"a1b2c3d4e5f6",)"
              R"("name":"Desk velto","bluetoothName":null,"confirm":null,"refusal":null,"cards":[]})");
    EXPECT_EQ(view_json(flow::failure_screen(S::Connected, "A", "n", {})).dump(),
              R"({"screen":"connected","failure":null,"tryAgain":false,"address":"A","name":"n",)"
              R"("bluetoothName":null,"confirm":null,"refusal":null,"cards":[]})");
}

TEST(FlowViews, AStalePairingNamesTheRecorderAsTheLastScanSawIt) {
    set_scan_results({{"A1B2C3D4E5F6", "VELTO_C3D4E5F6A1", -60, 0}});
    EXPECT_EQ(flow::failure_screen(S::StalePairing, "a1b2c3d4e5f6", "n", {}).bluetooth_name, "VELTO_C3D4E5F6A1");
    EXPECT_EQ(flow::failure_screen(S::StalePairing, "0A1B2C3D4E5F", "n", {}).bluetooth_name, std::nullopt);
    // Only a stale pairing looks at the scan.
    EXPECT_EQ(flow::failure_screen(S::KeyReplaced, "A1B2C3D4E5F6", "n", {}).bluetooth_name, std::nullopt);
    set_scan_results({});
}

TEST(FlowViews, TheConfirmKindPrefersUseHereThenTakeover) {
    struct Case {
        bool takeover, use_here;
        std::string_view kind;
        bool takeover_out;
    };
    for (const auto& c : std::vector<Case>{{false, false, "setUp", false},
                                           {true, false, "takeover", true},
                                           {true, true, "useHere", false},
                                           {false, true, "useHere", false}}) {
        const auto view = flow::confirm_screen({"A1B2C3D4E5F6", "D4E5F6", c.takeover, c.use_here}, "n", {});
        ASSERT_TRUE(view.confirm);
        EXPECT_EQ(view.confirm->kind, c.kind);
        EXPECT_EQ(view.confirm->takeover, c.takeover_out);
    }
    const RecorderCard card{"A1B2C3D4E5F6", "Desk", true, "connected", false, "navy"};
    const auto view = flow::confirm_screen({"A1B2C3D4E5F6", "D4E5F6", true, false}, "Desk", {card});
    EXPECT_EQ(view_json(view).dump(),
              R"({"screen":"confirm","failure":null,"tryAgain":false,"address":"A1B2C3D4E5F6","name":"Desk",)"
              R"("bluetoothName":null,"confirm":{"word":"D4E5F6","takeover":true,"kind":"takeover"},"refusal":null,)"
              R"("cards":[{"mac12":"A1B2C3D4E5F6","name":"Desk","connected":true,"phase":"connected",)"
              R"("replaced":false,"colour":"navy"}]})");
}

TEST(FlowViews, ARefusedViewAndTheConnectStateKeepTheirOrder) {
    EXPECT_EQ(view_json(flow::refused_screen("not now", "A", "n", {})).dump(),
              R"({"screen":"refused","failure":null,"tryAgain":false,"address":"A","name":"n",)"
              R"("bluetoothName":null,"confirm":null,"refusal":"not now","cards":[]})");
    ConnectState live{.server = "live", .live_as = "ann@velto.test"};
    EXPECT_EQ(state_json(live).dump(),
              R"({"on":true,"server":"live","refusal":null,"liveAs":"ann@velto.test","cards":[]})");
    ConnectState refused{.server = "refused", .refusal = "nobody is signed in"};
    EXPECT_EQ(state_json(refused).dump(),
              R"({"on":true,"server":"refused","refusal":"nobody is signed in","liveAs":null,"cards":[]})");
}

class FlowSlots : public ::testing::Test {
protected:
    ~FlowSlots() override { flow::detail::reset_slots(); }
};

TEST_F(FlowSlots, TheDigitsTriesCountThreeAfterEachReset) {
    flow::reset_digits_tries();
    std::vector<bool> answers;
    for (int i = 0; i < 5; ++i) answers.push_back(flow::count_digits_try());
    EXPECT_EQ(answers, (std::vector<bool>{true, true, true, false, false}));
    flow::reset_digits_tries();
    EXPECT_TRUE(flow::count_digits_try());
}

TEST_F(FlowSlots, TheMarkIgnoresCaseAndTheHandOverNextNoteDoesNot) {
    EXPECT_FALSE(flow::is_marked_recorder("p", "A1B2C3D4E5F6"));
    flow::mark_recorder("p", "A1B2C3D4E5F6");
    EXPECT_TRUE(flow::is_marked_recorder("p", "a1b2c3d4e5f6"));
    EXPECT_FALSE(flow::is_marked_recorder("q", "A1B2C3D4E5F6"));

    flow::note_handover_next("p", "A1B2C3D4E5F6");
    EXPECT_FALSE(flow::take_handover_next("p", "a1b2c3d4e5f6"));
    // The wrong case still emptied it.
    EXPECT_FALSE(flow::take_handover_next("p", "A1B2C3D4E5F6"));
    flow::note_handover_next("p", "A1B2C3D4E5F6");
    EXPECT_TRUE(flow::take_handover_next("p", "A1B2C3D4E5F6"));
}

TEST_F(FlowSlots, TheApplicationHandleIsSetOnceAndNeverReplaced) {
    EXPECT_EQ(flow::application(), nullptr);
    EXPECT_FALSE(flow::set_application(nullptr));
}

}  // namespace
}  // namespace velto::app::velto_connect::views_test
