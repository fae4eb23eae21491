#pragma once

namespace velto::app {

// The program's entry: start-up in order, the application shell, and the exit code.
int run(int argc, char** argv);

}  // namespace velto::app
