/*
 * Gets the selected text by making the target window copy it and reading the result off the
 * clipboard. read_selection works in a fixed order: refusals, keeping the clipboard, the copy
 * keys, a wait, the read, the write-back, and last the judgement of what was read. The clipboard
 * sequence number ties the steps together: a change from `before` shows that a copy arrived, and
 * equality with `copied` permits the write-back. The judgement comes last so that a refused copy
 * is off the clipboard by the same path as a good one.
 */
#include "app/paste/selection.h"

#include "core/base/log.h"
#include "core/base/unicode.h"
#include "core/text/dictation_text.h"

namespace velto::app::paste {
namespace {

using platform::Desktop;
using platform::WindowId;

constexpr std::string_view kTarget = "velto_windows_lib::platform::win::paste";
constexpr auto kPoll = std::chrono::milliseconds(5);
constexpr auto kWriteBackRetry = std::chrono::milliseconds(50);

// A missing target and a foreground handle of 0 (no window in front) both count as not in front,
// so callers may dereference `target` once this returned true.
bool in_front(Desktop& desktop, std::optional<WindowId> target) {
    const WindowId front = desktop.foreground_window();
    return target && front != 0 && front == *target;
}

std::string without_white_space(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t at = i;
        // char_at moves `i` past the character it read, so at..i spans one whole character and
        // multi-byte text is never cut.
        if (!core::base::is_white_space(core::base::char_at(text, i, &i))) out.append(text.substr(at, i - at));
    }
    return out;
}

bool from_empty_selection(const std::vector<std::string>& editor_marks) {
    for (const std::string& mark : editor_marks)
        if (without_white_space(mark).find("\"isFromEmptySelection\":true") != std::string::npos) return true;
    return false;
}

}  // namespace

SelectionRead read_selection(const PasteContext& context, std::optional<WindowId> target,
                             std::optional<std::string_view> focus_classes) {
    Desktop& desktop = context.desktop;
    core::base::Clock& clock = context.clock;

    if (!in_front(desktop, target)) return SelectionRead::skipped(SelectionSkip::AppChanged);
    const std::uint32_t pid = desktop.window_pid(*target);
    const std::optional<std::string> exe = desktop.exe_name(pid);
    const std::optional<std::string> window_class = desktop.window_class(*target);
    if (core::text::is_terminal_window(exe, window_class, focus_classes))
        return SelectionRead::skipped(SelectionSkip::Terminal);
    const platform::ClipboardOwnerInfo owner = desktop.clipboard_owner_info();
    if (exe && platform::is_remote_client(*exe)) return SelectionRead::skipped(SelectionSkip::Remote);
    if (owner.live_copy) return SelectionRead::skipped(SelectionSkip::LiveCopy);

    auto made = desktop.open_clipboard_window();
    if (!made) {
        core::base::log_warn(kTarget, "selection: no clipboard window: {}", made.error());
        return SelectionRead::nothing();
    }
    std::unique_ptr<platform::ClipboardWindow> window = std::move(*made);

    const platform::KeptClipboard kept = window->keep_clipboard();
    // Nothing kept while formats are present means the keep failed. Sending the copy now would
    // overwrite content that could not be written back.
    if (kept.formats.empty() && desktop.clipboard_format_count() > 0) {
        core::base::log_warn(kTarget, "selection: the clipboard could not be kept, so it is not used");
        return SelectionRead::nothing();
    }
    const std::uint32_t before = desktop.clipboard_sequence();

    const auto held = desktop.held_modifiers(platform::ModifierScan::WinAltShift);
    // Asked again because the window may have changed while the clipboard was kept, and the keys
    // go to whatever is in front.
    if (!in_front(desktop, target)) return SelectionRead::skipped(SelectionSkip::AppChanged);
    if (!desktop.send_key_events(platform::copy_key_events(held))) return SelectionRead::nothing();

    // Wait for the copy to appear, then for it to settle: applications may set several formats
    // one after another.
    const auto keys_at = clock.steady_now();
    std::uint32_t copied = desktop.clipboard_sequence();
    while (copied == before) {
        if (clock.steady_now() - keys_at >= kCopyWait) return SelectionRead::nothing();
        clock.sleep_for(kPoll);
        copied = desktop.clipboard_sequence();
    }
    const auto first_change = clock.steady_now();
    auto last_change = first_change;
    // Ends after kCopyQuiet without a change, or at kCopySettleLimit after the first one. Changes
    // at 0, 30 and 60 ms end the wait at about 100 ms; a change every 20 ms ends it at about 300
    // ms.
    for (;;) {
        const auto now = clock.steady_now();
        if (now - last_change >= kCopyQuiet || now - first_change >= kCopySettleLimit) break;
        clock.sleep_for(kPoll);
        if (const std::uint32_t seq = desktop.clipboard_sequence(); seq != copied) {
            copied = seq;
            last_change = clock.steady_now();
        }
    }

    const std::optional<platform::ClipboardCopy> copy = window->read_copy();

    bool written_back = false;
    // A different number means someone wrote after the copy settled, and restoring would destroy
    // that newer content.
    if (desktop.clipboard_sequence() == copied) {
        auto restored = window->restore_clipboard(kept);
        if (!restored) {
            clock.sleep_for(kWriteBackRetry);
            restored = window->restore_clipboard(kept);
        }
        if (restored)
            written_back = true;
        else
            core::base::log_warn(kTarget,
                                 "selection: the clipboard could not be put back after reading the selection: {}",
                                 restored.error());
    } else {
        core::base::log_info(kTarget, "selection: something was copied meanwhile; it stays on the clipboard");
    }
    window.reset();
    // Reports the kept and the new sequence number, and only after a successful write-back,
    // because otherwise the clipboard does not hold the kept content.
    if (written_back) context.mark.after_write_back(kept.sequence, desktop.clipboard_sequence());

    if (!copy || !copy->text) return SelectionRead::nothing();
    std::vector<core::text::ClipboardFormat> formats;
    for (const auto& record : copy->records) formats.push_back({record.name, record.value});
    switch (core::text::classify_copy(exe, formats, *copy->text)) {
        case core::text::CopyKind::LineCopy: return SelectionRead::nothing();
        case core::text::CopyKind::Private:
            core::base::log_info(
                kTarget,
                "selection: the copy is marked for clipboard tools to leave alone (a password manager); it is not "
                "used");
            return SelectionRead::skipped(SelectionSkip::Private);
        case core::text::CopyKind::Usable: break;
    }
    if (from_empty_selection(copy->editor_marks)) return SelectionRead::nothing();
    return SelectionRead::of_text(*copy->text);
}

}  // namespace velto::app::paste
