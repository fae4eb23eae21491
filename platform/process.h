#pragma once
// Process and thread facts.
#include <optional>
#include <string>

namespace velto::platform {

int current_pid();
// Names the calling thread (the kernel keeps at most 15 bytes).
void set_thread_name(const std::string& name);
// The calling thread's name; empty when it has none.
std::string thread_name();
bool is_main_thread();
// The calling thread's own name: nothing when it has none beyond the program name that every
// thread inherits from the process.
std::optional<std::string> own_thread_name();

}  // namespace velto::platform
