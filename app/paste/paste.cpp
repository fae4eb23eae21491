/*
 * Delivers text either as keystrokes or by offering it on the clipboard and sending Ctrl+V;
 * paste_text picks the way and type_text does the typing. The clipboard route runs in a fixed
 * order: keep the old content, offer the text, send the keys, poll until someone has fetched it,
 * then write the old content back or leave the text there. If the keys cannot go to the target,
 * both ways end with the text left on the clipboard. Wherever the mark is updated, the clipboard
 * window has been closed first, so the mark records the sequence number after that window's last
 * change.
 */
#include "app/paste/paste.h"

#include "core/base/log.h"
#include "core/base/unicode.h"

namespace velto::app::paste {
namespace {

using platform::ClipboardWindow;
using platform::Desktop;
using platform::KeyEvent;
using platform::TakenBy;
using platform::WindowId;

constexpr std::string_view kTarget = "velto_windows_lib::platform::win::paste";
// Three tries with a wait between them, so keeping adds at most 2 x 50 ms of sleep.
constexpr int kKeepAttempts = 3;
constexpr auto kKeepRetryWait = std::chrono::milliseconds(50);
constexpr auto kPoll = std::chrono::milliseconds(5);

// NotKept still pastes with Ctrl+V, but skips reading the old clipboard, so nothing can be written
// back.
enum class Way { KeepAndWriteBack, NotKept, Typing };

// How a clipboard-path paste ended, for the mark.
enum class Ending { LeftOnClipboard, WrittenBack, WriteBackFailed, StillOwner, OtherOwner };

// Takes in tab and line breaks, so a text of several lines is never typed.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// A failure is only logged, as the callers close the window next in any case.
void leave(ClipboardWindow& window) {
    if (auto left = window.leave_text(); !left)
        core::base::log_warn(kTarget, "paste: {}; the text goes on the clipboard as velto's clipboard window closes",
                             left.error());
}

// Call this after the clipboard window is gone, since the number is read here. The default case
// covers the endings where the dictated text may still be on the clipboard; kept_sequence counts
// only for WrittenBack.
void update_mark(const PasteContext& context, Ending ending, std::uint32_t kept_sequence) {
    const std::uint32_t current = context.desktop.clipboard_sequence();
    switch (ending) {
        case Ending::WrittenBack: context.mark.after_write_back(kept_sequence, current); return;
        case Ending::OtherOwner: context.mark.set({false, current}); return;
        default: context.mark.set({true, current}); return;
    }
}

// A missing target never matches, and neither does a front window of 0, which means there is none.
bool in_front(Desktop& desktop, std::optional<WindowId> target) {
    const WindowId front = desktop.foreground_window();
    return target && front != 0 && front == *target;
}

std::expected<PasteOutcome, std::string> type_text(const PasteContext& context, std::string_view text,
                                                   std::optional<WindowId> target,
                                                   std::optional<std::uint32_t> expect_pid) {
    Desktop& desktop = context.desktop;
    const auto held = desktop.held_modifiers(platform::ModifierScan::All);
    // Checked after the keys are read, so a window change during the scan is seen.
    if (in_front(desktop, target)) {
        // The releases go in ahead of the text, so that a modifier still held down does not act on
        // the typed units.
        std::vector<KeyEvent> events = platform::release_events(held);
        // A character above U+FFFF is two units and so four events.
        for (char16_t unit : platform::utf16_units(text)) {
            events.push_back(KeyEvent::unit(unit, KeyEvent::Direction::Down));
            events.push_back(KeyEvent::unit(unit, KeyEvent::Direction::Up));
        }
        if (desktop.send_key_events(events)) return PasteOutcome::Pasted;
    }
    // Not in front any more, or the keystrokes were refused (some may have been typed): the text
    // stays on the clipboard instead.
    auto window = desktop.open_clipboard_window();
    if (!window) return std::unexpected(window.error());
    if (auto offered = (*window)->offer_text(text, expect_pid, platform::ExcludeFromMonitors::Yes); !offered)
        return std::unexpected(offered.error());
    leave(**window);
    window->reset();
    update_mark(context, Ending::LeftOnClipboard, 0);
    return PasteOutcome::LeftOnClipboard;
}

}  // namespace

bool qualifies_for_typing(std::string_view text) {
    // The limit counts UTF-16 units, not bytes or characters: an emoji outside the basic plane
    // takes two of the 300.
    if (text.empty() || platform::utf16_units(text).size() > kMaxTypedUnits) return false;
    std::optional<char32_t> first;
    for (std::size_t i = 0; i < text.size();) {
        // char_at moves `i` past the character, which is why the loop has no step of its own.
        const char32_t c = core::base::char_at(text, i, &i);
        if (is_control(c)) return false;
        if (!first && !core::base::is_white_space(c)) first = c;
    }
    // Just the first character that is not white space counts: " =A1" is refused, "a=1" is
    // allowed. A text of nothing but spaces passes.
    return !first || (*first != U'-' && *first != U'=' && *first != U'+' && *first != U'@');
}

std::expected<PasteOutcome, std::string> paste_text(const PasteContext& context, std::string_view text,
                                                    std::optional<WindowId> target) {
    Desktop& desktop = context.desktop;
    core::base::Clock& clock = context.clock;

    const WindowId front = desktop.foreground_window();
    const std::uint32_t pid = front != 0 ? desktop.window_pid(front) : 0;
    const std::optional<std::uint32_t> expect_pid = pid != 0 ? std::optional(pid) : std::nullopt;
    const std::optional<std::string> exe = pid != 0 ? desktop.exe_name(pid) : std::nullopt;
    const platform::ClipboardOwnerInfo owner = desktop.clipboard_owner_info();
    const bool remote = exe && platform::is_remote_client(*exe);

    Way way = Way::KeepAndWriteBack;
    if (owner.live_copy) {
        way = Way::NotKept;
        // Typing needs the live copy to belong to the very process in front. An unknown owner,
        // another program's copy, a remote client or an active input method all fall back to
        // NotKept.
        if (pid != 0 && owner.owner_known && owner.owner_pid == pid && !remote) {
            const bool ime = target && desktop.input_method_active(*target);
            if (!ime && qualifies_for_typing(text)) way = Way::Typing;
        }
    }
    if (way == Way::Typing) return type_text(context, text, target, expect_pid);
    const auto exclude = remote ? platform::ExcludeFromMonitors::No : platform::ExcludeFromMonitors::Yes;

    auto made = desktop.open_clipboard_window();
    if (!made) return std::unexpected(made.error());
    std::unique_ptr<ClipboardWindow> window = std::move(*made);

    // Stays empty for NotKept and also after three failed tries; the ending treats both alike and
    // leaves the text on the clipboard.
    std::optional<platform::KeptClipboard> kept;
    if (way == Way::KeepAndWriteBack) {
        for (int attempt = 0; attempt < kKeepAttempts; ++attempt) {
            if (attempt > 0) clock.sleep_for(kKeepRetryWait);
            auto copy = window->keep_clipboard();
            // An empty clipboard gives an empty copy, which counts as kept.
            if (!copy.formats.empty() || desktop.clipboard_format_count() == 0) {
                kept = std::move(copy);
                break;
            }
        }
        if (!kept)
            core::base::log_warn(kTarget, "paste: the clipboard could not be kept, so the dictated text stays on it");
    }

    // Has to follow the keeping, because offering replaces the clipboard's content, and come
    // before Ctrl+V, so that the target finds the new text.
    if (auto offered = window->offer_text(text, expect_pid, exclude); !offered) return std::unexpected(offered.error());

    bool sent = false;
    if (in_front(desktop, target)) {
        const auto held = desktop.held_modifiers(platform::ModifierScan::WinAltShift);
        // The window may have changed while the keys were read.
        if (in_front(desktop, target)) sent = desktop.send_key_events(platform::paste_key_events(held));
    }
    if (!sent) {
        leave(*window);
        window.reset();
        update_mark(context, Ending::LeftOnClipboard, 0);
        return PasteOutcome::LeftOnClipboard;
    }

    // The waits for another reader and for nobody count from here, while the settling time counts
    // from the first fetch.
    const auto keys_at = clock.steady_now();
    std::optional<core::base::Clock::steady_time> first_taken;
    for (;;) {
        // The window's messages must be handled on each round, since requests for the offered text
        // reach its owner as messages.
        window->pump();
        const TakenBy taken = window->taken_by();
        const auto now = clock.steady_now();
        // Set by whoever fetches first, and not moved afterwards. If another program reads at 20
        // ms and the target at 100 ms, the wait ends at about 170 ms; if the target comes at 200
        // ms, it ends at once, as 180 ms have already passed.
        if (taken != TakenBy::Nobody && !first_taken) first_taken = now;
        if (taken == TakenBy::Target && now - *first_taken >= kTargetSettle) break;
        // With no sign of the target itself, a fetch by another program ends the wait after 1.5 s
        // and still counts as pasted.
        if (taken == TakenBy::Other && now - keys_at >= kOtherReaderWait) break;
        if (taken == TakenBy::Nobody && now - keys_at >= kNobodyWait) {
            // The target never asked: the text stays, and the old clipboard is not written back.
            leave(*window);
            window.reset();
            update_mark(context, Ending::LeftOnClipboard, 0);
            return PasteOutcome::LeftOnClipboard;
        }
        clock.sleep_for(kPoll);
    }

    Ending ending = Ending::OtherOwner;
    // Ownership is read before anything is written back: if someone copied something during the
    // wait, restoring would overwrite that newer content.
    const bool still_owner = window->owns_clipboard();
    if (kept) {
        if (still_owner) {
            if (auto restored = window->restore_clipboard(*kept); restored) {
                ending = Ending::WrittenBack;
                window->clear_text();
            } else {
                core::base::log_warn(kTarget, "could not restore the clipboard after pasting: {}", restored.error());
                // Render the text before the window goes, so the clipboard never lists a text
                // format that nobody can render any more.
                ending = Ending::WriteBackFailed;
                leave(*window);
            }
        } else {
            window->clear_text();
        }
    } else {
        leave(*window);
        if (still_owner) ending = Ending::StillOwner;
    }
    window.reset();
    // The kept copy's number tells whether it was itself dictated text. If an earlier paste left
    // its text at 7 and this one kept and restored it, the mark stays set under the new number.
    update_mark(context, ending, kept ? kept->sequence : 0);
    return PasteOutcome::Pasted;
}

}  // namespace velto::app::paste
