#pragma once
// Waiting for another process and starting a detached one: what a restart after a quit needs. And
// ending this process at once.
#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace velto::platform {

enum class WaitOutcome {
    Gone,      // the process could not be opened: it has ended already (or never was)
    Ended,     // it ended within the time
    TimedOut,  // still running when the time was up
    Failed,    // the wait itself failed
};

// Waits for the process with this id to end, at most for the given time.
WaitOutcome wait_for_process(int pid, std::chrono::milliseconds limit);

// The path of this process's own executable file.
std::expected<std::filesystem::path, std::string> current_executable();

// Starts the program detached from this one: a new session (no controlling terminal, its own
// process group), standard input, output and error on /dev/null, not waited for. Gives its id.
std::expected<int, std::string> spawn_detached(const std::filesystem::path& program,
                                               const std::vector<std::string>& args);

// Ends this process at once with the code, as std::_Exit does: no destructor, no exit handler runs
// and nothing is flushed (flush first). On Windows no library's detach code runs either: ExitProcess
// runs each loaded library's detach while the process's other threads are killed wherever they stood,
// holding whatever they held; TerminateProcess ends them all with none of it.
[[noreturn]] void end_process_now(int code);

// Whether the user's desktop session is ending. Linux has no such query: there it is whether the
// shell heard SIGTERM or SIGINT (linux/session_end.h).
bool session_ending();

}  // namespace velto::platform
