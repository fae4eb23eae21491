#pragma once
// The run time of the program's tasks: the command wrappers' tasks and the tasks the set-up step,
// the sign-in and the quit start. One pool (4 workers, 8 blocking threads), made on first use, kept
// for the whole process: tasks may still be answering while the process ends.
#include "core/base/runtime.h"

namespace velto::app::state {

core::base::Runtime& command_runtime();

}  // namespace velto::app::state
