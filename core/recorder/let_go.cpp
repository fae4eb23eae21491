#include "core/recorder/let_go.h"

#include <condition_variable>
#include <mutex>

#include "core/base/stop.h"

namespace velto::core::recorder {

base::Watch<bool>& velto_import::link_gone() {
    static base::Watch<bool> signal(false);
    return signal;
}

void session::wait_let_go(base::Watch<bool>::Receiver& let_go, core::base::StopToken stop) {
    for (;;) {
        if (let_go.value()) return;
        if (stop.stop_requested()) return;
        if (let_go.wait_changed(stop)) continue;
        if (stop.stop_requested()) return;
        // The owner is gone: nothing will change any more; wait for the caller's stop alone.
        std::mutex mu;
        core::base::StopCondition cv;
        std::unique_lock lk(mu);
        cv.wait(lk, stop, [] { return false; });
        return;
    }
}

}  // namespace velto::core::recorder
