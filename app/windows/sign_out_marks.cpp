/*
 * Holds the shared sign-out flags and raises or takes the waiting question.
 */
#include "app/windows/sign_out_marks.h"

namespace velto::app::windows {

SignOutAskFlags& sign_out_ask_flags() {
    static SignOutAskFlags flags;
    return flags;
}

void raise_sign_out_question(WebMark mark) {
    auto& f = sign_out_ask_flags();
    f.web_mark.store(static_cast<std::uint8_t>(mark));
    // Set after the mark, so whoever sees the question waiting finds its origin stored.
    f.question_waiting.store(true);
}

bool take_sign_out_question() { return sign_out_ask_flags().question_waiting.exchange(false); }

}  // namespace velto::app::windows
