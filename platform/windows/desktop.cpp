// The Windows desktop: the window in front, the clipboard, the keyboard's state and injected keys,
// and the system-wide key watch. The paste and the selection read stand on these primitives.
#include "platform/desktop.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <mutex>

#include "platform/windows/clipboard.h"
#include "platform/windows/clipboard_window.h"
#include "platform/windows/foreground.h"
#include "platform/windows/key_input.h"
#include "platform/windows/keyboard_hook.h"

namespace velto::platform {
namespace {

constexpr std::array<std::uint16_t, 8> kModifierOrder = {vk::kLWin,   vk::kRWin,   vk::kLAlt,  vk::kRAlt,
                                                         vk::kLShift, vk::kRShift, vk::kLCtrl, vk::kRCtrl};
constexpr std::size_t kNameLimit = 64;

HWND to_hwnd(WindowId window) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window)); }
WindowId to_id(HWND window) { return static_cast<WindowId>(reinterpret_cast<std::uintptr_t>(window)); }

class WindowsDesktop final : public Desktop {
public:
    WindowId foreground_window() override { return to_id(GetForegroundWindow()); }

    std::uint32_t window_pid(WindowId window) override {
        DWORD pid = 0;
        if (window && GetWindowThreadProcessId(to_hwnd(window), &pid) == 0) return 0;
        return pid;
    }

    std::optional<std::string> exe_name(std::uint32_t pid) override { return process_exe_name(pid); }
    std::optional<std::string> window_class(WindowId window) override { return class_name(to_hwnd(window)); }
    bool input_method_active(WindowId window) override { return input_method_open(to_hwnd(window)); }

    std::expected<std::unique_ptr<ClipboardWindow>, std::string> open_clipboard_window() override {
        return make_clipboard_window();
    }

    ClipboardOwnerInfo clipboard_owner_info() override {
        ClipboardOwnerInfo info;
        DWORD pid = 0;
        if (HWND owner = GetClipboardOwner()) GetWindowThreadProcessId(owner, &pid);
        info.owner_known = pid != 0;
        info.owner_pid = pid;
        const auto exe = process_exe_name(pid);
        std::vector<std::string> names;
        {
            ClipboardOpen open(nullptr);
            if (open.opened()) {
                for (UINT f = EnumClipboardFormats(0); f != 0 && names.size() < kNameLimit; f = EnumClipboardFormats(f))
                    if (auto name = clipboard_format_name(f)) names.push_back(std::move(*name));
            }
        }
        info.live_copy = (exe && is_live_copy_owner(*exe)) ||
                         std::ranges::any_of(names, [](const std::string& n) { return is_live_copy_format(n); });
        return info;
    }

    std::uint32_t clipboard_sequence() override { return GetClipboardSequenceNumber(); }
    std::uint32_t clipboard_format_count() override {
        const int count = CountClipboardFormats();
        return count > 0 ? static_cast<std::uint32_t>(count) : 0;
    }

    bool empty_clipboard_at(std::uint32_t sequence) override {
        if (GetClipboardSequenceNumber() != sequence) return false;
        ClipboardOpen open(nullptr);
        // Compared again once open: something copied meanwhile is never emptied.
        return open.opened() && GetClipboardSequenceNumber() == sequence && EmptyClipboard();
    }

    bool is_key_down(std::uint16_t key) override { return (GetAsyncKeyState(key) & 0x8000) != 0; }

    std::vector<std::uint16_t> held_modifiers(ModifierScan scan) override {
        std::vector<std::uint16_t> held;
        const std::size_t count = scan == ModifierScan::All ? 8 : 6;
        for (std::size_t i = 0; i < count; ++i)
            if (is_key_down(kModifierOrder[i])) held.push_back(kModifierOrder[i]);
        return held;
    }

    bool send_key_events(std::span<const KeyEvent> events) override { return send_input_records(events); }

    void watch_keys(KeyListener listener) override {
        std::unique_ptr<KeyboardHook> old;
        {
            std::lock_guard lock(mu_);
            old = std::move(hook_);
        }
        old.reset();  // stopped outside the lock: the hook's thread may be reporting a key
        if (!listener) return;
        auto started = KeyboardHook::start(std::move(listener));
        if (!started) return;  // no key watch: shortcuts stay silent, as without a hook
        std::lock_guard lock(mu_);
        hook_ = std::move(*started);
    }

private:
    std::mutex mu_;
    std::unique_ptr<KeyboardHook> hook_;
};

}  // namespace

Desktop& system_desktop() {
    // Never destroyed: tasks still running while the process ends may use it.
    static auto* desktop = new WindowsDesktop();
    return *desktop;
}

}  // namespace velto::platform
