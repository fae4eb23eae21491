#pragma once
// The system-wide key watch on Windows: a low-level keyboard hook installed on a thread of its own
// that runs a message loop, handing every key press and release (with the extra information it
// carried, so the program's own injected keys are recognisable) to one listener. The listener runs
// on the hook's thread and must not block: the system drops a hook that answers late. Starting
// waits for the hook to be installed; stopping ends the thread within one message round trip.
#include <expected>
#include <memory>
#include <string>

#include "platform/desktop.h"
#include "platform/windows/message_thread.h"

namespace velto::platform {

class KeyboardHook {
public:
    // Errors: the system's text when the hook cannot be installed.
    static std::expected<std::unique_ptr<KeyboardHook>, std::string> start(KeyListener listener);
    std::expected<void, std::string> stop() { return thread_->stop(); }

private:
    explicit KeyboardHook(std::unique_ptr<MessageThread> thread) : thread_(std::move(thread)) {}
    std::unique_ptr<MessageThread> thread_;
};

}  // namespace velto::platform
