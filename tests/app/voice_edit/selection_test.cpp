/*
 * Checks how the text to edit is picked and how a refusal becomes a notice. pick_selection gets
 * the accessibility read and the target window; it uses the read's text when there is some,
 * otherwise copies through the clipboard, and refuses some targets before touching them.
 * selection_outcome then turns the pick into either the text with its source or the notice to
 * show.
 */
#include "app/voice_edit/selection.h"

#include <gtest/gtest.h>

#include "tests/app/paste/paste_rig.h"

namespace velto::app::voice_edit {
namespace {

using platform::FocusedText;
using Kind = SelectionPick::Kind;

class PickSelection : public ::testing::Test {
protected:
    PickSelection() {
        editor = rig.add("notepad.exe", "one two three");
        // Offsets are half open: 4 up to but not including 7 is "two" in "one two three".
        rig.desktop.select(editor, 4, 7);  // "two", for a clipboard copy
        rig.desktop.set_foreground(editor);
    }
    SelectionPick pick(const FocusedText& read) { return pick_selection(rig.context, read, editor); }
    paste::PasteRig rig;
    platform::WindowId editor = 0;
};

TEST_F(PickSelection, TheAccessibilityTextComesFirstAndTheClipboardOnlyWithoutOne) {
    // The text is kept as read, with its outer spaces and line break, so that the replacement can
    // respect them.
    EXPECT_EQ(pick({std::string(" two \n"), std::nullopt, false}),
              (SelectionPick{Kind::Text, " two \n", SelectionSource::Automation}));
    EXPECT_TRUE(rig.desktop.injected().empty()) << "no copy keystroke when the read gave a text";
    // White space only, or no text at all: the clipboard copy is tried.
    EXPECT_EQ(pick({std::string(" \t"), std::nullopt, false}),
              (SelectionPick{Kind::Text, "two", SelectionSource::Clipboard}));
    EXPECT_EQ(pick({}), (SelectionPick{Kind::Text, "two", SelectionSource::Clipboard}));
    // Selects the single space between "one" and "two": a copy that yields white space counts as
    // nothing selected.
    rig.desktop.select(editor, 3, 4);
    EXPECT_EQ(pick({}).kind, Kind::Nothing);
}

TEST_F(PickSelection, RefusalsTouchNothingAndCarryTheirReason) {
    // The password flag wins even though the read carries a text.
    EXPECT_EQ(pick({std::string("secret"), std::nullopt, true}).kind, Kind::SecureField);
    EXPECT_TRUE(rig.desktop.injected().empty()) << "no copy of a password field";
    // The limit is inclusive: 24,000 passes and 24,001 is refused, with the length reported and
    // the text dropped.
    EXPECT_EQ(pick({std::string(24'000, 'a'), std::nullopt, false}).kind, Kind::Text);
    EXPECT_EQ(pick({std::string(24'001, 'a'), std::nullopt, false}),
              (SelectionPick{Kind::TooLong, "", SelectionSource::Automation, {}, 24'001}));
    // The last character is one code point but four UTF-8 bytes or two UTF-16 units. Counted in
    // code points the text would be 24,000 and fit; it is refused, so the length is not counted
    // that way.
    EXPECT_EQ(pick({std::string(23'999, 'a') + "\xF0\x9F\x98\x80", std::nullopt, false}).kind, Kind::TooLong);
    // A terminal's class name from the read stops the copy (Ctrl+C would stop its command).
    EXPECT_EQ(pick({std::nullopt, std::string("xterm-helper-textarea"), false}),
              (SelectionPick{Kind::Skipped, "", SelectionSource::Automation, paste::SelectionSkip::Terminal}));
}

TEST(SelectionOutcome, EachPickHasItsNotice) {
    using N = VoiceEditNotice;
    const std::pair<SelectionPick, N> refusals[] = {
        {{Kind::TooLong, "", {}, {}, 24'001}, N::TooLong},
        {{Kind::SecureField}, N::SecureField},
        {{Kind::Nothing}, N::NothingSelected},
        {{Kind::Skipped, "", {}, paste::SelectionSkip::AppChanged}, N::AppChanged},
        {{Kind::Skipped, "", {}, paste::SelectionSkip::Remote}, N::Remote},
        {{Kind::Skipped, "", {}, paste::SelectionSkip::LiveCopy}, N::LiveCopy},
        {{Kind::Skipped, "", {}, paste::SelectionSkip::Private}, N::Private},
        {{Kind::Skipped, "", {}, paste::SelectionSkip::Terminal}, N::Terminal},
    };
    // A refusal comes back as the error side of the result, never as an empty text.
    for (const auto& [pick, notice] : refusals) EXPECT_EQ(selection_outcome(pick), std::unexpected(notice));
    EXPECT_EQ(selection_outcome({Kind::Text, "ab", SelectionSource::Clipboard}),
              (PickedText{"ab", SelectionSource::Clipboard}));
    EXPECT_EQ(notice_key(N::Terminal), "voiceEdit.terminal");
    EXPECT_EQ(notice_key(N::DidNotHear), "voiceEdit.didNotHear");
}

}  // namespace
}  // namespace velto::app::voice_edit
