/*
 * Runs a command body against a reader built from its invoke and answers through the invoke's
 * resolver, either inline or from a spawned task.
 */
#include "app/commands/wrappers.h"

namespace velto::app::commands {

void finish(const Invoke& invoke, Answer answer) {
    if (answer) {
        // A trial write, since text that is not valid UTF-8 throws when dumped.
        try {
            (void)answer->dump();
        } catch (const nlohmann::ordered_json::exception& e) {
            answer = std::unexpected(std::string(e.what()));
        }
    }
    invoke.resolver->answer(std::move(answer));
}

void run_sync(Invoke invoke, const Body& body) {
    Args args(invoke);
    finish(invoke, body(args));
}

void run_async(Invoke invoke, Body body) {
    state::command_runtime().spawn([invoke = std::move(invoke), body = std::move(body)]() mutable {
        Args args(invoke);
        finish(invoke, body(args));
    });
}

}  // namespace velto::app::commands
