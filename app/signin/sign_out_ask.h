#pragma once
// The sign-out question: before a sign-out removes the person's history, totals and waiting work
// from this PC, the person is asked when something would be lost. This module holds the three
// process-wide flags through which other parts raise the question on the home page (single atomic
// bytes, exchanged without a lock).
#include <atomic>
#include <cstdint>

namespace velto::app::signin {

// Where a waiting question came from: a web-window sign-out that named the person signed in here,
// or one that named no one.
enum class WebMark : std::uint8_t { None = 0, NamedThisPerson = 1, NamedNoOne = 2 };

struct SignOutAskFlags {
    std::atomic<bool> running{false};
    std::atomic<bool> question_waiting{false};
    std::atomic<std::uint8_t> web_mark{0};
};
SignOutAskFlags& sign_out_ask_flags();

// Raises the question for the home page (the tray, the local web server and the web window do).
void raise_sign_out_question(WebMark mark);
// Takes the waiting question (the status answer reads it once).
bool take_sign_out_question();

}  // namespace velto::app::signin
