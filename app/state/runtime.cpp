#include "app/state/runtime.h"

namespace velto::app::state {

core::base::Runtime& command_runtime() {
    // Kept for the whole process: tasks may still be answering while the process ends.
    static core::base::Runtime* runtime = new core::base::Runtime(4, 8);
    return *runtime;
}

}  // namespace velto::app::state
