#include "core/base/stop.h"

#include <algorithm>

namespace velto::core::base::stop_detail {

bool State::request() {
    std::unique_lock lk(mu);
    if (requested.load(std::memory_order_relaxed)) return false;
    // Set under the lock, so that a callback added from now on runs at once instead.
    requested.store(true, std::memory_order_release);
    requester = std::this_thread::get_id();
    while (!callbacks.empty()) {
        running = callbacks.front();
        callbacks.erase(callbacks.begin());
        lk.unlock();
        // May end its own StopCallback (on this thread, which then does not wait for it).
        running->run();
        lk.lock();
        running = nullptr;
        ran.notify_all();
    }
    return true;
}

bool State::add(Callback* callback) {
    std::lock_guard lk(mu);
    if (requested.load(std::memory_order_relaxed)) return false;
    callbacks.push_back(callback);
    return true;
}

void State::remove(Callback* callback) {
    std::unique_lock lk(mu);
    if (const auto it = std::find(callbacks.begin(), callbacks.end(), callback); it != callbacks.end()) {
        callbacks.erase(it);
        return;
    }
    if (requester == std::this_thread::get_id()) return;
    ran.wait(lk, [&] { return running != callback; });
}

}  // namespace velto::core::base::stop_detail
