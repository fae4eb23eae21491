// The Windows hot key: a thread of its own registers the key on its message queue (no window) and
// calls the callback for each WM_HOTKEY until it is told to quit.
#include "platform/hot_key.h"

#include <windows.h>

#include "platform/windows/message_thread.h"
#include "platform/windows/wide_text.h"

namespace velto::platform {
namespace {

// Every hot-key thread registers its key on its own queue, so one identifier serves them all.
constexpr int kHotKeyId = 0x5650;

class WindowsHotKey final : public HotKeyThread {
public:
    explicit WindowsHotKey(std::unique_ptr<MessageThread> thread) : thread_(std::move(thread)) {}
    std::expected<void, std::string> stop() override { return thread_->stop(); }

private:
    std::unique_ptr<MessageThread> thread_;
};

}  // namespace

std::expected<std::unique_ptr<HotKeyThread>, std::string> register_hot_key(HotKeyCombo combo, HotKeyCallback callback) {
    MessageThreadWork work;
    work.name = "velto-paste-last-key";
    work.ended_text = "paste-last shortcut thread ended during setup";
    work.set_up = [combo]() -> std::expected<void, std::string> {
        if (!RegisterHotKey(nullptr, kHotKeyId, combo.modifiers | hot_key_mod::kNoRepeat, combo.vk))
            return std::unexpected(system_error_text(GetLastError()));
        return {};
    };
    work.on_message = [callback = std::move(callback)](const MSG& msg) {
        if (msg.message == WM_HOTKEY && msg.wParam == kHotKeyId && callback) callback();
    };
    work.tear_down = [] { UnregisterHotKey(nullptr, kHotKeyId); };
    auto thread = MessageThread::start(std::move(work));
    if (!thread) return std::unexpected(std::move(thread.error()));
    return std::make_unique<WindowsHotKey>(std::move(*thread));
}

}  // namespace velto::platform
