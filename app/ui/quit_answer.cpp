#include "app/ui/quit_answer.h"

#include <memory>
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

std::future<bool> new_quit_question() {
    auto question = std::make_shared<std::promise<bool>>();
    auto answer = question->get_future();
    wait_for_quit_answer([question](bool yes) { question->set_value(yes); });
    return answer;
}

void answer_quit(bool yes) {
    std::function<void(bool)> receiver;
    {
        std::lock_guard lk(g_mu);
        receiver = std::exchange(g_receiver, nullptr);
    }
    if (receiver) receiver(yes);
}

}  // namespace velto::app::ui
