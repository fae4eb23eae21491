#pragma once
// A thread of its own with a message queue: it sets itself up (registers a hot key, installs a
// keyboard hook), hands each message to the caller's handler, and ends on WM_QUIT after undoing
// its set-up. Starting waits (without a time limit) for the set-up's answer; stopping posts
// WM_QUIT and joins the thread, or leaves it unjoined when the post fails, so that it never hangs.
#include <windows.h>

#include <expected>
#include <functional>
#include <string>
#include <thread>

namespace velto::platform {

struct MessageThreadWork {
    std::string name;
    // The error when the thread ends before its set-up answers.
    std::string ended_text;
    // Runs first, on the new thread, once it has a queue; an error ends the thread at once.
    std::function<std::expected<void, std::string>()> set_up;
    std::function<void(const MSG&)> on_message;
    // Runs after the loop ends (only when the set-up succeeded).
    std::function<void()> tear_down;
};

class MessageThread {
public:
    // Errors: the set-up's text, `ended_text`, or the text of a thread that could not be started.
    static std::expected<std::unique_ptr<MessageThread>, std::string> start(MessageThreadWork work);
    ~MessageThread();
    MessageThread(const MessageThread&) = delete;
    MessageThread& operator=(const MessageThread&) = delete;

    // A second call does nothing. The error is the system's text for a failed WM_QUIT post.
    std::expected<void, std::string> stop();
    DWORD thread_id() const { return thread_id_; }

private:
    MessageThread(std::thread thread, DWORD thread_id) : thread_(std::move(thread)), thread_id_(thread_id) {}
    std::thread thread_;
    DWORD thread_id_;
};

}  // namespace velto::platform
