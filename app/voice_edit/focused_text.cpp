#include "app/voice_edit/focused_text.h"

#include <memory>
#include <system_error>
#include <thread>

#include "platform/process.h"

namespace velto::app::voice_edit {

void focused_text_thread(platform::UiAutomation& automation, std::promise<FocusedText> reply) {
    reply.set_value(automation.read_focused_text());
}

FocusedText read_focused_text(platform::UiAutomation& automation, std::chrono::milliseconds wait) {
    std::promise<FocusedText> reply;
    auto answer = reply.get_future();
    try {
        std::thread([&automation, reply = std::move(reply)]() mutable {
            platform::set_thread_name(kSelectionThreadName);
            focused_text_thread(automation, std::move(reply));
        }).detach();
    } catch (const std::system_error&) {
        return {};  // no thread could be started
    }
    if (answer.wait_for(wait) != std::future_status::ready) return {};
    return answer.get();
}

}  // namespace velto::app::voice_edit
