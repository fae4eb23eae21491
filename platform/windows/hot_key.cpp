// The Windows hot key: a thread of its own registers the key on its message queue (no window) and
// calls the callback for each WM_HOTKEY until it is told to quit.
#include "platform/hot_key.h"

#include <windows.h>

#include <future>
#include <thread>
#include <variant>

#include "platform/process.h"
#include "platform/windows/wide_text.h"

namespace velto::platform {
namespace {

// Every hot-key thread registers its key on its own queue, so one identifier serves them all.
constexpr int kHotKeyId = 0x5650;

using Answer = std::variant<DWORD, std::string>;  // the thread id, or the refusal

void hot_key_thread(HotKeyCombo combo, const HotKeyCallback& callback, std::promise<Answer>& answer) {
    set_thread_name("velto-paste-last-key");
    MSG msg;
    // A queue exists only once the thread asks for a message; the key is registered on it.
    PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    if (!RegisterHotKey(nullptr, kHotKeyId, combo.modifiers | hot_key_mod::kNoRepeat, combo.vk)) {
        answer.set_value(system_error_text(GetLastError()));
        return;
    }
    answer.set_value(GetCurrentThreadId());
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.message != WM_HOTKEY || msg.wParam != kHotKeyId || !callback) continue;
        try {
            callback();
        } catch (...) {
            // A failing callback must not take the key away; the next press calls it again.
        }
    }
    UnregisterHotKey(nullptr, kHotKeyId);
}

class WindowsHotKey final : public HotKeyThread {
public:
    WindowsHotKey(std::thread thread, DWORD thread_id) : thread_(std::move(thread)), thread_id_(thread_id) {}
    ~WindowsHotKey() override { [[maybe_unused]] auto stopped = stop(); }

    std::expected<void, std::string> stop() override {
        if (!thread_.joinable()) return {};
        if (!PostThreadMessageW(thread_id_, WM_QUIT, 0, 0)) {
            const DWORD error = GetLastError();
            thread_.detach();
            return std::unexpected(system_error_text(error));
        }
        thread_.join();
        return {};
    }

private:
    std::thread thread_;
    DWORD thread_id_;
};

}  // namespace

std::expected<std::unique_ptr<HotKeyThread>, std::string> register_hot_key(HotKeyCombo combo, HotKeyCallback callback) {
    // The thread alone holds the promise: ending without an answer breaks it.
    auto answer = std::make_shared<std::promise<Answer>>();
    std::future<Answer> reply = answer->get_future();
    std::thread thread;
    try {
        thread = std::thread([combo, callback = std::move(callback), answer = std::move(answer)] {
            try {
                hot_key_thread(combo, callback, *answer);
            } catch (...) {
                // Ended before answering: the registration learns it from the broken promise.
            }
        });
    } catch (const std::system_error& e) {
        return std::unexpected(std::string(e.what()));
    }
    Answer result;
    try {
        result = reply.get();
    } catch (const std::future_error&) {
        thread.join();
        return std::unexpected(std::string("paste-last shortcut thread ended during setup"));
    }
    if (auto* refusal = std::get_if<std::string>(&result)) {
        thread.join();
        return std::unexpected(std::move(*refusal));
    }
    return std::make_unique<WindowsHotKey>(std::move(thread), std::get<DWORD>(result));
}

}  // namespace velto::platform
