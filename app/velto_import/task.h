#pragma once
// The import task: one background task at a time runs cycles of the import (`run_passes`); each
// cycle looks whether an import may run now and then runs the copy pass over the linked recorder,
// the account step and the removal pass. Anything that wants the import to look again calls
// `start_pass`; a request during a cycle gives one more cycle, however many arrive.
//
// It also holds what the passes share of the recorder: the link slot (the session they may use),
// the let-go signal (core/recorder/let_go.h: set, every pass stops using the recorder) and the
// import lock (held by a pass for its whole run; letting go waits for it).
//
// Locks, in this order: the import lock (waiters served in the order they came); then, each only
// to copy or write a few fields, the link slot's lock and the hooks' lock. None is held across a
// wait for the recorder, the network or another task.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/recorder/session.h"
#include "core/recorder/switches.h"
#include "core/velto_import/decisions.h"
#include "platform/app_shell.h"

namespace velto::app::state {
struct AppState;
}  // namespace velto::app::state

namespace velto::app::velto_import {

// The removal pass of a cycle, given the person, the linked session and the cycle's switches
// (empty: skipped). Set once at start-up.
struct ImportCycleSteps {
    std::function<void(platform::App&, const state::AppState&, const std::string& user_id,
                       core::recorder::RecorderSession&, const core::recorder::RecorderSwitches&)>
        removal_pass;
};
void set_import_cycle_steps(ImportCycleSteps steps);

// What the cycle and the retry timer read of the recording bar and the flow (empty: no recording
// shown, not paused, not recording, settled).
struct ImportLooks {
    std::function<bool()> bar_shows_recording;
    std::function<bool()> bar_paused;
    std::function<bool()> recorder_recording;
    std::function<bool()> state_unsettled;
};
void set_import_looks(ImportLooks looks);

std::atomic<bool>& pass_running();
std::atomic<bool>& pass_wanted();

// Asks for a pass; never waits.
void start_pass(platform::App& app);
// The task: cycles while passes are wanted.
void run_passes(const std::shared_ptr<platform::App>& app);
// One cycle as the task runs it.
void run_cycle(platform::App& app);

// A recorder link came up: the slot holds the flow's session, the let-go signal is cleared, the
// retry timer starts and a pass is asked for (nothing with the import switched off).
void on_link_up(platform::App& app, core::recorder::RecorderSession& session);
// The recorder is let go: no pass uses it once this returns.
void let_go_link();
core::recorder::RecorderSession* link_slot();
// Starts the 10 s retry timer, once per process.
void start_retry_timer(platform::App& app);

// The import lock.
class ImportLock {
public:
    void lock();
    void unlock();

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::uint64_t next_ = 0;
    std::uint64_t serving_ = 0;
};
ImportLock& import_lock();

// The switches in force (each defaults to on).
core::recorder::RecorderSwitches import_switches();

namespace detail {
// Tests run the task's work their own way: how a task starts, and what one cycle is.
void set_pass_spawner(std::function<void(std::function<void()>)> spawner);
void set_cycle(std::function<void(platform::App&)> cycle);
// Runs between the task's last look at `pass_wanted` and the clearing of `pass_running`.
void set_before_clear(std::function<void()> step);
}  // namespace detail

}  // namespace velto::app::velto_import
