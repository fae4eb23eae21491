#include "app/state/runtime.h"

namespace velto::app::state {

core::base::Runtime& command_runtime() {
    // Kept for the whole process: tasks may still be answering while the process ends. The blocking
    // pool is wide: the run's long-lived loops (the pending meetings, the calendar, the move service's
    // poll and inbox, the status report, the reconnect's link watch, the recording follower, the
    // import's retry timer, ...) each hold one of its threads for the whole run, and the quit's own
    // saving must still find a free one.
    static core::base::Runtime* runtime = new core::base::Runtime(4, 32);
    return *runtime;
}

}  // namespace velto::app::state
