#include "app/commands/wrappers.h"

namespace velto::app::commands {

core::base::Runtime& command_runtime() {
    // Kept for the whole process: tasks may still be answering while the process ends.
    static core::base::Runtime* runtime = new core::base::Runtime(4, 8);
    return *runtime;
}

void finish(const Invoke& invoke, Answer answer) {
    if (answer) {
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
    command_runtime().spawn([invoke = std::move(invoke), body = std::move(body)]() mutable {
        Args args(invoke);
        finish(invoke, body(args));
    });
}

}  // namespace velto::app::commands
