#pragma once
// The restart after a quit: the restarted copy gets "--after-pid=<id of the quitting copy>" and
// waits for that copy to end before it takes the single-instance lock.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/app_shell.h"

namespace velto::app::lifecycle {

inline constexpr std::string_view kAfterPid = "--after-pid=";
inline constexpr std::chrono::milliseconds kWaitLimit{10'000};

// The kept arguments without any "--after-pid=" one, then "--after-pid=<own_pid>".
std::vector<std::string> restart_args(const std::vector<std::string>& kept, std::uint32_t own_pid);

// The predecessor's id from the first "--after-pid=" argument: a decimal u32 (white space around
// it and a leading "+" allowed), neither 0 nor this process's id.
std::optional<std::uint32_t> after_pid(const std::vector<std::string>& args, std::uint32_t own_pid);

// Waits (at most `limit`) for the process named by "--after-pid=" among `args`; logs the outcome.
void wait_for_previous(const std::vector<std::string>& args, std::chrono::milliseconds limit = kWaitLimit);

}  // namespace velto::app::lifecycle

namespace velto::app::lifecycle {

// The run callback of the shell: refuses an exit request without a code, and at the final exit does
// the quit work (save the meeting, hand back a held sign-in, send usage, restart when a second
// start came in during the quit).
void quit(platform::App& app, platform::RunEvent& event);

// The quit's restart: starts this program again with the kept arguments and "--after-pid=".
void restart_after_quit(const std::vector<std::string>& kept);

}  // namespace velto::app::lifecycle
