#pragma once
// The desktop as the paste and the selection read see it: the window in front and its process, a
// hidden clipboard window that offers text by delayed rendering and notes which program asked for
// it, a copy of everything the clipboard held and its write-back, the clipboard's owner, and
// keyboard input injected with the program's own mark. The paste algorithm itself lives above this
// interface; a form here only supplies these primitives.
//
// Every call is synchronous and may block for up to 40 x 10 ms while the clipboard is held open by
// another program. A `ClipboardWindow` belongs to the thread that made it: its messages are handled
// only when that thread calls `pump` or a clipboard operation. No locks are held across calls.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velto::platform {

// A top-level window; 0 is no window.
using WindowId = std::uint64_t;

// Clipboard format numbers used by name.
inline constexpr std::uint32_t kUnicodeTextFormat = 13;  // CF_UNICODETEXT

// The program's own mark in the extra information of every key event it injects.
inline constexpr std::uint64_t kInjectedKeyMark = 0x56454C544F4B4559ull;

// Who first asked the clipboard window for its text.
enum class TakenBy : std::uint8_t { Nobody = 0, Target = 1, Other = 2 };

// Whether an offer adds the format that asks clipboard monitors to leave the text alone.
enum class ExcludeFromMonitors : bool { No, Yes };

// Which modifiers a scan looks at: Win, Alt and Shift (paste and copy), or those and Ctrl (typing).
enum class ModifierScan : std::uint8_t { WinAltShift, All };

struct KeptFormat {
    std::uint32_t format = 0;
    std::string bytes;
    bool operator==(const KeptFormat&) const = default;
};

// Everything the clipboard held, in the order it listed the formats, and its sequence number then.
struct KeptClipboard {
    std::vector<KeptFormat> formats;
    std::uint32_t sequence = 0;
};

struct ClipboardOwnerInfo {
    bool owner_known = false;
    std::uint32_t owner_pid = 0;
    bool live_copy = false;  // a live copy from a spreadsheet
};

// A registered clipboard format's name, with the 32-bit value of its data for the two formats that
// carry one ("CanIncludeInClipboardHistory", "CanUploadToCloudClipboard").
struct ClipboardFormatRecord {
    std::string name;
    std::optional<std::uint32_t> value;
    bool operator==(const ClipboardFormatRecord&) const = default;
};

// What a copy keystroke left on the clipboard, read while it was open.
struct ClipboardCopy {
    std::vector<ClipboardFormatRecord> records;  // at most 64, formats without a name left out
    std::optional<std::string> text;             // CF_UNICODETEXT up to its first NUL, decoded lossily
    std::vector<std::string> editor_marks;       // editor data formats, decoded as UTF-8 and as UTF-16
};

struct KeyEvent {
    enum class Kind : std::uint8_t { VirtualKey, Unit };
    enum class Direction : std::uint8_t { Down, Up };
    Kind kind = Kind::VirtualKey;
    std::uint16_t code = 0;  // the virtual key, or the UTF-16 unit
    Direction direction = Direction::Down;
    bool operator==(const KeyEvent&) const = default;

    static KeyEvent key(std::uint16_t vk, Direction d) { return {Kind::VirtualKey, vk, d}; }
    static KeyEvent unit(std::uint16_t u, Direction d) { return {Kind::Unit, u, d}; }
};

// Virtual keys the sequences use.
namespace vk {
inline constexpr std::uint16_t kUnassigned = 0xE8;
inline constexpr std::uint16_t kPacket = 0xE7;  // how a typed UTF-16 unit shows up to key watchers
inline constexpr std::uint16_t kSpace = 0x20, kEscape = 0x1B;
inline constexpr std::uint16_t kControl = 0x11, kShift = 0x10, kMenu = 0x12;
inline constexpr std::uint16_t kLWin = 0x5B, kRWin = 0x5C, kLAlt = 0xA4, kRAlt = 0xA5;
inline constexpr std::uint16_t kLShift = 0xA0, kRShift = 0xA1, kLCtrl = 0xA2, kRCtrl = 0xA3;
inline constexpr std::uint16_t kC = 0x43, kV = 0x56;
}  // namespace vk

// One key going down or up anywhere on the desktop, with the extra information it carried (the
// program's own mark on keys it injected itself).
struct KeyStroke {
    std::uint16_t vk = 0;
    KeyEvent::Direction direction = KeyEvent::Direction::Down;
    std::uint64_t extra_info = 0;
};
using KeyListener = std::function<void(const KeyStroke&)>;

// The hidden window that owns the clipboard while the system works on it. Destroying it renders a
// text it still offers into the clipboard (while it still owns it), then forgets the text.
class ClipboardWindow {
public:
    virtual ~ClipboardWindow() = default;

    // Puts the text on the clipboard for rendering on request; `expect_pid` is the process that is
    // meant to ask for it (none when unknown). Errors: "another program keeps the clipboard open",
    // or the system's text when the clipboard cannot be emptied.
    virtual std::expected<void, std::string> offer_text(std::string_view text, std::optional<std::uint32_t> expect_pid,
                                                        ExcludeFromMonitors exclude) = 0;
    // Makes an offered text stay after the window is gone. The error (the clipboard could not be
    // opened) leaves the text offered, so that destroying the window renders it.
    virtual std::expected<void, std::string> leave_text() = 0;
    // Forgets the offered text without rendering it.
    virtual void clear_text() = 0;
    virtual TakenBy taken_by() const = 0;
    // Handles every message waiting for the window.
    virtual void pump() = 0;
    virtual bool owns_clipboard() const = 0;

    // Never fails: an empty list when the clipboard cannot be opened. At most 500 ms of reading and
    // 64 MiB of data; drawing-object and private formats are not kept.
    virtual KeptClipboard keep_clipboard() = 0;
    virtual std::expected<void, std::string> restore_clipboard(const KeptClipboard& kept) = 0;
    // The clipboard's content after a copy keystroke; none when it cannot be opened.
    virtual std::optional<ClipboardCopy> read_copy() = 0;
};

class Desktop {
public:
    virtual ~Desktop() = default;

    virtual WindowId foreground_window() = 0;
    // 0 when the window is gone.
    virtual std::uint32_t window_pid(WindowId window) = 0;
    // The file name of the process's executable, trimmed; none for pid 0 or an unreadable process.
    virtual std::optional<std::string> exe_name(std::uint32_t pid) = 0;
    virtual std::optional<std::string> window_class(WindowId window) = 0;
    // Whether the window's input method is composing (Chinese, Japanese and Korean layouts always).
    virtual bool input_method_active(WindowId window) = 0;

    // Errors are the system's text for a failed window creation.
    virtual std::expected<std::unique_ptr<ClipboardWindow>, std::string> open_clipboard_window() = 0;
    virtual ClipboardOwnerInfo clipboard_owner_info() = 0;
    virtual std::uint32_t clipboard_sequence() = 0;
    virtual std::uint32_t clipboard_format_count() = 0;
    // Empties the clipboard when its sequence number is still `sequence`: true when it did. Gives up
    // (false) when the clipboard stays held open by another program for 40 x 10 ms.
    virtual bool empty_clipboard_at(std::uint32_t sequence) = 0;

    // Whether the key is down now; the generic VK_CONTROL, VK_SHIFT and VK_MENU stand for either key.
    virtual bool is_key_down(std::uint16_t vk) = 0;
    // The held modifiers in the fixed order LWin, RWin, LAlt, RAlt, LShift, RShift, LCtrl, RCtrl.
    virtual std::vector<std::uint16_t> held_modifiers(ModifierScan scan) = 0;
    // Sends the events as one batch of input carrying the program's mark; true when all were
    // accepted. An empty list is accepted.
    virtual bool send_key_events(std::span<const KeyEvent> events) = 0;

    // Every key press and release system-wide goes to the listener, on a thread of the desktop's
    // own, until it is replaced or taken away (an empty listener). The listener must not block.
    virtual void watch_keys(KeyListener listener) = 0;
};

// The desktop of this machine: the Windows desktop, or on Linux the simulated one that the dev
// shell shows.
Desktop& system_desktop();

// Releasing the held modifiers: the unassigned key down and up when Win or Alt is held (so that
// releasing it opens no menu), then one key-up per held key in order.
std::vector<KeyEvent> release_events(std::span<const std::uint16_t> held);
// The release sequence, then LCtrl down, V down, V up, LCtrl up.
std::vector<KeyEvent> paste_key_events(std::span<const std::uint16_t> held);
// The same with C in place of V.
std::vector<KeyEvent> copy_key_events(std::span<const std::uint16_t> held);

// The text as the clipboard's Unicode text: UTF-16 little-endian, each lone LF preceded by CR, and a
// NUL unit at the end.
std::string clipboard_text_bytes(std::string_view text);
// Clipboard Unicode text back to UTF-8: up to the first NUL unit, invalid units as U+FFFD, an odd
// last byte dropped.
std::string text_from_clipboard_bytes(std::string_view bytes);
// UTF-16 little-endian bytes decoded whole (no NUL cut), invalid units as U+FFFD.
std::string utf16_bytes_to_utf8(std::string_view bytes);
// The UTF-16 units of a UTF-8 text.
std::u16string utf16_units(std::string_view text);
// Bytes read as UTF-8, ill-formed sequences as U+FFFD.
std::string lossy_utf8_bytes(std::string_view bytes);

// Remote-desktop and virtual-machine clients, by executable name (trimmed, ASCII case ignored).
bool is_remote_client(std::string_view exe);
// Whether an owner executable or a format name says the clipboard holds a spreadsheet's live copy.
bool is_live_copy_owner(std::string_view exe);
bool is_live_copy_format(std::string_view format_name);
// Whether a format is skipped when the clipboard is kept (drawing objects, private ranges).
bool is_unkept_format(std::uint32_t format);
inline constexpr std::size_t kKeptBytesLimit = 64ull * 1024 * 1024;

}  // namespace velto::platform
