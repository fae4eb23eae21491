#pragma once
// The sign-out question's process-wide marks, which other parts raise for the home page (the
// tray, the local web server, the web window) and the sign-out reads: one run at a time passes
// `running`; `question_waiting` is the question waiting for the home page; `web_mark` says where a
// waiting question came from. Single atomic bytes, exchanged without a lock.
#include <atomic>
#include <cstdint>

namespace velto::app::windows {

// Where a waiting question came from: a web-window sign-out that named the person signed in here,
// or one that named no one.
enum class WebMark : std::uint8_t { None = 0, NamedThisPerson = 1, NamedNoOne = 2 };

struct SignOutAskFlags {
    std::atomic<bool> running{false};
    std::atomic<bool> question_waiting{false};
    std::atomic<std::uint8_t> web_mark{0};
};
SignOutAskFlags& sign_out_ask_flags();

// Raises the question for the home page.
void raise_sign_out_question(WebMark mark);
// Takes the waiting question (the status answer reads it once).
bool take_sign_out_question();

}  // namespace velto::app::windows
