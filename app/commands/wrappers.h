#pragma once
// The two ways a wrapper runs a command. A sync wrapper reads the parameters and runs the body on
// the main thread before the dispatcher returns; an async wrapper moves the whole invoke into a
// task of the command run time at once and reads, runs and answers there, so even a bad argument
// is answered from the task. Either way the answer goes through the invoke's resolver exactly once.
//
// A body is written as one function of the argument reader: it reads its parameters in order,
// returns the reader's failure when one is set, and otherwise runs and gives its answer.
#include <expected>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/commands/args.h"
#include "app/commands/invoke.h"
#include "app/state/runtime.h"
#include "core/base/runtime.h"

namespace velto::app::commands {

// A success value (null for a body that gives nothing) or the failure text.
using Answer = std::expected<Json, std::string>;
using Body = std::function<Answer(Args&)>;

// The reader's failure as an answer; use after reading, when !args.ok().
inline Answer read_failure(const Args& args) { return std::unexpected(*args.failure()); }

// The run time on which async commands run is state::command_runtime().

void run_sync(Invoke invoke, const Body& body);
void run_async(Invoke invoke, Body body);

// Sends the answer through the resolver; a value that cannot be written as JSON is answered as a
// failure with the writer's message.
void finish(const Invoke& invoke, Answer answer);

}  // namespace velto::app::commands
