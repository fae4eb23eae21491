#pragma once
// The Windows test program doubles as the child process that the tests start: run with
// "--child" and a role, it plays that role instead of running the tests.
#include <string>
#include <vector>

namespace velto::platform::test {

inline constexpr const char* child_flag = "--child";

// Runs the child role named in args (args[0] is the role); gives the process's exit code.
int run_child(const std::vector<std::string>& args);

}  // namespace velto::platform::test
