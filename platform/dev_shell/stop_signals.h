#pragma once
// SIGTERM and SIGINT, heard on a thread of their own. The signal handler only writes the signal's
// number into a pipe (all it may do safely); a watcher thread reads it and calls the callback, which
// may then take locks and post to the event loop. Each kind reaches the callback once: a repeat
// within 2 s is the same stop (a Ctrl+C heard by velto and passed on by scripts/run), a later
// one ends the process at once, for when the quit itself hangs.
//
// One watch at a time per process; the previous signal actions come back when it is dropped, but for
// a kind it heard: the process is ending, and a repeat is still the same stop (a later one still
// ends the process).
#include <functional>
#include <memory>

namespace velto::platform::dev_shell {

class StopSignals {
public:
    // Starts watching; nothing when another watch is alive or no pipe or thread can be made.
    static std::unique_ptr<StopSignals> watch(std::function<void(int signal)> on_signal);
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    class Impl;

private:
    explicit StopSignals(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// "SIGTERM", "SIGINT", or the number.
const char* stop_signal_name(int signal);

// The name of the first stop a watch of this process passed on (stop_signal_name), for the quit's
// log line; nullptr while none came.
const char* stop_heard();

}  // namespace velto::platform::dev_shell
