#pragma once
// Facts about the window in front and its process: the executable's file name, the window class,
// and whether its input method is composing. Each is a few system calls; the input-method question
// waits at most 100 ms for a window that is slow to answer. No locks.
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

namespace velto::platform {

// The trimmed file name of the process's executable; none for pid 0, a process that cannot be
// opened or read, or an empty name.
std::optional<std::string> process_exe_name(std::uint32_t pid);
// The window's class name (room for 256 units); none when it cannot be read.
std::optional<std::string> class_name(HWND window);
// Chinese, Japanese and Korean layouts count as composing without asking; otherwise the window's
// input-method window is asked whether it is open, and a failed or late answer counts as open.
bool input_method_open(HWND window);

}  // namespace velto::platform
