#include "platform/windows/keyboard_hook.h"

#include <windows.h>

#include "platform/windows/wide_text.h"

namespace velto::platform {
namespace {

// The hook procedure runs on the thread that installed the hook, so each hook thread keeps its
// listener in a slot of its own.
thread_local const KeyListener* hook_listener = nullptr;
thread_local HHOOK hook_handle = nullptr;

LRESULT CALLBACK keyboard_proc(int code, WPARAM message, LPARAM data) {
    if (code == HC_ACTION && hook_listener && *hook_listener) {
        const auto* key = reinterpret_cast<const KBDLLHOOKSTRUCT*>(data);
        const bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
        const bool up = message == WM_KEYUP || message == WM_SYSKEYUP;
        if (down || up) {
            try {
                (*hook_listener)(KeyStroke{static_cast<std::uint16_t>(key->vkCode),
                                           down ? KeyEvent::Direction::Down : KeyEvent::Direction::Up,
                                           static_cast<std::uint64_t>(key->dwExtraInfo)});
            } catch (...) {
                // A failing listener must not swallow the key for the whole desktop.
            }
        }
    }
    return CallNextHookEx(nullptr, code, message, data);
}

}  // namespace

std::expected<std::unique_ptr<KeyboardHook>, std::string> KeyboardHook::start(KeyListener listener) {
    auto shared = std::make_shared<KeyListener>(std::move(listener));
    MessageThreadWork work;
    work.name = "velto-key-hook";
    work.ended_text = "keyboard hook thread ended during setup";
    work.set_up = [shared]() -> std::expected<void, std::string> {
        hook_listener = shared.get();
        hook_handle = SetWindowsHookExW(WH_KEYBOARD_LL, keyboard_proc, GetModuleHandleW(nullptr), 0);
        if (!hook_handle) return std::unexpected(system_error_text(GetLastError()));
        return {};
    };
    work.tear_down = [shared] {
        UnhookWindowsHookEx(hook_handle);
        hook_handle = nullptr;
        hook_listener = nullptr;
    };
    auto thread = MessageThread::start(std::move(work));
    if (!thread) return std::unexpected(std::move(thread.error()));
    return std::unique_ptr<KeyboardHook>(new KeyboardHook(std::move(*thread)));
}

}  // namespace velto::platform
