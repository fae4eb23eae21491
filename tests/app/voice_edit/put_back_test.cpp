/*
 * Hands put_back a finished rewrite and checks where it ends up. It replaces the selection while
 * the person is still in the same place, stays on the clipboard when they moved on, and goes
 * nowhere after a sign-out. still_in_place, which makes the first of these choices, is also tested
 * alone with plain values.
 */
#include "app/voice_edit/put_back.h"

#include <gtest/gtest.h>

#include "tests/app/voice_edit/voice_edit_rig.h"

namespace velto::app::voice_edit {
namespace {

using core::voice_edit::SelectionSource;

class PutBackTest : public test_support::VoiceEditRig {
protected:
    PutBackTest() {
        desk.desktop.select(editor, 6, 15);  // " call me " with its spaces
    }
    // The focus is captured when this is called, so a test that moves the focus or window must
    // build its edit first.
    PutBack edit(std::string answer, SelectionSource source = SelectionSource::Automation) {
        return {std::move(answer), " call me ", source, test_support::kAnn, editor, desk.desktop.focused_window()};
    }
};

TEST_F(PutBackTest, InPlaceTheAnswerReplacesTheSelectionWithItsOuterSpaces) {
    desk.desktop.set_clipboard_text(0, "the person's own clipboard");
    put_back(flow(), edit("phone me"));
    // The answer has no outer spaces; they come from the selection " call me ". Without them the
    // text would read "pleasephone metomorrow".
    EXPECT_EQ(editor_text(), "please phone me tomorrow");
    EXPECT_EQ(edit_ui.all(), (std::vector<std::string>{"usage voice_edit_used", "notice voiceEdit.done"}));
    EXPECT_EQ(desk.desktop.clipboard_text(), "the person's own clipboard");
}

TEST_F(PutBackTest, WhenThePersonMovedOnTheAnswerStaysOnTheClipboard) {
    struct Case {
        const char* what;
        std::function<void()> move_on;
        SelectionSource source;
    };
    // The first two cases are caught by focus and by selected text. The third uses the clipboard
    // source, so the window in front has to be enough.
    const Case cases[] = {
        {"focus moved", [&] { desk.desktop.focus_control(editor, 2); }, SelectionSource::Automation},
        {"selection changed", [&] { desk.desktop.select(editor, 0, 6); }, SelectionSource::Automation},
        {"another window in front", [&] { desk.desktop.set_foreground(desk.add("calc.exe")); },
         SelectionSource::Clipboard},
    };
    for (const auto& c : cases) {
        const auto before = edit("phone me", c.source);
        c.move_on();
        edit_ui.seen.clear();
        const auto text = desk.desktop.app(editor)->field.text;
        put_back(flow(), before);
        EXPECT_EQ(desk.desktop.app(editor)->field.text, text) << c.what;
        EXPECT_EQ(desk.desktop.clipboard_text(), "phone me") << c.what;
        EXPECT_EQ(edit_ui.all(), std::vector<std::string>{"notice voiceEdit.leftOnClipboard"}) << c.what;
        // The cases share one desktop, so window, focus and selection are all put back; otherwise
        // the next edit would record the moved state as its starting place.
        desk.desktop.set_foreground(editor);
        desk.desktop.focus_control(editor, 1);
        desk.desktop.select(editor, 6, 15);
    }
    EXPECT_NE(log->text().find("voice edit: the selection moved on; the rewrite is left on the clipboard"),
              std::string::npos);
}

TEST(StillInPlace, WindowFocusPasswordAndText) {
    using platform::FocusedText;
    using platform::FocusedWindow;
    const PutBack edit{"b", "a", SelectionSource::Automation, "p", 7, {true, 70}};
    const FocusedWindow same{true, 70};
    // A missing reading, or one without text as in the next check, does not count against the
    // edit; window and focus decide alone.
    EXPECT_TRUE(still_in_place(edit, 7, same, std::nullopt));
    EXPECT_TRUE(still_in_place(edit, 7, same, FocusedText{std::nullopt, std::nullopt, false}));
    EXPECT_TRUE(still_in_place(edit, 7, same, FocusedText{std::string("a"), std::nullopt, false}));
    // A password field refuses even when the text matches.
    EXPECT_FALSE(still_in_place(edit, 7, same, FocusedText{std::string("a"), std::nullopt, true}));
    // The text is compared exactly: "a " is not "a".
    EXPECT_FALSE(still_in_place(edit, 7, same, FocusedText{std::string("a "), std::nullopt, false}));
    EXPECT_FALSE(still_in_place(edit, 0, same, std::nullopt));
    EXPECT_FALSE(still_in_place(edit, 8, same, std::nullopt));
    EXPECT_FALSE(still_in_place(edit, 7, FocusedWindow{}, std::nullopt));
    EXPECT_FALSE(still_in_place(edit, 7, FocusedWindow{true, 71}, std::nullopt));
    auto unknown = edit;
    unknown.focus = {};
    // An unknown focus matches only another unknown one; a known focus on either side alone is a
    // mismatch.
    EXPECT_TRUE(still_in_place(unknown, 7, FocusedWindow{}, std::nullopt));
    EXPECT_FALSE(still_in_place(unknown, 7, same, std::nullopt));
    unknown.target_window.reset();
    // With no target window recorded, no window in front can match.
    EXPECT_FALSE(still_in_place(unknown, 7, FocusedWindow{}, std::nullopt));
}

TEST_F(PutBackTest, AClipboardSelectionIsNotReadAgain) {
    // Read through the clipboard: a changed selection is not seen, only window and focus count.
    const auto before = edit("phone me", SelectionSource::Clipboard);
    desk.desktop.select(editor, 0, 6);
    put_back(flow(), before);
    // The rewrite lands on the new selection, "please". Its own trailing space meets the one
    // before "call", hence the two spaces.
    EXPECT_EQ(editor_text(), " phone me  call me tomorrow");
}

TEST_F(PutBackTest, NothingIsPutAnywhereForAPersonWhoSignedOut) {
    sign_out();
    put_back(flow(), edit("phone me"));
    EXPECT_EQ(editor_text(), "please call me tomorrow");
    // The lone "hidden" also shows that no notice about a rewrite left on the clipboard was given.
    EXPECT_EQ(edit_ui.all(), std::vector<std::string>{"hidden"});
}

TEST_F(PutBackTest, ASignOutDuringTheCopyTakesTheRewriteOffTheClipboard) {
    const auto before = edit("phone me");
    desk.desktop.focus_control(editor, 2);
    // The moved focus sends the rewrite to the clipboard, and the sign-out happens just as the
    // text is offered there. A check made only at the start of put_back would miss it.
    desk.desktop.on(platform::sim::SimMoment::TextOffered, [&] { sign_out(); });
    put_back(flow(), before);
    EXPECT_NE(desk.desktop.clipboard_text(), std::optional<std::string>("phone me"));
    EXPECT_EQ(edit_ui.last(), "hidden");
}

}  // namespace
}  // namespace velto::app::voice_edit
