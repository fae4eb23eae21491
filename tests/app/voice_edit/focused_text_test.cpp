/*
 * Checks what read_focused_text reports for the field in front, first over simulated apps on a
 * desktop and then over a provider that sleeps before it answers. Together the tests fix three
 * things: how a missing text differs from an empty one, how much of a long selection is read, and
 * that a slow provider cannot hold the caller past the time limit.
 */
#include "app/voice_edit/focused_text.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/sim/desktop.h"
#include "tests/app/paste/paste_rig.h"

namespace velto::app::voice_edit {
namespace {

using platform::FocusedText;

// A provider that answers only after a while.
struct SlowAutomation final : platform::UiAutomation {
    std::chrono::milliseconds delay;
    explicit SlowAutomation(std::chrono::milliseconds d) : delay(d) {}
    FocusedText read_focused_text() override {
        std::this_thread::sleep_for(delay);
        return {std::string("late"), std::string("Edit"), false};
    }
    platform::FocusedWindow focused_window() override { return {}; }
};

TEST(FocusedText, TheFocusedFieldAsTheProviderReportsIt) {
    paste::PasteRig rig;
    platform::sim::SimApp box;
    box.password_field = true;
    const auto password = rig.add("keepass.exe", "secret", box);
    rig.desktop.select(password, 0, 6);
    platform::sim::SimApp canvas;
    canvas.offers_text = false;
    canvas.field_class = "Canvas";
    const auto paint = rig.add("paint.exe", "", canvas);
    const auto editor = rig.add("notepad.exe", "ab cd");

    rig.desktop.set_foreground(password);
    // All six characters are selected, yet neither the text nor the field's class comes back, only
    // the password flag.
    EXPECT_EQ(read_focused_text(rig.desktop), (FocusedText{std::nullopt, std::nullopt, true}));
    rig.desktop.set_foreground(paint);
    EXPECT_EQ(read_focused_text(rig.desktop), (FocusedText{std::nullopt, std::string("Canvas"), false}));
    rig.desktop.set_foreground(editor);
    // Nothing is selected here, which gives an empty string; the canvas above offers no text at
    // all and gives nullopt.
    EXPECT_EQ(read_focused_text(rig.desktop), (FocusedText{std::string(), std::string("Edit"), false}));
    rig.desktop.select(editor, 3, 5);
    EXPECT_EQ(read_focused_text(rig.desktop).selected_text, "cd");
}

TEST(FocusedText, AVeryLongSelectionIsReadOneUnitPastTheLimit) {
    paste::PasteRig rig;
    const auto editor = rig.add("notepad.exe", std::string(30'000, 'x'));
    rig.desktop.select(editor, 0, 30'000);
    rig.desktop.set_foreground(editor);
    // The limit is 24,000 units. The one unit more lets a caller tell a selection that is too long
    // from one that fits exactly.
    EXPECT_EQ(read_focused_text(rig.desktop).selected_text->size(), 24'001u);
}

TEST(FocusedText, AProviderThatHangsGivesTheEmptyResultInTime) {
    SlowAutomation slow(std::chrono::milliseconds(600));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(read_focused_text(slow, std::chrono::milliseconds(50)), FocusedText{});
    // The provider needs 600 ms, so returning in under 500 ms shows that the read gave up at its
    // own 50 ms limit.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    SlowAutomation quick(std::chrono::milliseconds(0));
    EXPECT_EQ(read_focused_text(quick).selected_text, "late");
    // Let the late answer of the hanging read arrive before its provider goes away.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
}

}  // namespace
}  // namespace velto::app::voice_edit
