#include "app/dictation/paste_last_run.h"

#include <gtest/gtest.h>

#include "app/dictation/paste_last_key.h"
#include "app/dictation/take_processing.h"
#include "tests/app/dictation/flow_rig.h"

namespace velto::app::dictation {
namespace {

using dictation::test_support::kAnn;
using dictation::test_support::kBen;

class PasteLastRunTest : public dictation::test_support::FlowRig {
protected:
    void keep(const std::string& person, const std::string& text) {
        state->history->with([&](core::history::History& h) { (void)h.add_if_owner(person, {1, text, 1000}); });
    }
};

TEST_F(PasteLastRunTest, OnlyTheSignedInPersonsNewestTextIsPasted) {
    struct Case {
        const char* name;
        std::string history_of;
        std::string newest;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"another person's history", kBen, "not yours", "error pasteLast.nothing"},
        {"a blank newest item", kAnn, " \n\t", "error pasteLast.nothing"},
        {"the newest text", kAnn, "  spoken text", "done"},
    };
    for (const auto& c : cases) {
        open_history(c.history_of);
        keep(c.history_of, c.newest);
        shared_ui.clear();
        paste_last(flow, ViaKey::No);
        EXPECT_EQ(shared_ui.seen(), std::vector<std::string>{c.shown}) << c.name;
    }
    EXPECT_EQ(field(), "  spoken text");
    EXPECT_EQ(desktop.clipboard_text(), "what the person copied");

    sign_out();
    shared_ui.clear();
    paste_last(flow, ViaKey::No);
    EXPECT_EQ(shared_ui.seen(), std::vector<std::string>{"error error.signInFirst"});
}

TEST_F(PasteLastRunTest, OneRunAtATimeWaitingForTheTakeLock) {
    open_history(kAnn);
    keep(kAnn, "once");
    auto shared = std::shared_ptr<const dictation::TakeFlow>(&flow, [](const dictation::TakeFlow*) {});
    {
        auto guard = dictation::take_guard();
        EXPECT_TRUE(start_paste_last(shared, ViaKey::No));
        EXPECT_FALSE(start_paste_last(shared, ViaKey::No));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(field(), "");
    }
    EXPECT_TRUE(eventually([&] { return field() == "once"; }));
    EXPECT_TRUE(eventually([&] { return start_paste_last(shared, ViaKey::No); }));
    EXPECT_TRUE(eventually([&] { return field() == "onceonce"; }));
}

TEST_F(PasteLastRunTest, TheSlotHoldsThePresetInForce) {
    using core::shortcuts::KeyPreset;
    auto shared = std::shared_ptr<const dictation::TakeFlow>(&flow, [](const dictation::TakeFlow*) {});
    register_paste_last_key(shared, KeyPreset::Off);
    EXPECT_EQ(paste_last_key_state(), PasteLastKeyState::Off);
    stop_paste_last_key();
    EXPECT_EQ(paste_last_key_state(), PasteLastKeyState::Off);
    register_paste_last_key(shared, KeyPreset::CtrlFamily);
    EXPECT_EQ(paste_last_key_state(), PasteLastKeyState::CtrlAltShiftV);
    register_paste_last_key(shared, KeyPreset::Unknown);
    EXPECT_EQ(paste_last_key_state(), PasteLastKeyState::WinAltV);
    stop_paste_last_key();
    EXPECT_EQ(paste_last_key_state(), PasteLastKeyState::None);
}

}  // namespace
}  // namespace velto::app::dictation
