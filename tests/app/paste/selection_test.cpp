/*
 * Runs read_selection against a simulated desktop and checks both the result and what is left
 * behind: the clipboard text and its sequence number, the injected keys and the windows still
 * alive. The fixture starts with "world" selected in an editor and with clipboard text that
 * belongs to another window. A test then changes a condition, such as the app in front, the way it
 * answers a copy, or an action hooked to a moment inside the read. The result is a text, nothing,
 * or a skip with its reason.
 */
#include "app/paste/selection.h"

#include <gtest/gtest.h>

#include "paste_rig.h"

namespace velto::app::paste {
namespace {

using platform::kUnicodeTextFormat;
using platform::sim::ClipboardHold;
using platform::sim::CopyBehaviour;
using platform::sim::Failing;
using platform::sim::SimApp;
using platform::sim::SimMoment;

// PasteRig is a base, so it is complete before the two window members call add() on it.
struct Selection : ::testing::Test, PasteRig {
    platform::WindowId editor = add("notepad.exe", "hello world");
    platform::WindowId other = add("mail.exe");

    void SetUp() override {
        // Offsets count from 0 and the end is exclusive: in "hello world" 6 to 11 is "world".
        desktop.select(editor, 6, 11);
        desktop.set_clipboard_text(other, "person's clipboard");
    }
    // Adds an app that answers the copy keys as told and brings it to the front, because a target
    // that is not in front is refused as AppChanged before its copy behaviour matters.
    platform::WindowId app_with(std::string exe, CopyBehaviour copy, std::string text = "one line") {
        SimApp app;
        app.copy = copy;
        const auto w = add(std::move(exe), std::move(text), app);
        desktop.set_foreground(w);
        return w;
    }
};

TEST_F(Selection, ReadsTheSelectedTextAndPutsTheClipboardBack) {
    const auto read = read_selection(context, editor, std::nullopt);
    EXPECT_EQ(read, SelectionRead::of_text("world"));
    EXPECT_EQ(desktop.clipboard_text(), "person's clipboard");
    // Index 0 is Ctrl going down, so the press of C is at index 1; the two releases make four.
    EXPECT_EQ(desktop.injected().size(), 4u);  // Ctrl+C and nothing else
    EXPECT_EQ(desktop.injected()[1], platform::KeyEvent::key(platform::vk::kC, platform::KeyEvent::Direction::Down));
    EXPECT_EQ(desktop.windows_alive(), 0);
}

TEST_F(Selection, RefusesWithoutTouchingTheClipboard) {
    // The sequence number also changes when the same text is written back, so comparing it proves
    // more than comparing the text.
    const auto before = desktop.clipboard_sequence();
    EXPECT_EQ(read_selection(context, std::nullopt, std::nullopt), SelectionRead::skipped(SelectionSkip::AppChanged));
    EXPECT_EQ(read_selection(context, other, std::nullopt), SelectionRead::skipped(SelectionSkip::AppChanged));
    // The editor is otherwise readable; here the third argument alone makes it count as a
    // terminal.
    EXPECT_EQ(read_selection(context, editor, "xterm-helper-textarea"),
              SelectionRead::skipped(SelectionSkip::Terminal));

    // Both apps would copy if asked, so the refusals come from what the app is and not from a
    // failed copy.
    const auto terminal = app_with("WindowsTerminal.exe", CopyBehaviour::CopiesSelection);
    EXPECT_EQ(read_selection(context, terminal, std::nullopt), SelectionRead::skipped(SelectionSkip::Terminal));
    const auto remote = app_with("mstsc.exe", CopyBehaviour::CopiesSelection);
    EXPECT_EQ(read_selection(context, remote, std::nullopt), SelectionRead::skipped(SelectionSkip::Remote));
    EXPECT_TRUE(desktop.injected().empty());
    EXPECT_EQ(desktop.clipboard_sequence(), before);

    // A spreadsheet's live copy in the background is never touched.
    const auto sheet = add("excel.exe");
    // LiveCopy depends on the window that owns the clipboard, here the sheet, although the editor
    // is in front.
    desktop.set_clipboard_text(sheet, "cells");
    desktop.set_foreground(editor);
    EXPECT_EQ(read_selection(context, editor, std::nullopt), SelectionRead::skipped(SelectionSkip::LiveCopy));
    EXPECT_TRUE(desktop.injected().empty());

    // A window change while the keys are read: no key is sent.
    desktop.set_clipboard_text(other, "person's clipboard");
    // The editor is still in front when the read begins, so a check at entry alone would pass. The
    // window has to be checked again after the modifiers are read and before Ctrl+C goes out.
    desktop.on(SimMoment::ModifiersRead, [&] { desktop.set_foreground(other); });
    EXPECT_EQ(read_selection(context, editor, std::nullopt), SelectionRead::skipped(SelectionSkip::AppChanged));
    EXPECT_TRUE(desktop.injected().empty());
}

TEST_F(Selection, CopiesThatAreNoSelection) {
    // Nothing copied: after a second the old clipboard is left as it was.
    const auto silent = app_with("viewer.exe", CopyBehaviour::CopiesNothing);
    const auto before = desktop.clipboard_sequence();
    const auto start = clock.steady_now();
    EXPECT_EQ(read_selection(context, silent, std::nullopt), SelectionRead::nothing());
    EXPECT_GE(elapsed(start), std::chrono::milliseconds(1000));
    // An equal number means the clipboard was not even rewritten with its own text.
    EXPECT_EQ(desktop.clipboard_sequence(), before);

    // A code editor copies the whole line without a selection and says so in its editor data.
    const auto code = app_with("Code.exe", CopyBehaviour::CopiesLine);
    EXPECT_EQ(read_selection(context, code, std::nullopt), SelectionRead::nothing());
    EXPECT_EQ(desktop.clipboard_text(), "person's clipboard");
    // Same app, now with a selection: 0 to 3 of "one line" is "one". The verdict belongs to the
    // single copy, not to the exe.
    desktop.select(code, 0, 3);
    EXPECT_EQ(read_selection(context, code, std::nullopt), SelectionRead::of_text("one"));

    // An IDE's whole-line copy is known by its exe and the single line break.
    const auto ide = app_with("idea64.exe", CopyBehaviour::CopiesLine);
    EXPECT_EQ(read_selection(context, ide, std::nullopt), SelectionRead::nothing());

    // A password manager marks its copy private.
    const auto vault = app_with("vault.exe", CopyBehaviour::CopiesPrivate, "hunter2");
    // All seven characters are selected, so there is text to return and the private marking has to
    // win over it.
    desktop.select(vault, 0, 7);
    EXPECT_EQ(read_selection(context, vault, std::nullopt), SelectionRead::skipped(SelectionSkip::Private));
    EXPECT_EQ(desktop.clipboard_text(), "person's clipboard");
}

TEST_F(Selection, SomethingCopiedMeanwhileStays) {
    // The hook writes after the copied text was read and before the old clipboard would be put
    // back. The read still returns "world", but putting the old text back now would destroy
    // "newer".
    desktop.on(SimMoment::CopyRead, [&] { desktop.set_clipboard_text(other, "newer"); });
    EXPECT_EQ(read_selection(context, editor, std::nullopt), SelectionRead::of_text("world"));
    EXPECT_EQ(desktop.clipboard_text(), "newer");
}

TEST_F(Selection, KeptDictatedTextStaysMarked) {
    // With no target window the paste leaves its text on the clipboard and marks it. Putting that
    // text back after the read gives the clipboard a new sequence number, so the mark has to move
    // to that number or it would no longer match the clipboard.
    ASSERT_EQ(paste_text(context, "dictated", std::nullopt), PasteOutcome::LeftOnClipboard);
    const auto before = mark.get();
    ASSERT_TRUE(before.on_clipboard);
    EXPECT_EQ(read_selection(context, editor, std::nullopt), SelectionRead::of_text("world"));
    EXPECT_EQ(desktop.clipboard_text(), "dictated");
    EXPECT_EQ(mark.get(), (DictatedClipboardMark::State{true, desktop.clipboard_sequence()}));
    EXPECT_NE(mark.get().sequence, before.sequence);
}

TEST_F(Selection, AClipboardThatCannotBeKeptIsNotUsed) {
    // The old contents cannot be saved while the clipboard is held open, so no copy may be
    // triggered that would overwrite them.
    desktop.hold_clipboard_open(ClipboardHold::HeldOpen);
    EXPECT_EQ(read_selection(context, editor, std::nullopt), SelectionRead::nothing());
    EXPECT_TRUE(desktop.injected().empty());
    // Freed first, so that the failing window creation is the sole cause of the second result.
    desktop.hold_clipboard_open(ClipboardHold::Free);
    desktop.fail_window_creation(Failing::Yes);
    EXPECT_EQ(read_selection(context, editor, std::nullopt), SelectionRead::nothing());
}

}  // namespace
}  // namespace velto::app::paste
