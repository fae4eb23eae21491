/*
 * Remembers whether dictated text is on the clipboard together with the sequence number seen then,
 * and empties the clipboard later only if that number still matches.
 */
#include "app/paste/dictated_clipboard.h"

#include "core/base/log.h"

namespace velto::app::paste {

DictatedClipboardMark::State DictatedClipboardMark::get() const {
    std::lock_guard lock(mu_);
    return state_;
}

void DictatedClipboardMark::set(State state) {
    std::lock_guard lock(mu_);
    state_ = state;
}

// Reading and clearing under one lock keeps two callers from both getting the same set mark.
DictatedClipboardMark::State DictatedClipboardMark::take() {
    std::lock_guard lock(mu_);
    const State was = state_;
    state_ = {};
    return was;
}

void DictatedClipboardMark::after_write_back(std::uint32_t kept_sequence, std::uint32_t current) {
    std::lock_guard lock(mu_);
    // Compare before the next line overwrites the number: {true, 7} with 7 kept and 9 current
    // becomes {true, 9}, while 8 kept gives {false, 9}.
    state_.on_clipboard = state_.on_clipboard && state_.sequence == kept_sequence;
    state_.sequence = current;
}

DictatedClipboardMark& dictated_clipboard_mark() {
    static DictatedClipboardMark mark;
    return mark;
}

bool clear_dictated_clipboard(platform::Desktop& desktop, DictatedClipboardMark& mark) {
    const auto was = mark.take();
    if (!was.on_clipboard || desktop.clipboard_sequence() != was.sequence) return false;
    // The number is passed along because the clipboard can change after the check above.
    if (!desktop.empty_clipboard_at(was.sequence)) return false;
    core::base::log_info("velto_windows_lib::platform::win", "dictated text taken off the clipboard at sign-out");
    return true;
}

}  // namespace velto::app::paste
