#include "app/paste/paste.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "paste_rig.h"

namespace velto::app::paste {
namespace {

using platform::KeyEvent;
using platform::kUnicodeTextFormat;
using platform::sim::ClipboardHold;
using platform::sim::ClipboardTool;
using platform::sim::Failing;
using platform::sim::InjectedInput;
using platform::sim::SimApp;
using platform::sim::SimFormat;
using platform::sim::SimMoment;
using D = KeyEvent::Direction;

struct Paste : ::testing::Test, PasteRig {
    platform::WindowId editor = add("notepad.exe", "Hello ");
    platform::WindowId other = add("mail.exe", "draft");

    // The person's clipboard: a text, a registered format and a private one.
    std::vector<SimFormat> persons_clipboard() {
        return {{kUnicodeTextFormat, platform::clipboard_text_bytes("kept text")},
                {desktop.register_format("HTML Format"), std::string("<b>kept</b>")},
                {600, std::string("private")}};
    }
};

TEST_F(Paste, PastesIntoTheFocusedFieldAndPutsEveryFormatBack) {
    desktop.set_clipboard(other, persons_clipboard());
    desktop.hold_key(platform::vk::kLCtrl);  // the dictation shortcut is still held
    desktop.hold_key(platform::vk::kLWin);

    const auto result = paste_text(context, "world", editor);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, PasteOutcome::Pasted);
    EXPECT_EQ(field(editor), "Hello world");
    EXPECT_EQ(field(other), "draft");
    EXPECT_EQ(desktop.injected(),
              (std::vector<KeyEvent>{
                  KeyEvent::key(0xE8, D::Down), KeyEvent::key(0xE8, D::Up), KeyEvent::key(platform::vk::kLWin, D::Up),
                  KeyEvent::key(platform::vk::kLCtrl, D::Down), KeyEvent::key(platform::vk::kV, D::Down),
                  KeyEvent::key(platform::vk::kV, D::Up), KeyEvent::key(platform::vk::kLCtrl, D::Up)}));
    // Written back without the private-range format, which is never read.
    auto expected = persons_clipboard();
    expected.pop_back();
    EXPECT_EQ(desktop.clipboard(), expected);
    EXPECT_EQ(mark.get(), (DictatedClipboardMark::State{false, desktop.clipboard_sequence()}));
    EXPECT_EQ(desktop.windows_alive(), 0);
}

TEST_F(Paste, DictatedTextThatWasKeptStaysMarkedAfterTheWriteBack) {
    ASSERT_EQ(paste_text(context, "one", std::nullopt), PasteOutcome::LeftOnClipboard);
    const auto first = mark.get();
    EXPECT_TRUE(first.on_clipboard);
    EXPECT_EQ(desktop.clipboard_text(), "one");

    ASSERT_EQ(paste_text(context, " two", editor), PasteOutcome::Pasted);
    EXPECT_EQ(field(editor), "Hello  two");
    EXPECT_EQ(desktop.clipboard_text(), "one");
    const auto second = mark.get();
    EXPECT_TRUE(second.on_clipboard);
    EXPECT_NE(second.sequence, first.sequence);
    EXPECT_EQ(second.sequence, desktop.clipboard_sequence());
}

TEST_F(Paste, WithoutTargetOrAfterAWindowChangeTheTextIsOnlyLeftOnTheClipboard) {
    desktop.set_clipboard(other, persons_clipboard());
    EXPECT_EQ(paste_text(context, "no target", std::nullopt), PasteOutcome::LeftOnClipboard);
    EXPECT_TRUE(desktop.injected().empty());
    EXPECT_EQ(desktop.clipboard_text(), "no target");
    EXPECT_TRUE(mark.get().on_clipboard);

    // The person moves to another window while the take finishes: nothing goes there.
    desktop.on(SimMoment::TextOffered, [&] { desktop.set_foreground(other); });
    EXPECT_EQ(paste_text(context, "moved", editor), PasteOutcome::LeftOnClipboard);
    EXPECT_TRUE(desktop.injected().empty());
    EXPECT_EQ(field(editor), "Hello ");
    EXPECT_EQ(field(other), "draft");
    EXPECT_EQ(desktop.clipboard_text(), "moved");
    EXPECT_EQ(mark.get(), (DictatedClipboardMark::State{true, desktop.clipboard_sequence()}));
}

TEST_F(Paste, RefusedKeystrokesLeaveTheText) {
    desktop.accept_input(InjectedInput::Refused);
    EXPECT_EQ(paste_text(context, "refused", editor), PasteOutcome::LeftOnClipboard);
    EXPECT_EQ(desktop.clipboard_text(), "refused");
    EXPECT_TRUE(mark.get().on_clipboard);
}

TEST_F(Paste, WaitsForSlowApplicationsAndGivesUpOnOnesThatNeverAsk) {
    SimApp slow;
    slow.paste_delay = std::chrono::milliseconds(2000);
    const auto slow_app = add("slow.exe", "", slow);
    desktop.set_foreground(slow_app);
    auto start = clock.steady_now();
    EXPECT_EQ(paste_text(context, "late", slow_app), PasteOutcome::Pasted);
    EXPECT_EQ(field(slow_app), "late");
    EXPECT_GE(elapsed(start), std::chrono::milliseconds(2150));
    EXPECT_LT(elapsed(start), std::chrono::milliseconds(2300));

    SimApp deaf;
    deaf.paste = platform::sim::PasteBehaviour::Refuses;
    const auto deaf_app = add("deaf.exe", "", deaf);
    desktop.set_foreground(deaf_app);
    desktop.set_clipboard(other, persons_clipboard());
    start = clock.steady_now();
    EXPECT_EQ(paste_text(context, "ignored", deaf_app), PasteOutcome::LeftOnClipboard);
    EXPECT_GE(elapsed(start), std::chrono::milliseconds(3000));
    EXPECT_LT(elapsed(start), std::chrono::milliseconds(3100));
    EXPECT_EQ(desktop.clipboard_text(), "ignored");  // the old clipboard is not written back
    EXPECT_TRUE(mark.get().on_clipboard);
}

TEST_F(Paste, AClipboardToolThatReadsFirstEndsTheWaitAfterOneAndAHalfSeconds) {
    desktop.set_clipboard(other, persons_clipboard());
    desktop.set_clipboard_tool(ClipboardTool::Running);
    const auto start = clock.steady_now();
    EXPECT_EQ(paste_text(context, "world", editor), PasteOutcome::Pasted);
    EXPECT_GE(elapsed(start), std::chrono::milliseconds(1500));
    EXPECT_LT(elapsed(start), std::chrono::milliseconds(1600));
    EXPECT_EQ(field(editor), "Hello world");
    EXPECT_EQ(desktop.clipboard_text(), "kept text");
}

TEST_F(Paste, SomethingCopiedDuringTheWaitStaysOnTheClipboard) {
    desktop.set_clipboard(other, persons_clipboard());
    desktop.on(SimMoment::KeysSent, [&] {
        desktop.at(clock.steady_now() + std::chrono::milliseconds(50),
                   [&] { desktop.set_clipboard_text(other, "newer"); });
    });
    EXPECT_EQ(paste_text(context, "world", editor), PasteOutcome::Pasted);
    EXPECT_EQ(field(editor), "Hello world");
    EXPECT_EQ(desktop.clipboard_text(), "newer");
    EXPECT_EQ(mark.get(), (DictatedClipboardMark::State{false, desktop.clipboard_sequence()}));
}

TEST_F(Paste, AFailedWriteBackLeavesTheDictatedTextOnTheClipboard) {
    desktop.set_clipboard(other, persons_clipboard());
    desktop.on(SimMoment::KeysSent, [&] { desktop.fail_emptying(Failing::Yes); });
    EXPECT_EQ(paste_text(context, "world", editor), PasteOutcome::Pasted);
    EXPECT_EQ(field(editor), "Hello world");
    // The text format holds data, and the mark says dictated text is there.
    for (const SimFormat& f : desktop.clipboard()) {
        if (f.format == kUnicodeTextFormat) {
            EXPECT_TRUE(f.bytes.has_value());
        }
    }
    EXPECT_EQ(desktop.clipboard_text(), "world");
    EXPECT_TRUE(mark.get().on_clipboard);
}

TEST_F(Paste, ErrorsLeaveTheMarkAlone) {
    mark.set({true, 77});
    desktop.fail_window_creation(Failing::Yes);
    const auto no_window = paste_text(context, "x", editor);
    ASSERT_FALSE(no_window);
    EXPECT_FALSE(no_window.error().empty());
    desktop.fail_window_creation(Failing::No);

    desktop.set_clipboard(other, persons_clipboard());
    desktop.hold_clipboard_open(ClipboardHold::HeldOpen);
    const auto busy = paste_text(context, "x", editor);
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.error(), "another program keeps the clipboard open");
    EXPECT_EQ(mark.get(), (DictatedClipboardMark::State{true, 77}));
    EXPECT_EQ(field(editor), "Hello ");
    EXPECT_EQ(desktop.windows_alive(), 0);
}

TEST_F(Paste, RemoteClientsGetNoExclusionFormat) {
    const auto remote = add("mstsc.exe");
    desktop.set_foreground(remote);
    desktop.set_clipboard(other, persons_clipboard());
    std::vector<std::string> offered;
    desktop.on(SimMoment::TextOffered, [&] {
        for (const auto& f : desktop.clipboard())
            if (auto name = desktop.format_name(f.format)) offered.push_back(*name);
    });
    EXPECT_EQ(paste_text(context, "remote", remote), PasteOutcome::Pasted);
    EXPECT_EQ(offered, (std::vector<std::string>{"CanIncludeInClipboardHistory", "CanUploadToCloudClipboard"}));
    EXPECT_EQ(desktop.clipboard_text(), "kept text");

    offered.clear();
    desktop.set_foreground(editor);
    EXPECT_EQ(paste_text(context, "local", editor), PasteOutcome::Pasted);
    EXPECT_EQ(offered.front(), "ExcludeClipboardContentFromMonitorProcessing");
}

struct LiveCopy : Paste {
    platform::WindowId sheet = add("EXCEL.EXE ", "");
    void SetUp() override {
        desktop.set_foreground(sheet);
        desktop.set_clipboard(sheet, {{desktop.register_format("Biff12"), std::string("cells")},
                                      {kUnicodeTextFormat, platform::clipboard_text_bytes("1\t2")}});
    }
};

TEST_F(LiveCopy, ShortPlainTextIsTypedAndTheClipboardUntouched) {
    desktop.hold_key(platform::vk::kLCtrl);
    const auto before = desktop.clipboard_sequence();
    EXPECT_EQ(paste_text(context, "h\u00E9llo", sheet), PasteOutcome::Pasted);
    EXPECT_EQ(field(sheet), "h\u00E9llo");
    const auto keys = desktop.injected();
    ASSERT_EQ(keys.size(), 11u);  // LCtrl up, then ten unit events
    EXPECT_EQ(keys[0], KeyEvent::key(platform::vk::kLCtrl, D::Up));
    EXPECT_EQ(keys[3], KeyEvent::unit(0xE9, D::Down));
    EXPECT_EQ(desktop.clipboard_sequence(), before);
    EXPECT_FALSE(mark.get().on_clipboard);
}

TEST_F(LiveCopy, TextsThatCannotBeTypedGoThroughTheClipboardWithoutKeeping) {
    const std::string cases[] = {"=SUM(A1)", "  +1", "@me", "-x", std::string(301, 'a'), "two\nlines", "tab\there"};
    for (const std::string& text : cases) {
        SetUp();
        EXPECT_FALSE(qualifies_for_typing(text)) << text;
        EXPECT_EQ(paste_text(context, text, sheet), PasteOutcome::Pasted) << text;
        EXPECT_EQ(desktop.clipboard_text(), text.find('\n') == std::string::npos ? text : "two\r\nlines") << text;
        EXPECT_EQ(mark.get(), (DictatedClipboardMark::State{true, desktop.clipboard_sequence()})) << text;
        desktop.select(sheet, 0, field(sheet).size());
    }
    EXPECT_TRUE(qualifies_for_typing("   "));
    EXPECT_TRUE(qualifies_for_typing(std::string(300, 'a')));
    EXPECT_FALSE(qualifies_for_typing(""));
    EXPECT_FALSE(qualifies_for_typing("x\u0085"));
}

TEST_F(LiveCopy, AnActiveInputMethodOrAnotherOwnerMeansNoTyping) {
    SimApp japanese;
    japanese.input_method_active = true;
    const auto ime_sheet = add("excel.exe", "", japanese);
    desktop.set_foreground(ime_sheet);
    desktop.set_clipboard(ime_sheet, {{desktop.register_format("Biff12"), std::string("cells")}});
    EXPECT_EQ(paste_text(context, "word", ime_sheet), PasteOutcome::Pasted);
    EXPECT_EQ(field(ime_sheet), "word");
    EXPECT_TRUE(
        std::ranges::none_of(desktop.injected(), [](const KeyEvent& e) { return e.kind == KeyEvent::Kind::Unit; }));

    // The live copy belongs to a spreadsheet in the background: the editor gets a normal paste,
    // and the live copy is replaced, not kept.
    SetUp();
    desktop.set_foreground(editor);
    EXPECT_EQ(paste_text(context, "word", editor), PasteOutcome::Pasted);
    EXPECT_EQ(field(editor), "Hello word");
    EXPECT_EQ(desktop.clipboard_text(), "word");
}

TEST_F(LiveCopy, TypingFallsBackToTheClipboardWhenTheWindowChanged) {
    desktop.on(SimMoment::ModifiersRead, [&] { desktop.set_foreground(other); });
    EXPECT_EQ(paste_text(context, "hello", sheet), PasteOutcome::LeftOnClipboard);
    EXPECT_EQ(field(sheet), "");
    EXPECT_EQ(field(other), "draft");
    EXPECT_EQ(desktop.clipboard_text(), "hello");
    EXPECT_TRUE(mark.get().on_clipboard);
}

TEST_F(Paste, SignOutTakesOnlyTheDictatedTextOffTheClipboard) {
    ASSERT_EQ(paste_text(context, "secret", std::nullopt), PasteOutcome::LeftOnClipboard);
    EXPECT_TRUE(clear_dictated_clipboard(desktop, mark));
    EXPECT_EQ(desktop.clipboard_text(), std::nullopt);
    EXPECT_FALSE(mark.get().on_clipboard);

    ASSERT_EQ(paste_text(context, "secret", std::nullopt), PasteOutcome::LeftOnClipboard);
    desktop.set_clipboard_text(other, "copied later");
    EXPECT_FALSE(clear_dictated_clipboard(desktop, mark));
    EXPECT_EQ(desktop.clipboard_text(), "copied later");

    ASSERT_EQ(paste_text(context, "secret", std::nullopt), PasteOutcome::LeftOnClipboard);
    desktop.hold_clipboard_open(ClipboardHold::HeldOpen);
    EXPECT_FALSE(clear_dictated_clipboard(desktop, mark));
    EXPECT_FALSE(mark.get().on_clipboard);  // cleared whatever happened
}

}  // namespace
}  // namespace velto::app::paste
