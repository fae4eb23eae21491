#include "platform/windows/clipboard_window.h"

#include <windows.h>

#include <chrono>
#include <mutex>

#include "platform/windows/clipboard.h"
#include "platform/windows/wide_text.h"

namespace velto::platform {
namespace {

constexpr wchar_t kClassName[] = L"velto-clipboard";
constexpr std::string_view kExcludeFlag = "ExcludeClipboardContentFromMonitorProcessing";
constexpr std::string_view kHistoryFlag = "CanIncludeInClipboardHistory";
constexpr std::string_view kCloudFlag = "CanUploadToCloudClipboard";
constexpr std::string_view kEditorFormats[] = {"vscode-editor-data", "Chromium Web Custom MIME Data Format"};
constexpr auto kKeepBudget = std::chrono::milliseconds(500);
constexpr std::size_t kRecordLimit = 64;

// The text a window offers, and who first asked for it. Held by the window's object and reached
// from the window through its user data (not thread_local: mingw may free a thread's storage before
// its objects are destroyed).
struct PendingText {
    std::optional<std::string> units;  // clipboard Unicode text bytes, NUL included
    std::optional<std::uint32_t> expect_pid;
    TakenBy taken_by = TakenBy::Nobody;
};

void render_text(const PendingText& pending) {
    if (pending.units) set_clipboard_bytes(CF_UNICODETEXT, *pending.units);
}

LRESULT CALLBACK clipboard_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* held = reinterpret_cast<PendingText*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!held) return DefWindowProcW(window, message, wparam, lparam);
    PendingText& pending = *held;
    if (message == WM_RENDERFORMAT && wparam == CF_UNICODETEXT) {
        // The program asking is the one that holds the clipboard open now.
        const HWND asker = GetOpenClipboardWindow();
        DWORD pid = 0;
        if (asker) GetWindowThreadProcessId(asker, &pid);
        if (pending.units) {
            const bool target =
                pending.taken_by == TakenBy::Target || (asker && pending.expect_pid && pid == *pending.expect_pid);
            pending.taken_by = target ? TakenBy::Target : TakenBy::Other;
        }
        render_text(pending);
        return 0;
    }
    if (message == WM_RENDERALLFORMATS) {
        if (OpenClipboard(window)) {
            if (GetClipboardOwner() == window) render_text(pending);
            CloseClipboard();
        }
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

std::uint32_t little_endian_u32(std::string_view bytes) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
    return value;
}

bool same_flag_name(std::string_view name, std::string_view flag) {
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    if (name.size() != flag.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(name[i]) != lower(flag[i])) return false;
    }
    return true;
}

class WinClipboardWindow final : public ClipboardWindow {
public:
    explicit WinClipboardWindow(HWND window) : window_(window) {
        SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&pending_));
    }

    ~WinClipboardWindow() override {
        // Destroyed first, so that a text it still offers is rendered (WM_RENDERALLFORMATS) while
        // the slot still holds it.
        DestroyWindow(window_);
    }

    std::expected<void, std::string> offer_text(std::string_view text, std::optional<std::uint32_t> expect_pid,
                                                ExcludeFromMonitors exclude) override {
        pending_ = PendingText{clipboard_text_bytes(text), expect_pid, TakenBy::Nobody};
        ClipboardOpen open(window_);
        if (!open.opened()) return std::unexpected(std::string(kClipboardBusy));
        if (!EmptyClipboard()) return std::unexpected(system_error_text(GetLastError()));
        const std::string zero(4, '\0');
        if (exclude == ExcludeFromMonitors::Yes) set_clipboard_bytes(registered_format(kExcludeFlag), zero);
        set_clipboard_bytes(registered_format(kHistoryFlag), zero);
        set_clipboard_bytes(registered_format(kCloudFlag), zero);
        SetClipboardData(CF_UNICODETEXT, nullptr);  // rendered on request
        return {};
    }

    std::expected<void, std::string> leave_text() override {
        if (GetClipboardOwner() == window_) {
            ClipboardOpen open(window_);
            if (!open.opened()) return std::unexpected(std::string(kClipboardBusy));
            render_text(pending_);
        }
        pending_.units.reset();
        return {};
    }

    void clear_text() override { pending_.units.reset(); }
    TakenBy taken_by() const override { return pending_.taken_by; }

    void pump() override {
        MSG msg;
        while (PeekMessageW(&msg, window_, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }

    bool owns_clipboard() const override { return GetClipboardOwner() == window_; }

    KeptClipboard keep_clipboard() override {
        KeptClipboard kept;
        ClipboardOpen open(window_);
        kept.sequence = GetClipboardSequenceNumber();
        if (!open.opened()) return kept;
        const auto start = std::chrono::steady_clock::now();
        std::size_t total = 0;
        for (UINT format = EnumClipboardFormats(0); format != 0; format = EnumClipboardFormats(format)) {
            if (std::chrono::steady_clock::now() - start > kKeepBudget) break;
            if (is_unkept_format(format)) continue;
            HANDLE data = GetClipboardData(format);
            if (!data) continue;
            const SIZE_T size = GlobalSize(data);
            if (size == 0 || total + size > kKeptBytesLimit) continue;
            auto bytes = read_clipboard_bytes(format);
            if (!bytes) continue;
            total += bytes->size();
            kept.formats.push_back({format, std::move(*bytes)});
        }
        return kept;
    }

    std::expected<void, std::string> restore_clipboard(const KeptClipboard& kept) override {
        ClipboardOpen open(window_);
        if (!open.opened()) return std::unexpected(std::string(kClipboardBusy));
        if (!EmptyClipboard()) return std::unexpected(system_error_text(GetLastError()));
        for (const KeptFormat& f : kept.formats) set_clipboard_bytes(f.format, f.bytes);
        return {};
    }

    std::optional<ClipboardCopy> read_copy() override {
        ClipboardOpen open(window_);
        if (!open.opened()) return std::nullopt;
        ClipboardCopy copy;
        for (UINT format = EnumClipboardFormats(0); format != 0 && copy.records.size() < kRecordLimit;
             format = EnumClipboardFormats(format)) {
            auto name = clipboard_format_name(format);
            if (!name) continue;
            ClipboardFormatRecord record{*name, std::nullopt};
            if (same_flag_name(*name, kHistoryFlag) || same_flag_name(*name, kCloudFlag)) {
                if (auto bytes = read_clipboard_bytes(format); bytes && bytes->size() >= 4)
                    record.value = little_endian_u32(*bytes);
            }
            copy.records.push_back(std::move(record));
        }
        if (auto bytes = read_clipboard_bytes(CF_UNICODETEXT)) copy.text = text_from_clipboard_bytes(*bytes);
        for (std::string_view name : kEditorFormats) {
            auto bytes = read_clipboard_bytes(registered_format(name));
            if (!bytes) continue;
            copy.editor_marks.push_back(lossy_utf8_bytes(*bytes));
            copy.editor_marks.push_back(utf16_bytes_to_utf8(*bytes));
        }
        return copy;
    }

private:
    HWND window_;
    PendingText pending_;
};

}  // namespace

std::expected<std::unique_ptr<ClipboardWindow>, std::string> make_clipboard_window() {
    static std::once_flag registered;
    std::call_once(registered, [] {
        WNDCLASSEXW cls{};
        cls.cbSize = sizeof cls;
        cls.lpfnWndProc = clipboard_window_proc;
        cls.hInstance = GetModuleHandleW(nullptr);
        cls.lpszClassName = kClassName;
        RegisterClassExW(&cls);  // a failure shows up as a failed creation
    });
    HWND window = CreateWindowExW(0, kClassName, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    if (!window) {
        const DWORD error = GetLastError();
        return std::unexpected(hresult_text(error ? HRESULT_FROM_WIN32(error) : E_FAIL));
    }
    return std::make_unique<WinClipboardWindow>(window);
}

}  // namespace velto::platform
