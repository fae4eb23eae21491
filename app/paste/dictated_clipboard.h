#pragma once
// The process's memory of dictated text left on the clipboard: whether it may still be there and the
// clipboard's sequence number at that moment. Paste and the selection read set it; sign-out takes
// the text off the clipboard while it is still the newest content. One lock, held only while the
// mark is read or written, never across a clipboard call.
#include <cstdint>
#include <mutex>

#include "platform/desktop.h"

namespace velto::app::paste {

class DictatedClipboardMark {
public:
    struct State {
        bool on_clipboard = false;
        std::uint32_t sequence = 0;
        bool operator==(const State&) const = default;
    };

    State get() const;
    void set(State state);
    // Reads the mark and clears it.
    State take();
    // After the kept clipboard was written back: still set only when the copy that was kept was
    // itself the dictated text.
    void after_write_back(std::uint32_t kept_sequence, std::uint32_t current);

private:
    mutable std::mutex mu_;
    State state_;
};

DictatedClipboardMark& dictated_clipboard_mark();

// Takes dictated text off the clipboard when nothing was copied since; clears the mark in any case.
// True when the clipboard was emptied. Blocks for up to 40 x 10 ms.
bool clear_dictated_clipboard(platform::Desktop& desktop, DictatedClipboardMark& mark);

}  // namespace velto::app::paste
