#pragma once
// Process and thread facts.
#include <string>

namespace velto::platform {

int current_pid();
// Names the calling thread (the kernel keeps at most 15 bytes).
void set_thread_name(const std::string& name);
// The calling thread's name; empty when it has none.
std::string thread_name();
bool is_main_thread();

}  // namespace velto::platform
