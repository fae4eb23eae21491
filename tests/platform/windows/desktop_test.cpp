/*
 * Exercises the system's real clipboard and window queries, so the clipboard tests overwrite
 * whatever the session's clipboard held. Contents go in through a clipboard window, as finished
 * bytes or as text offered for later rendering, and come out through a second window or a plain
 * open of the clipboard. A reader that asks for unrendered text waits on the offering window, so
 * such reads run on another thread while the test thread pumps messages. The clipboard's sequence
 * number ties the steps together: it tells whether the contents changed since they were last seen.
 */
#include "platform/desktop.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/windows/clipboard.h"
#include "platform/windows/foreground.h"

namespace velto::platform {
namespace {

// A plain message-only window of another kind, standing for another program's window.
struct OtherWindow {
    // A window belongs to the thread that creates it and only that thread can destroy it, so an
    // OtherWindow must be made and dropped on the same thread.
    HWND window = CreateWindowExW(0, L"STATIC", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ~OtherWindow() { DestroyWindow(window); }
};

// Reads the clipboard's Unicode text the way another program does (opening it for `window`).
std::optional<std::string> read_text(HWND window) {
    ClipboardOpen open(window);
    // Nullopt stands both for a clipboard that could not be opened and for one that gives no text;
    // the result alone does not tell them apart.
    if (!open.opened()) return std::nullopt;
    auto bytes = read_clipboard_bytes(CF_UNICODETEXT);
    if (!bytes) return std::nullopt;
    return text_from_clipboard_bytes(*bytes);
}

// Runs `read` on another thread while this one pumps the clipboard window's messages, as the
// paste's wait does; gives what the reader got.
std::optional<std::string> read_while_pumping(ClipboardWindow& window, bool with_window) {
    std::atomic<bool> done = false;
    std::optional<std::string> text;
    // Asking for a format that is promised but not yet rendered sends a message to the owner's
    // window, which is answered only while the owner's thread handles messages. Without the loop
    // below, the reader would wait for its answer.
    std::thread reader([&] {
        OtherWindow other;
        // Opening with null leaves the system no window to name as the one that has the clipboard
        // open, so the asker's process cannot be told from it.
        text = read_text(with_window ? other.window : nullptr);
        done = true;
    });
    while (!done) {
        window.pump();
        Sleep(1);
    }
    // The join comes before the text is returned, so the reader's write to the plain optional is
    // finished by then.
    reader.join();
    return text;
}

TEST(WindowsClipboard, KeepsEveryFormatAndPutsItBack) {
    Desktop& desktop = system_desktop();
    auto window = desktop.open_clipboard_window();
    ASSERT_TRUE(window.has_value()) << window.error();
    const UINT custom = registered_format("velto-test-format");
    KeptClipboard original;
    // The custom bytes hold a zero in second place, so their length of 5 is given; built from the
    // bare literal, the string would end after one byte.
    original.formats = {{CF_UNICODETEXT, clipboard_text_bytes("kept text")},
                        {custom, std::string("\x01\x00\x02zz", 5)},
                        {CF_DIB, std::string(40, '\x07')},
                        {600, "private"}};  // private range: never kept
    const auto before = desktop.clipboard_sequence();
    ASSERT_TRUE((*window)->restore_clipboard(original).has_value());
    EXPECT_NE(desktop.clipboard_sequence(), before);
    EXPECT_TRUE((*window)->owns_clipboard());

    // A second window does the keeping, so the formats are read from the clipboard as someone
    // other than its owner.
    auto other = desktop.open_clipboard_window();
    ASSERT_TRUE(other.has_value());
    const KeptClipboard kept = (*other)->keep_clipboard();
    EXPECT_EQ(kept.sequence, desktop.clipboard_sequence());
    const auto find = [&](UINT format) -> const KeptFormat* {
        for (const KeptFormat& f : kept.formats)
            if (f.format == format) return &f;
        return nullptr;
    };
    for (UINT format : {UINT{CF_UNICODETEXT}, custom, UINT{CF_DIB}}) {
        const KeptFormat* f = find(format);
        ASSERT_NE(f, nullptr) << format;
        // The index follows the order of original.formats above: text 0, custom 1, DIB 2. Five
        // bytes are the whole custom value but only a prefix of the others; the text and the
        // custom value are compared whole after the restore below.
        EXPECT_EQ(f->bytes.substr(0, 5), original.formats[format == CF_UNICODETEXT ? 0
                                                          : format == custom       ? 1
                                                                                   : 2]
                                             .bytes.substr(0, 5));
    }
    // 600 is 0x258, between CF_PRIVATEFIRST (0x200) and CF_PRIVATELAST (0x2FF).
    EXPECT_EQ(find(600), nullptr);

    // Something else is copied, then the kept copy goes back whole.
    ASSERT_TRUE((*other)->restore_clipboard({{{CF_UNICODETEXT, clipboard_text_bytes("other")}}, 0}).has_value());
    EXPECT_EQ(read_text(nullptr), "other");
    ASSERT_TRUE((*window)->restore_clipboard(kept).has_value());
    EXPECT_EQ(read_text(nullptr), "kept text");
    // Clipboard data can be fetched only while the clipboard is open; read_text opens it for
    // itself, this direct read needs its own opening.
    ClipboardOpen open(nullptr);
    ASSERT_TRUE(open.opened());
    EXPECT_EQ(read_clipboard_bytes(custom), std::string("\x01\x00\x02zz", 5));
}

TEST(WindowsClipboard, ABlockOverTheKeepLimitIsSkippedAndTheRestKept) {
    Desktop& desktop = system_desktop();
    auto window = desktop.open_clipboard_window();
    ASSERT_TRUE(window.has_value());
    KeptClipboard big;
    // The oversized block stands before the text, so a keep that stopped at it instead of skipping
    // it would lose the text and fail the last check.
    big.formats = {{CF_DIB, std::string(kKeptBytesLimit + 6 * 1024 * 1024, 'x')},
                   {CF_UNICODETEXT, clipboard_text_bytes("small")}};
    ASSERT_TRUE((*window)->restore_clipboard(big).has_value());
    const KeptClipboard kept = (*window)->keep_clipboard();
    bool dib = false, text = false;
    for (const KeptFormat& f : kept.formats) {
        dib = dib || f.format == CF_DIB;
        text = text || (f.format == CF_UNICODETEXT && f.bytes == clipboard_text_bytes("small"));
    }
    EXPECT_FALSE(dib);
    EXPECT_TRUE(text);
}

TEST(WindowsClipboard, OffersTextForRenderingAndNotesWhoAskedFirst) {
    Desktop& desktop = system_desktop();
    auto window = desktop.open_clipboard_window();
    ASSERT_TRUE(window.has_value()) << window.error();
    const std::uint32_t own_pid = GetCurrentProcessId();
    // The reader thread's window belongs to this process, so naming the own process id as the
    // expected one makes that reader the target.
    ASSERT_TRUE((*window)->offer_text("a\nb", own_pid, ExcludeFromMonitors::Yes).has_value());
    EXPECT_EQ((*window)->taken_by(), TakenBy::Nobody);
    EXPECT_TRUE((*window)->owns_clipboard());
    EXPECT_TRUE(desktop.clipboard_owner_info().owner_known);

    // The expected process asks (through a window of its own): rendered on request, with CR LF.
    EXPECT_EQ(read_while_pumping(**window, true), "a\r\nb");
    EXPECT_EQ((*window)->taken_by(), TakenBy::Target);
    // Once rendered, later readers get the data without asking the window again.
    EXPECT_EQ(read_while_pumping(**window, false), "a\r\nb");
    EXPECT_EQ((*window)->taken_by(), TakenBy::Target);

    // The copy a selection read sees: the flags with their values, the text.
    const auto copy = (*window)->read_copy();
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(copy->text, "a\r\nb");
    bool history_flag = false, cloud_flag = false, exclude_flag = false;
    for (const auto& r : copy->records) {
        // For the history and cloud records the value counts: a 0 says no, so presence alone is
        // not enough. The third record works by being there, whatever its value.
        if (r.name == "CanIncludeInClipboardHistory") history_flag = r.value == 0u;
        if (r.name == "CanUploadToCloudClipboard") cloud_flag = r.value == 0u;
        if (r.name == "ExcludeClipboardContentFromMonitorProcessing") exclude_flag = true;
    }
    EXPECT_TRUE(history_flag);
    EXPECT_TRUE(cloud_flag);
    EXPECT_TRUE(exclude_flag);

    // Another program (no window known) asking first counts as Other.
    ASSERT_TRUE((*window)->offer_text("second", 1, ExcludeFromMonitors::No).has_value());
    EXPECT_EQ(read_while_pumping(**window, false), "second");
    // The new offer starts the note afresh: Target from the first text does not carry over.
    EXPECT_EQ((*window)->taken_by(), TakenBy::Other);
}

TEST(WindowsClipboard, AnOfferedTextStaysWhenTheWindowCloses) {
    Desktop& desktop = system_desktop();
    {
        auto window = desktop.open_clipboard_window();
        ASSERT_TRUE(window.has_value());
        ASSERT_TRUE((*window)->offer_text("rendered as the window goes", std::nullopt, ExcludeFromMonitors::No));
    }  // nobody asked: destroying the window renders it
    // The window is gone and nobody pumps, so this read succeeds only if the text itself was
    // already on the clipboard.
    EXPECT_EQ(read_text(nullptr), "rendered as the window goes");
    {
        auto window = desktop.open_clipboard_window();
        ASSERT_TRUE(window.has_value());
        ASSERT_TRUE((*window)->offer_text("left", std::nullopt, ExcludeFromMonitors::No));
        ASSERT_TRUE((*window)->leave_text().has_value());
        EXPECT_EQ(read_text(nullptr), "left");
        // A forgotten text is not rendered: the format stays empty once the window is gone.
        ASSERT_TRUE((*window)->offer_text("forgotten", std::nullopt, ExcludeFromMonitors::No));
        (*window)->clear_text();
    }
    // A promised format that was never rendered yields no data, hence nullopt rather than an empty
    // string.
    EXPECT_EQ(read_text(nullptr), std::nullopt);
}

TEST(WindowsClipboard, EmptiesOnlyAtTheRememberedSequence) {
    Desktop& desktop = system_desktop();
    auto window = desktop.open_clipboard_window();
    ASSERT_TRUE(window.has_value());
    ASSERT_TRUE((*window)->restore_clipboard({{{CF_UNICODETEXT, clipboard_text_bytes("dictated")}}, 0}));
    // This number belongs to the first copy. The next restore moves the clipboard past it, so
    // emptying at it must be refused and leave the later copy in place.
    const auto dictated = desktop.clipboard_sequence();
    ASSERT_TRUE((*window)->restore_clipboard({{{CF_UNICODETEXT, clipboard_text_bytes("copied later")}}, 0}));
    EXPECT_FALSE(desktop.empty_clipboard_at(dictated));
    EXPECT_EQ(read_text(nullptr), "copied later");
    EXPECT_TRUE(desktop.empty_clipboard_at(desktop.clipboard_sequence()));
    EXPECT_EQ(desktop.clipboard_format_count(), 0u);
}

TEST(WindowsForeground, ProcessAndWindowFacts) {
    Desktop& desktop = system_desktop();
    EXPECT_EQ(desktop.exe_name(GetCurrentProcessId()), "velto_windows_platform_tests.exe");
    // Process id 0 is the system's idle process, which cannot be opened to ask for its name.
    EXPECT_EQ(desktop.exe_name(0), std::nullopt);
    OtherWindow other;
    const auto id = static_cast<WindowId>(reinterpret_cast<std::uintptr_t>(other.window));
    EXPECT_EQ(desktop.window_pid(id), GetCurrentProcessId());
    // Window class names ignore case: the window was made as "STATIC", and the system answers with
    // the registered spelling.
    EXPECT_EQ(desktop.window_class(id), "Static");
    EXPECT_FALSE(desktop.input_method_active(id));  // an English layout with no input method open
}

}  // namespace
}  // namespace velto::platform
