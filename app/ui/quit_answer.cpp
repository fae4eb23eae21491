/*
 * Holds one receiver behind a mutex and empties the slot as it takes the receiver out, so each
 * receiver runs at most once.
 */
#include "app/ui/quit_answer.h"

#include <mutex>
#include <utility>

namespace velto::app::ui {
namespace {

std::mutex g_mu;
std::function<void(bool)> g_receiver;

}  // namespace

void wait_for_quit_answer(std::function<void(bool)> receiver) {
    std::lock_guard lk(g_mu);
    g_receiver = std::move(receiver);
}

bool quit_answer_waiting() {
    std::lock_guard lk(g_mu);
    return static_cast<bool>(g_receiver);
}

void answer_quit(bool yes) {
    std::function<void(bool)> receiver;
    {
        std::lock_guard lk(g_mu);
        receiver = std::exchange(g_receiver, nullptr);
    }
    // Called unlocked, so the receiver may itself use this slot without a deadlock.
    if (receiver) receiver(yes);
}

}  // namespace velto::app::ui
