/*
 * Runs the recorder import in cycles on a background task, with two atomic flags that decide who
 * starts the task and whether it goes round again. A link that comes up fills a shared session
 * slot and asks for a pass, and a timer keeps asking; both go through `start_pass` to `run_passes`
 * and `run_cycle`. Installed hooks and looks are copied out under their lock and called after it
 * is released. When the link goes, the signal, the slot and the import lock are used in that
 * order.
 */
#include "app/velto_import/task.h"

#include <chrono>

#include "app/state/app_state.h"
#include "app/state/runtime.h"
#include "app/state/shell_life.h"
#include "app/velto_import/account_step.h"
#include "app/velto_import/copy_pass.h"
#include "app/velto_import/listing.h"
#include "app/velto_import/rows.h"
#include "core/base/log.h"
#include "core/recorder/let_go.h"
#include "core/service/helpers.h"
#include "core/velto_import/service_errors.h"
#include "platform/environment.h"

namespace velto::app::velto_import {
namespace {

namespace vi = core::velto_import;
namespace rec = core::recorder;

constexpr std::chrono::seconds kImportRetryEvery{10};

struct ImportTaskHooks {
    std::mutex mu;
    ImportCycleSteps steps;
    ImportLooks looks;
    std::function<void(std::function<void()>)> spawner;
    std::function<void(platform::App&)> cycle;
    std::function<void()> before_clear;
};
ImportTaskHooks& import_task_hooks() {
    static ImportTaskHooks h;
    return h;
}

// Borrowed pointer: `mu` guards the pointer, not the session behind it, so the session must stay
// alive until `let_go_link` has returned.
struct ImportLinkSlot {
    std::mutex mu;
    rec::RecorderSession* session = nullptr;
};
ImportLinkSlot& import_slot_record() {
    static ImportLinkSlot s;
    return s;
}

ImportLooks import_task_looks() {
    auto& h = import_task_hooks();
    std::lock_guard lk(h.mu);
    return h.looks;
}

bool task_asks(const std::function<bool()>& look) { return look && look(); }

void spawn_import_task(std::function<void()> work) {
    std::function<void(std::function<void()>)> spawner;
    {
        auto& h = import_task_hooks();
        std::lock_guard lk(h.mu);
        spawner = h.spawner;
    }
    if (spawner) return spawner(std::move(work));
    (void)state::command_runtime().spawn_blocking(std::move(work));
}

}  // namespace

void set_import_cycle_steps(ImportCycleSteps steps) {
    auto& h = import_task_hooks();
    std::lock_guard lk(h.mu);
    h.steps = std::move(steps);
}

void set_import_looks(ImportLooks l) {
    auto& h = import_task_hooks();
    std::lock_guard lk(h.mu);
    h.looks = std::move(l);
}

std::atomic<bool>& pass_running() {
    static std::atomic<bool> running{false};
    return running;
}

std::atomic<bool>& pass_wanted() {
    static std::atomic<bool> wanted{false};
    return wanted;
}

rec::RecorderSwitches import_switches() {
    return rec::RecorderSwitches::from_env(true, platform::system_environment());
}

void start_pass(platform::App& app) {
    // The caller that turns the flag from false to true starts the task; a later one leaves a
    // mark. Three requests during one cycle set the same flag and so give one further cycle.
    if (pass_running().exchange(true)) {
        pass_wanted().store(true);
        return;
    }
    std::shared_ptr<platform::App> handle = state::LiveApp::of(app);
    spawn_import_task([handle] { run_passes(handle); });
}

void run_passes(const std::shared_ptr<platform::App>& app) {
    std::function<void(platform::App&)> cycle;
    std::function<void()> before_clear;
    {
        auto& h = import_task_hooks();
        std::lock_guard lk(h.mu);
        cycle = h.cycle;
        before_clear = h.before_clear;
    }
    for (;;) {
        // Cleared before the cycle, so that a request made while it runs is still seen afterwards;
        // clearing it after the cycle would lose that request.
        pass_wanted().store(false);
        if (cycle)
            cycle(*app);
        else
            run_cycle(*app);
        if (pass_wanted().load()) continue;
        if (before_clear) before_clear();
        // From here a `start_pass` elsewhere may start a new task. The exchange below settles the
        // race: whoever gets false back goes on, so two tasks never cycle at once.
        pass_running().store(false);
        // A request that came after the look above and before the flag went down only set
        // `pass_wanted`: take it up here rather than leave it to the retry timer.
        if (pass_wanted().load() && !pass_running().exchange(true)) continue;
        return;
    }
}

void run_cycle(platform::App& app) {
    const auto switches = import_switches();
    if (!switches.import) return;
    const auto l = import_task_looks();
    if (task_asks(l.bar_shows_recording) || task_asks(l.state_unsettled)) return;
    const auto state = app.state().try_get<state::AppState>();
    if (!state || !state->session) return;
    std::string user_id;
    {
        const auto user = state->session->signed_in_user();
        if (!user) return;
        user_id = user->id;
    }
    if (!resume_rows(app, *state, user_id)) return;
    sweep_kept_copies(app, *state, user_id, switches.import_upload);
    // Without a linked recorder the copy pass is left out, but the account step further down still
    // runs.
    if (auto* session = link_slot()) {
        auto in = pass_inputs(app, *state, user_id, std::make_shared<SessionRecorder>(*session), switches);
        copy_pass(in);
    } else {
        count_time_alone(*state, user_id);
    }
    ImportCycleSteps steps;
    {
        auto& h = import_task_hooks();
        std::lock_guard lk(h.mu);
        steps = h.steps;
    }
    account_step(app, *state, user_id, switches);
    // The slot is read afresh, since the link may have come or gone during the copy pass and the
    // account step.
    if (auto* session = link_slot(); session && steps.removal_pass)
        steps.removal_pass(app, *state, user_id, *session, switches);
}

void on_link_up(platform::App& app, rec::RecorderSession& session) {
    if (!import_switches().import) return;
    // Cleared before the pass is asked for; a pass that found the signal still set would stop
    // using the new link.
    rec::velto_import::link_gone().set(false);
    {
        auto& s = import_slot_record();
        std::lock_guard lk(s.mu);
        s.session = &session;
    }
    if (import_switches().import) start_retry_timer(app);
    start_pass(app);
}

void let_go_link() {
    rec::velto_import::link_gone().set(true);
    {
        auto& s = import_slot_record();
        std::lock_guard lk(s.mu);
        s.session = nullptr;
    }
    // Taken and released at once purely to wait: a pass holding the lock finishes first. Calling
    // this from a thread that holds the import lock would block forever.
    import_lock().lock();
    import_lock().unlock();
}

rec::RecorderSession* link_slot() {
    auto& s = import_slot_record();
    std::lock_guard lk(s.mu);
    return s.session;
}

void start_retry_timer(platform::App& app) {
    static std::once_flag started;
    std::call_once(started, [&app] {
        std::shared_ptr<platform::App> handle = state::LiveApp::of(app);
        auto& runtime = state::command_runtime();
        (void)runtime.spawn_blocking([handle, &runtime] {
            const auto stop = runtime.ending();
            while (!stop.stop_requested()) {
                const auto l = import_task_looks();
                // The first look comes at once, without waiting out the interval. A paused
                // recording in the bar holds the request back here; one shown but not paused gets
                // through, and `run_cycle` then returns early.
                if (!task_asks(l.recorder_recording) && !(task_asks(l.bar_shows_recording) && task_asks(l.bar_paused)))
                    start_pass(*handle);
                if (!runtime.clock().sleep_for(kImportRetryEvery, stop)) return;
            }
        });
    });
}

void ImportLock::lock() {
    std::unique_lock lk(mu_);
    const auto ticket = next_++;
    // Tickets keep arrival order: the first caller draws 0 and passes while `serving_` is 0; the
    // second draws 1 and sleeps until an unlock raises `serving_` to 1.
    cv_.wait(lk, [&] { return serving_ == ticket; });
}

void ImportLock::unlock() {
    {
        std::lock_guard lk(mu_);
        ++serving_;
    }
    // Wakes all waiters because each waits for its own number; waking a single one could pick the
    // wrong ticket and leave the next in line asleep.
    cv_.notify_all();
}

ImportLock& import_lock() {
    static ImportLock lock;
    return lock;
}

namespace detail {
void set_pass_spawner(std::function<void(std::function<void()>)> spawner) {
    auto& h = import_task_hooks();
    std::lock_guard lk(h.mu);
    h.spawner = std::move(spawner);
}
// An empty function brings `run_cycle` back. A task already running keeps the cycle it copied at
// its start.
void set_cycle(std::function<void(platform::App&)> cycle) {
    auto& h = import_task_hooks();
    std::lock_guard lk(h.mu);
    h.cycle = std::move(cycle);
}
void set_before_clear(std::function<void()> step) {
    auto& h = import_task_hooks();
    std::lock_guard lk(h.mu);
    h.before_clear = std::move(step);
}
}  // namespace detail

}  // namespace velto::app::velto_import
