/*
 * Keeps one slot for the recording in progress and turns the recorder's events into changes of it:
 * show_recording fills it, note_take_name adds names, and recorder_stopped and link_ended empty it
 * through end_bar. The slot is changed under its mutex, and the indicator, tray and file work
 * follows after release, because refresh_indicator and end_bar lock that mutex themselves. A
 * background loop started with a new bar redraws the time about once a second until the bar or its
 * generation is gone. end_bar passes the names to keep_takes_together, which writes them as a
 * group or, when that fails, holds them in memory and in a second file until takes_held_back gets
 * them written.
 */
#include "app/velto_import/bar.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <map>
#include <memory>
#include <mutex>

#include "app/state/app_state.h"
#include "app/state/runtime.h"
#include "app/state/shell_life.h"
#include "app/state/subsystems.h"
#include "app/velto_import/recording_flag.h"
#include "app/velto_import/rows.h"
#include "core/base/log.h"
#include "core/base/unicode.h"
#include "core/store/file_ops.h"
#include "core/velto_import/decisions.h"
#include "core/velto_import/files.h"

namespace velto::app::velto_import {
namespace {

constexpr std::string_view kBarTarget = "velto_windows_lib::velto_take";
constexpr std::string_view kGroupsTarget = "velto_windows_lib::velto_import";
constexpr auto kTakeNameWindow = std::chrono::seconds(10);

// `mu` guards `bar`. The waker is used outside the mutex, so a thread can sleep on it while others
// change the bar.
struct BarSlot {
    std::mutex mu;
    std::optional<RecordingBar> bar;
    // Woken when a take is named and when the bar ends.
    std::shared_ptr<core::base::Waker> named = std::make_shared<core::base::Waker>();
};
BarSlot& bar_slot() {
    static BarSlot slot;
    return slot;
}

// Held apart from the bar because a name can be reported before show_recording has made one. The
// name is stored as it came; add_take_name filters it when a bar takes it over.
struct CurrentTake {
    std::string name;
    BarInstant at;
};
struct CurrentTakeSlot {
    std::mutex mu;
    std::optional<CurrentTake> take;
};
CurrentTakeSlot& current_take_slot() {
    static CurrentTakeSlot slot;
    return slot;
}

std::atomic<std::uint64_t>& bar_counter() {
    static std::atomic<std::uint64_t> counter{0};
    return counter;
}
// The newest number handed out marks the one refresh loop that may go on; raising it makes older
// loops return at their next check.
std::atomic<std::uint64_t>& tick_counter() {
    static std::atomic<std::uint64_t> counter{0};
    return counter;
}

struct BarHookSlot {
    std::mutex mu;
    BarHooks hooks;
};
BarHookSlot& bar_hook_slot() {
    static BarHookSlot slot;
    return slot;
}

// Caps the sum at the largest 64-bit count, since signed overflow would be undefined. Only a
// positive `b` is guarded, which is enough for total(): it adds a span only when now is later than
// the start.
std::chrono::nanoseconds saturating_add(std::chrono::nanoseconds a, std::chrono::nanoseconds b) {
    if (b.count() > 0 && a.count() > std::numeric_limits<std::int64_t>::max() - b.count())
        return std::chrono::nanoseconds(std::numeric_limits<std::int64_t>::max());
    return a + b;
}

// Numbers without a word of their own, such as 3, read as light blue, the same as the 0 that the
// default colour hook gives.
std::string_view colour_word_of(std::uint8_t colour) {
    switch (colour) {
        case 1: return "navy";
        case 2: return "silver";
        default: return "lightblue";
    }
}

void tell_recording_changed(platform::App& app) { app.emit_to(kHomeLabel, kRecordingChanged, platform::Json(nullptr)); }

std::optional<std::string> signed_in_id(platform::App& app) {
    const auto hooks = bar_hooks();
    // An installed hook has the last word: its empty answer means nobody is signed in, and the
    // application state is not asked as well.
    if (hooks.signed_in_user) return hooks.signed_in_user(app);
    const auto state = app.state().try_get<state::AppState>();
    if (!state || !state->session) return std::nullopt;
    const auto user = state->session->signed_in_user();
    if (!user) return std::nullopt;
    return user->id;
}

std::optional<std::filesystem::path> data_folder_of(platform::App& app) {
    const auto hooks = bar_hooks();
    if (hooks.data_folder) return hooks.data_folder(app);
    const auto state = app.state().try_get<state::AppState>();
    if (!state) return std::nullopt;
    return state->data_folder;
}

void start_tick(platform::App& app, std::uint64_t generation) {
    const auto hooks = bar_hooks();
    // The task carries its own handle and a copy of the generation, as it goes on running after
    // this call and its caller have returned.
    auto run = [handle = state::LiveApp::of(app), generation] { tick_bar(*handle, generation); };
    if (hooks.spawn) return hooks.spawn(std::move(run));
    (void)state::command_runtime().spawn_blocking(std::move(run));
}

}  // namespace

std::optional<std::string> kept_take_name(std::string_view name) {
    const auto trimmed = core::base::trim_white(name);
    if (trimmed.empty() || trimmed.size() > 64) return std::nullopt;
    // Read as unsigned so that bytes from 0x80 up count as above 0x7E. For example " take1 " is
    // kept as "take1", while "a b" is refused because the space inside it is 0x20.
    for (const unsigned char c : trimmed)
        if (c < 0x21 || c > 0x7E || c == '&') return std::nullopt;
    return std::string(trimmed);
}

void TakeClock::add_take_name(std::string_view name) {
    auto kept = kept_take_name(name);
    if (!kept) return;
    for (const auto& n : names)
        if (n == *kept) return;
    names.push_back(std::move(*kept));
}

// With 90 s recorded and a start at 100 s, now = 130 s gives 120 s. A now of 95 s gives 90 s, so a
// reading taken just before the start never takes time away.
std::chrono::nanoseconds TakeClock::total(BarInstant now) const {
    auto sum = recorded;
    if (running_since && now > *running_since) sum = saturating_add(sum, now - *running_since);
    return sum;
}

void TakeClock::stop_counting(BarInstant now) {
    // The sum must be taken before running_since is cleared, or the stretch that ran last would be
    // lost. A second call adds nothing, because no start is left.
    recorded = total(now);
    running_since.reset();
}

void TakeClock::resume(std::variant<ResumeFailed, std::optional<std::string>> input, BarInstant now) {
    // An answer that comes after the phase has moved on changes nothing, so it cannot restart a
    // clock that is ending.
    if (phase != TakePhase::Resuming) return;
    if (std::holds_alternative<ResumeFailed>(input)) {
        phase = TakePhase::Paused;
        return;
    }
    // A name that kept_take_name refuses is dropped quietly; the clock still runs again.
    if (const auto& name = std::get<1>(input)) add_take_name(*name);
    phase = TakePhase::Running;
    running_since = now;
}

TakeClock::StopOutcome TakeClock::stop(BarInstant now) {
    switch (phase) {
        case TakePhase::Running:
            // The phase leaves Running at once, so a second stop gets Busy instead of ending the
            // same take twice.
            phase = TakePhase::Ending;
            stop_counting(now);
            return Stopped{};
        // The clock was stopped on the way to Paused, so there is no time to add; the caller gets
        // a copy of the names.
        case TakePhase::Paused: return names;
        default: return Busy{};
    }
}

std::string_view failure_name(RecordFailure failure) {
    switch (failure) {
        case RecordFailure::StateUnknown: return "StateUnknown";
        case RecordFailure::Moved: return "Moved";
        case RecordFailure::NoAnswer: return "NoAnswer";
        case RecordFailure::Conflict: return "Conflict";
        case RecordFailure::Failed: return "Failed";
        case RecordFailure::LinkLost: return "LinkLost";
        case RecordFailure::Busy: return "Busy";
        case RecordFailure::NotConnected: return "NotConnected";
    }
    // Reached only by a value outside the enum; the switch has no default, which lets compilers
    // warn when a new failure lacks its name.
    return "NotConnected";
}

void set_bar_hooks(BarHooks hooks) {
    auto& slot = bar_hook_slot();
    std::lock_guard lk(slot.mu);
    slot.hooks = std::move(hooks);
}

// `change` runs with the hook mutex held, and that mutex is not recursive: it must not call
// bar_hooks, bar_clock or set_bar_hooks.
void change_bar_hooks(const std::function<void(BarHooks&)>& change) {
    auto& slot = bar_hook_slot();
    std::lock_guard lk(slot.mu);
    change(slot.hooks);
}

BarHooks bar_hooks() {
    BarHooks hooks;
    {
        auto& slot = bar_hook_slot();
        std::lock_guard lk(slot.mu);
        hooks = slot.hooks;
    }
    if (!hooks.record_control)
        hooks.record_control = [](bool) { return RecordOutcome::failed(RecordFailure::NotConnected); };
    if (!hooks.colour) hooks.colour = [] { return std::uint8_t{0}; };
    if (!hooks.request_pass) hooks.request_pass = [] {};
    return hooks;
}

// Hands out a reference to the installed clock, which must outlive its users: wait_for_take_name
// and tick_bar hold on to it for their whole loop.
core::base::Clock& bar_clock() {
    const auto hooks = bar_hooks();
    return hooks.clock ? *hooks.clock : core::base::system_clock();
}

// `fn` must not call bar_phase, bar_view, end_bar or other functions here that lock the bar, since
// the mutex is not recursive.
void with_bar(const std::function<void(std::optional<RecordingBar>&)>& fn) {
    auto& slot = bar_slot();
    std::lock_guard lk(slot.mu);
    fn(slot.bar);
}

// A snapshot: the phase may change as soon as the lock is released, so a decision that must hold
// belongs inside with_bar.
std::optional<TakePhase> bar_phase() {
    auto& slot = bar_slot();
    std::lock_guard lk(slot.mu);
    if (!slot.bar) return std::nullopt;
    return slot.bar->clock.phase;
}

bool bar_holds_take() { return bar_phase().has_value(); }

bool bar_waits() {
    // Read once, so both comparisons see the same phase. With no bar the optional is empty, equals
    // neither value, and the answer is false.
    const auto phase = bar_phase();
    return phase == TakePhase::Paused || phase == TakePhase::Resuming;
}

void show_recording(platform::App& app) {
    const auto now = bar_clock().steady_now();
    bool made = false;
    {
        auto& slot = bar_slot();
        std::lock_guard lk(slot.mu);
        if (slot.bar) {
            auto& c = slot.bar->clock;
            // While a pause or an end is under way, a report that the recorder records must not
            // set the clock running again.
            const bool frozen = c.phase == TakePhase::Pausing || c.phase == TakePhase::Ending;
            const bool counting = c.phase == TakePhase::Running && c.running_since;
            if (!frozen && !counting) {
                // The recorder runs a new take of its own: its name is still to come.
                c.phase = TakePhase::Running;
                c.running_since = now;
                slot.bar->take_named = false;
            }
        } else {
            RecordingBar bar;
            bar.clock.running_since = now;
            {
                auto& current = current_take_slot();
                std::lock_guard take_lk(current.mu);
                if (current.take) {
                    // `now` was read before the locks were taken, so the name may carry a later
                    // time; its age then counts as zero. A name noted at 100 s is still taken at
                    // 110 s, but not at 111 s.
                    const auto age = now > current.take->at ? now - current.take->at : BarInstant::duration::zero();
                    if (age <= kTakeNameWindow) bar.clock.add_take_name(current.take->name);
                }
            }
            bar.take_named = !bar.clock.names.empty();
            // The first bar gets id 1, which leaves 0 as the value of a bar that was never
            // numbered.
            bar.bar_id = bar_counter().fetch_add(1) + 1;
            // Fixed here because end_bar files the takes under this owner, even if someone else is
            // signed in by then. The lookup runs under the bar's lock, so a signed_in_user hook
            // must not lock the bar.
            bar.owner = signed_in_id(app);
            slot.bar = std::move(bar);
            made = true;
        }
    }
    if (!made) return refresh_indicator(app);
    ui::set_recording_bar(true);
    core::base::log_info(kBarTarget, "Your velto: its recording shows in the recording bar");
    tell_recording_changed(app);
    state::subsystems().tray->refresh(app);
    // Started last, with the bar in its slot: a loop that finds no bar returns at once.
    start_tick(app, tick_counter().fetch_add(1) + 1);
}

void note_take_name(std::string_view name) {
    {
        // Stored before the bar is looked at, so no name falls between the two: show_recording
        // either finds it here or has its bar in place by the time the lock below is taken. If
        // both happen, add_take_name drops the repeat. This lock is released before the bar's is
        // taken, because show_recording nests them the other way round.
        auto& current = current_take_slot();
        std::lock_guard lk(current.mu);
        current.take = CurrentTake{std::string(name), bar_clock().steady_now()};
    }
    auto& slot = bar_slot();
    {
        std::lock_guard lk(slot.mu);
        if (!slot.bar || !kept_take_name(name)) return;
        slot.bar->clock.add_take_name(name);
        slot.bar->take_named = true;
    }
    slot.named->notify();
}

bool wait_for_take_name(std::chrono::milliseconds limit) {
    auto& clock = bar_clock();
    auto& slot = bar_slot();
    const auto deadline = clock.steady_now() + limit;
    for (;;) {
        // The version is read before the check, so a notify that comes between the check and the
        // wait is not missed.
        const auto seen = slot.named->version();
        {
            std::lock_guard lk(slot.mu);
            if (!slot.bar || slot.bar->take_named) return true;
        }
        if (clock.steady_now() >= deadline) return false;
        (void)slot.named->wait_until(clock, deadline, seen);
    }
}

bool recorder_stopped(platform::App& app) {
    std::optional<std::vector<std::string>> ended;
    {
        auto& slot = bar_slot();
        std::lock_guard lk(slot.mu);
        if (!slot.bar) return true;
        // Only a running bar ends here. In the other phases, such as Pausing, a stopped recorder
        // is no end of the recording, so the bar stays and is just redrawn.
        if (slot.bar->clock.phase == TakePhase::Running) {
            slot.bar->clock.stop_counting(bar_clock().steady_now());
            ended = slot.bar->clock.names;
        }
    }
    if (!ended) {
        refresh_indicator(app);
        return false;
    }
    end_bar(app, *ended, false);
    return true;
}

void link_ended(platform::App& app) {
    std::vector<std::string> names;
    {
        auto& slot = bar_slot();
        std::lock_guard lk(slot.mu);
        if (!slot.bar) return;
        names = slot.bar->clock.names;
    }
    core::base::log_info(kBarTarget, "Your velto: the link ended during a recording; its takes are kept as one note");
    end_bar(app, names, false);
}

std::optional<ui::IndicatorState> bar_view(BarInstant now) {
    // Asked before the bar is locked, so the hook is free to read the bar itself.
    const auto colour = bar_hooks().colour();
    auto& slot = bar_slot();
    std::lock_guard lk(slot.mu);
    if (!slot.bar) return std::nullopt;
    const auto& c = slot.bar->clock;
    ui::IndicatorState view;
    // Pausing and Ending still show as recording; the paused look comes only with Paused. Seconds
    // are cut, not rounded: 59.9 s shows as 59.
    const bool paused = c.phase == TakePhase::Paused || c.phase == TakePhase::Resuming;
    view.phase = paused ? ui::IndicatorState::Phase::VeltoPaused : ui::IndicatorState::Phase::Velto;
    view.seconds = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(c.total(now)).count());
    view.colour = std::string(colour_word_of(colour));
    return view;
}

void refresh_indicator(platform::App& app) {
    if (auto view = bar_view(bar_clock().steady_now())) ui::show_recorder_state(app, std::move(*view));
}

// `names` must not refer to the list inside the bar, because the slot is emptied before the names
// are used; the callers here pass copies. With no bar there is no owner, so no group is written,
// but the indicator and tray are still brought up to date.
void end_bar(platform::App& app, const std::vector<std::string>& names, bool ask_pass) {
    std::optional<std::string> owner;
    {
        auto& slot = bar_slot();
        std::lock_guard lk(slot.mu);
        if (slot.bar) owner = slot.bar->owner;
        slot.bar.reset();
    }
    // Releases a thread in wait_for_take_name, which then finds no bar and returns true.
    bar_slot().named->notify();
    {
        auto& current = current_take_slot();
        std::lock_guard lk(current.mu);
        // Otherwise a recording begun within the next 10 s would take this one's last name as its
        // own.
        current.take.reset();
    }
    if (const auto folder = data_folder_of(app)) keep_takes_together(*folder, owner, names);
    ui::set_recording_bar(false);
    ui::end_recorder_indicator(app);
    tell_recording_changed(app);
    state::subsystems().tray->refresh(app);
    // Comes after the group has been written or held, so that the pass it asks for can find these
    // takes grouped.
    if (ask_pass) bar_hooks().request_pass();
}

void tick_bar(platform::App& app, std::uint64_t generation) {
    auto& clock = bar_clock();
    const auto ending = state::command_runtime().ending();
    for (;;) {
        // Checked before each drawing: when one bar ends and another starts within a second, the
        // old loop sees a bar again, and only the number tells it to leave.
        if (tick_counter().load() != generation) return;
        if (!bar_holds_take()) return;
        refresh_indicator(app);
        if (!clock.sleep_for(std::chrono::seconds(1), ending)) return;
    }
}

std::uint64_t tick_generation() { return tick_counter().load(); }

namespace {

// The groups whose write failed, by the take-groups.json they belong in; under the take-groups lock.
// They are also kept in a file beside it, so that a quit or a kill before they are written does not
// send their takes up alone after the next start.
std::map<std::filesystem::path, std::vector<std::vector<std::string>>>& unwritten_groups() {
    // Never deleted, so a thread still at work while the process exits does not meet a destroyed
    // map.
    static auto* groups = new std::map<std::filesystem::path, std::vector<std::vector<std::string>>>;
    return *groups;
}

std::filesystem::path unwritten_file(const std::filesystem::path& groups_path) {
    return groups_path.parent_path() / core::velto_import::kUnwrittenTakeGroupsFile;
}

// Under the take-groups lock: what the file beside take-groups.json holds, added to the groups in
// memory (a start after a quit finds them there).
void read_unwritten(const std::filesystem::path& groups_path) {
    namespace vi = core::velto_import;
    auto& ops = import_file_ops();
    const auto file = unwritten_file(groups_path);
    if (!ops.status(file, core::store::FollowLinks::No)) return;
    auto kept = vi::read_take_groups(ops, file);
    if (!kept) return;
    auto& held = unwritten_groups()[groups_path];
    // This runs on every takes_held_back call, so a group already in memory is skipped; without
    // the check the list would grow with each call.
    for (const auto& g : *kept)
        if (std::find(held.begin(), held.end(), g.names) == held.end()) held.push_back(g.names);
    // The lookup above may have created an empty entry. An absent entry is what the other
    // functions read as nothing waiting, so it must not stay.
    if (held.empty()) unwritten_groups().erase(groups_path);
}

// Under the take-groups lock: the file beside take-groups.json made to hold what memory holds.
void write_unwritten(const std::filesystem::path& groups_path) {
    namespace vi = core::velto_import;
    auto& ops = import_file_ops();
    const auto file = unwritten_file(groups_path);
    const auto it = unwritten_groups().find(groups_path);
    // Nothing waits any more, so the file has to go, or the next start would read finished groups
    // back in. A file that was not there counts as removed.
    if (it == unwritten_groups().end()) {
        if (auto ec = ops.remove(file); ec && !core::store::is_not_found(ec))
            core::base::log_warn(kGroupsTarget,
                                 "velto import: the list of takes waiting to be kept together could "
                                 "not be removed ({})",
                                 kind_words(ec));
        return;
    }
    std::vector<vi::TakeGroup> groups;
    for (const auto& names : it->second) groups = vi::add_take_group(std::move(groups), names, import_now_ms());
    if (auto ec = vi::TakeGroup::write_list(ops, file, groups))
        core::base::log_warn(kGroupsTarget,
                             "velto import: the takes waiting to be kept together could not be noted either ({}); "
                             "they wait while velto runs",
                             kind_words(ec));
}

// Under the take-groups lock: the groups added to the file; false when it could not be written.
bool write_take_groups(const std::filesystem::path& path, const std::vector<std::vector<std::string>>& added) {
    namespace vi = core::velto_import;
    auto& ops = import_file_ops();
    auto groups = vi::read_take_groups(ops, path);
    std::error_code error;
    // After a failed read nothing is written, so the groups already in the file are not replaced
    // by a list holding just the new ones.
    if (!groups) {
        error = groups.error().error;
    } else {
        auto changed = std::move(*groups);
        for (const auto& names : added) changed = vi::add_take_group(std::move(changed), names, import_now_ms());
        error = vi::TakeGroup::write_list(ops, path, changed);
    }
    if (!error) return true;
    core::base::log_warn(kGroupsTarget,
                         "velto import: the takes of a recording could not be kept together ({}); they wait until "
                         "they can be",
                         kind_words(error));
    return false;
}

}  // namespace

void keep_takes_together(const std::filesystem::path& data_folder, const std::optional<std::string>& owner,
                         const std::vector<std::string>& names) {
    namespace vi = core::velto_import;
    // A single take needs no group, and without an owner there is no import folder to write to.
    if (names.size() < 2 || !owner) return;
    core::base::log_info(kGroupsTarget, "velto import: a recording of {} takes will be one note", names.size());
    // Held to the end, so that reading the list, adding to it and writing it back is not
    // interleaved with another thread's change.
    std::lock_guard lk(vi::take_groups_lock());
    const auto path = vi::import_folder(data_folder, *owner) / vi::kTakeGroupsFile;
    if (write_take_groups(path, {names})) return;
    // write_unwritten replaces the whole file, so groups left there by an earlier run are brought
    // into memory first.
    read_unwritten(path);
    auto& held = unwritten_groups()[path];
    if (std::find(held.begin(), held.end(), names) == held.end()) held.push_back(names);
    write_unwritten(path);
}

std::vector<std::string> takes_held_back(const std::filesystem::path& data_folder, std::string_view owner) {
    namespace vi = core::velto_import;
    std::lock_guard lk(vi::take_groups_lock());
    const auto path = vi::import_folder(data_folder, owner) / vi::kTakeGroupsFile;
    read_unwritten(path);
    const auto it = unwritten_groups().find(path);
    if (it == unwritten_groups().end()) return {};
    if (write_take_groups(path, it->second)) {
        // Logged before the erase, which leaves `it` invalid.
        core::base::log_info(kGroupsTarget, "velto import: the takes of {} recording(s) are kept together now",
                             it->second.size());
        // Dropped only after the main file holds the groups. A stop in between leaves them in the
        // second file, to be added once more rather than lost.
        unwritten_groups().erase(it);
        write_unwritten(path);
        return {};
    }
    // The groups are flattened: {a, b} and {c, d} waiting give a, b, c, d.
    std::vector<std::string> names;
    for (const auto& group : it->second) names.insert(names.end(), group.begin(), group.end());
    return names;
}

namespace detail {
void reset_bar() {
    {
        auto& slot = bar_slot();
        std::lock_guard lk(slot.mu);
        slot.bar.reset();
    }
    bar_slot().named->notify();
    {
        auto& current = current_take_slot();
        std::lock_guard lk(current.mu);
        current.take.reset();
    }
    // Ends a refresh loop that is still running, even if a new bar appears before its next check.
    tick_counter().fetch_add(1);
    set_bar_hooks({});
    ui::set_recording_bar(false);
}

void forget_unwritten_take_groups() {
    std::lock_guard lk(core::velto_import::take_groups_lock());
    // Clears memory and leaves the file, so the next read_unwritten finds what a fresh start
    // would.
    unwritten_groups().clear();
}
}  // namespace detail

}  // namespace velto::app::velto_import
