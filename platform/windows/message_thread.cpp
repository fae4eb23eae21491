#include "platform/windows/message_thread.h"

#include <future>
#include <memory>
#include <system_error>
#include <variant>

#include "platform/process.h"
#include "platform/windows/wide_text.h"

namespace velto::platform {
namespace {

using Answer = std::variant<DWORD, std::string>;  // the thread id, or the set-up's refusal

void run(const MessageThreadWork& work, std::promise<Answer>& answer) {
    set_thread_name(work.name);
    MSG msg;
    // A thread has a queue only once it asks for a message.
    PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    if (auto ready = work.set_up ? work.set_up() : std::expected<void, std::string>{}; !ready) {
        answer.set_value(std::move(ready.error()));
        return;
    }
    answer.set_value(GetCurrentThreadId());
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (!work.on_message) continue;
        try {
            work.on_message(msg);
        } catch (...) {
            // A failing handler must not end the thread; the next message is handled again.
        }
    }
    if (work.tear_down) work.tear_down();
}

}  // namespace

std::expected<std::unique_ptr<MessageThread>, std::string> MessageThread::start(MessageThreadWork work) {
    // The thread alone holds the promise: ending without an answer breaks it.
    auto answer = std::make_shared<std::promise<Answer>>();
    std::future<Answer> reply = answer->get_future();
    std::string ended = work.ended_text;
    std::thread thread;
    try {
        thread = std::thread([work = std::move(work), answer = std::move(answer)] {
            try {
                run(work, *answer);
            } catch (...) {
                // Ended before answering: the start learns it from the broken promise.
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
        return std::unexpected(std::move(ended));
    }
    if (auto* refusal = std::get_if<std::string>(&result)) {
        thread.join();
        return std::unexpected(std::move(*refusal));
    }
    return std::unique_ptr<MessageThread>(new MessageThread(std::move(thread), std::get<DWORD>(result)));
}

MessageThread::~MessageThread() { [[maybe_unused]] auto stopped = stop(); }

std::expected<void, std::string> MessageThread::stop() {
    if (!thread_.joinable()) return {};
    if (!PostThreadMessageW(thread_id_, WM_QUIT, 0, 0)) {
        const DWORD error = GetLastError();
        thread_.detach();
        return std::unexpected(system_error_text(error));
    }
    thread_.join();
    return {};
}

}  // namespace velto::platform
