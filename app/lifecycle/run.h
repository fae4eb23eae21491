#pragma once
#include <functional>

#include "app/config/app_context.h"

namespace velto::app::lifecycle {

struct RunOptions {
    // Builds the compiled-in configuration (on a thread with an 8 MiB stack).
    std::function<config::AppContext()> build_context = [] { return config::build_context(); };
};

// The program's entry: start-up in order, the application shell, and the exit code.
int run(int argc, char** argv, RunOptions options = {});

}  // namespace velto::app::lifecycle
