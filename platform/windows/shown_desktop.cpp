// The real desktop as the dev shell shows it on Windows (under wine, the wine desktop): the
// applications' top-level windows and the text of their edit fields, read and changed with the
// messages any program may send to another's edit control, and keys that come through SendInput
// without the program's own mark, as from the keyboard. Windows of velto's own process are not
// applications here.
#include "platform/dev_shell/shown_desktop.h"

#include <windows.h>

#include "platform/windows/clipboard.h"
#include "platform/windows/foreground.h"
#include "platform/windows/key_input.h"
#include "platform/windows/wide_text.h"

namespace velto::platform::dev_shell {
namespace {

constexpr UINT kAnswerTime = 1000;      // ms a window has to answer a message
constexpr ULONGLONG kTypeLimit = 5000;  // ms typed keys have to reach the field in front

HWND to_hwnd(WindowId window) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window)); }
WindowId to_id(HWND window) { return static_cast<WindowId>(reinterpret_cast<std::uintptr_t>(window)); }

bool ours(HWND window) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    return pid == GetCurrentProcessId();
}

LRESULT ask(HWND window, UINT message, WPARAM w, LPARAM l) {
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutW(window, message, w, l, SMTO_ABORTIFHUNG, kAnswerTime, &answer)) return 0;
    return static_cast<LRESULT>(answer);
}

// The application's field: the control that has the focus when it is the window in front, else its
// first edit control. Null when it has none.
HWND field_of(HWND window) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (GetForegroundWindow() == window && GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info) &&
        info.hwndFocus && IsChild(window, info.hwndFocus))
        return info.hwndFocus;
    for (const wchar_t* cls : {L"Edit", L"RICHEDIT50W", L"RichEdit20W"})
        if (HWND edit = FindWindowExW(window, nullptr, cls, nullptr)) return edit;
    return nullptr;
}

std::wstring window_text(HWND window) {
    const auto length = ask(window, WM_GETTEXTLENGTH, 0, 0);
    if (length <= 0) return {};
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const auto got = ask(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(std::max<LRESULT>(0, std::min<LRESULT>(got, length))));
    return text;
}

// UTF-8 byte offset of a UTF-16 offset into the text, and back.
std::size_t utf8_offset(std::wstring_view text, std::size_t units) {
    return to_utf8(text.substr(0, std::min(units, text.size()))).size();
}
std::size_t utf16_offset(std::wstring_view text, std::size_t bytes) {
    std::size_t units = 0;
    while (units < text.size() && utf8_offset(text, units + 1) <= bytes) ++units;
    return units;
}

struct Gathered {
    std::vector<HWND> windows;
};

BOOL CALLBACK gather(HWND window, LPARAM out) {
    if (IsWindowVisible(window) && !GetWindow(window, GW_OWNER) && GetWindowTextLengthW(window) > 0 && !ours(window))
        reinterpret_cast<Gathered*>(out)->windows.push_back(window);
    return TRUE;
}

// The clipboard's text, unless velto's own window holds the clipboard: asking it could make it
// render an offered text, which would count as another program taking it.
std::optional<std::string> clipboard_text() {
    if (HWND owner = GetClipboardOwner(); owner && ours(owner)) return std::nullopt;
    if (!IsClipboardFormatAvailable(CF_UNICODETEXT)) return std::nullopt;
    ClipboardOpen open(nullptr);
    if (!open.opened()) return std::nullopt;
    const auto bytes = read_clipboard_bytes(CF_UNICODETEXT);
    if (!bytes) return std::nullopt;
    return text_from_clipboard_bytes(*bytes);
}

std::expected<void, std::string> send_plain(std::span<const KeyEvent> events) {
    auto records = input_records(events);
    for (auto& r : records) r.ki.dwExtraInfo = 0;  // as from the keyboard, not velto's own
    if (records.empty()) return {};
    if (SendInput(static_cast<UINT>(records.size()), records.data(), sizeof(INPUT)) != records.size())
        return std::unexpected("the keys were not taken: " + system_error_text(GetLastError()));
    return {};
}

class WindowsShown final : public ShownDesktop {
public:
    DesktopView view() override {
        Gathered found;
        EnumWindows(gather, reinterpret_cast<LPARAM>(&found));
        DesktopView v;
        for (HWND window : found.windows) {
            ShownApp app;
            app.window = to_id(window);
            app.name = to_utf8(window_text(window));
            DWORD pid = 0;
            GetWindowThreadProcessId(window, &pid);
            app.exe = process_exe_name(pid).value_or("");
            if (HWND field = field_of(window)) {
                const std::wstring text = window_text(field);
                app.text = to_utf8(text);
                const auto selection = static_cast<DWORD>(ask(field, EM_GETSEL, 0, 0));
                app.selection_start = utf8_offset(text, LOWORD(selection));
                app.selection_end = utf8_offset(text, HIWORD(selection));
                app.password = (GetWindowLongW(field, GWL_STYLE) & ES_PASSWORD) != 0;
            }
            v.apps.push_back(std::move(app));
        }
        v.foreground = to_id(GetForegroundWindow());
        v.clipboard = clipboard_text();
        return v;
    }

    std::expected<void, std::string> key(std::uint16_t vk, bool down) override {
        const KeyEvent event = KeyEvent::key(vk, down ? KeyEvent::Direction::Down : KeyEvent::Direction::Up);
        return send_plain(std::span(&event, 1));
    }

    // Keys sent with SendInput reach the field later, through the system's input queue: the typing
    // is done once the field in front holds the text just before its caret (and has changed), so
    // that what the caller does next (a selection, say) sees it. A field that shows the characters
    // otherwise (a line break as two, a field that drops some) is given up to kTypeLimit.
    std::expected<void, std::string> type(std::string_view text) override {
        std::vector<KeyEvent> events;
        const std::wstring typed = to_wide(text);
        for (char16_t unit : utf16_units(text)) {
            events.push_back(KeyEvent::unit(unit, KeyEvent::Direction::Down));
            events.push_back(KeyEvent::unit(unit, KeyEvent::Direction::Up));
        }
        HWND field = front_field();
        // A password field's text is not given to other programs: nothing to wait on.
        if (field && (GetWindowLongW(field, GWL_STYLE) & ES_PASSWORD) != 0) field = nullptr;
        const auto state = [&] {
            const std::wstring now = window_text(field);
            const auto caret = static_cast<std::size_t>(HIWORD(static_cast<DWORD>(ask(field, EM_GETSEL, 0, 0))));
            return std::pair(now, caret);
        };
        const auto before = field ? state() : std::pair<std::wstring, std::size_t>();
        if (auto sent = send_plain(events); !sent) return sent;
        if (!field || typed.empty()) return {};
        const auto deadline = GetTickCount64() + kTypeLimit;
        while (GetTickCount64() < deadline) {
            const auto [now, caret] = state();
            if (now != before.first && caret >= typed.size() && caret <= now.size() &&
                now.compare(caret - typed.size(), typed.size(), typed) == 0)
                break;
            Sleep(10);
        }
        return {};
    }

    std::expected<void, std::string> select(std::size_t start, std::size_t end) override {
        HWND field = front_field();
        if (!field) return std::unexpected(std::string("the window in front has no field"));
        const std::wstring text = window_text(field);
        ask(field, EM_SETSEL, utf16_offset(text, start), static_cast<LPARAM>(utf16_offset(text, end)));
        return {};
    }

    std::expected<void, std::string> bring_to_front(WindowId window) override {
        HWND hwnd = to_hwnd(window);
        if (!window || !IsWindow(hwnd) || ours(hwnd) || GetAncestor(hwnd, GA_ROOT) != hwnd)
            return std::unexpected(std::string("not an application's window"));
        if (IsIconic(hwnd)) ShowWindow(hwnd, SW_RESTORE);
        if (!SetForegroundWindow(hwnd)) return std::unexpected(std::string("Windows did not bring it to the front"));
        return {};
    }

    std::expected<void, std::string> set_password(bool password) override {
        HWND field = front_field();
        if (!field) return std::unexpected(std::string("the window in front has no field"));
        ask(field, EM_SETPASSWORDCHAR, password ? L'*' : 0, 0);
        InvalidateRect(field, nullptr, TRUE);
        // A multi-line field (Notepad's) takes no password character: said, not answered as done.
        if (((GetWindowLongW(field, GWL_STYLE) & ES_PASSWORD) != 0) != password)
            return std::unexpected(
                std::string("the field in front cannot be made a password field (a multi-line field)"));
        return {};
    }

    // A program cannot lock the session and come back; the person locks it (Windows + L).
    std::expected<void, std::string> set_locked(bool) override {
        return std::unexpected(std::string("the lock screen is the simulated desktop's only"));
    }

private:
    static HWND front_field() {
        HWND front = GetForegroundWindow();
        return front && !ours(front) ? field_of(front) : nullptr;
    }
};

}  // namespace

ShownDesktop* shown_desktop() {
    static WindowsShown shown;
    return &shown;
}

}  // namespace velto::platform::dev_shell
