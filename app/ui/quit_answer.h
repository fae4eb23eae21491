#pragma once
// The answer to the quit question: the question, when it asks, leaves a one-shot receiver here;
// the person's answer (the home page's buttons, or "no" when the home window closes) takes it out
// and hands it the answer. A second answer finds the slot empty and does nothing. The slot has its
// own lock, held only to put or take the receiver; the receiver runs after the lock is let go.
#include <functional>

namespace velto::app::ui {

// Leaves the receiver of the next answer (a receiver left before and never answered is replaced).
void wait_for_quit_answer(std::function<void(bool)> receiver);
// Whether a receiver waits.
bool quit_answer_waiting();
// Hands the answer to the waiting receiver, if one waits; otherwise nothing happens.
void answer_quit(bool yes);

}  // namespace velto::app::ui
