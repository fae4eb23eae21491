#pragma once
// The recording bar: while the linked recorder records, the indicator shows the time recorded, its
// phase (running or paused) and the recorder's colour, and the person may pause, resume and end
// the recording from it (take_control.h). A recording paused and resumed on the recorder is
// several takes; when it ends, the bar hands the names of its takes on so that they become one note
// (take-groups.json of the person's import folder).
//
// State: one optional bar (`RECORDING_BAR`) behind the bar's lock, the recorder's latest take name
// (`CURRENT_TAKE`) behind its own lock, and two counters (bar ids, refresh generations). The bar's
// lock is held only for short reads and changes, never across a wait for the recorder, the network
// or a file; the order is always the bar's lock, then the current take's. The take groups' file is
// written under its own lock with none of these held.
//
// The connect flow reaches the recorder for the bar through `BarHooks`, which it installs at
// start; the empty forms answer "not connected", colour 0 and ask for no import pass.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/ui/indicator.h"
#include "core/base/runtime.h"
#include "platform/app_shell.h"

namespace velto::app::velto_import {

using BarInstant = core::base::Clock::steady_time;

enum class TakePhase : std::uint8_t { Running, Pausing, Paused, Resuming, Ending };

// A take name the bar keeps: trimmed, 1 to 64 bytes of "!" to "~" without "&"; none otherwise.
std::optional<std::string> kept_take_name(std::string_view name);

struct TakeClock {
    std::vector<std::string> names;  // first seen first, no repeats
    std::chrono::nanoseconds recorded{0};
    std::optional<BarInstant> running_since;
    TakePhase phase = TakePhase::Running;

    void add_take_name(std::string_view name);
    // Recorded time up to now: `recorded` plus the time since `running_since` (none when now is not
    // later).
    std::chrono::nanoseconds total(BarInstant now) const;
    // Takes `running_since` out and adds the time since it to `recorded`.
    void stop_counting(BarInstant now);
    // Only in Resuming: a failure goes back to Paused; else the name (when given) is added and the
    // clock runs from now.
    struct ResumeFailed {};
    void resume(std::variant<ResumeFailed, std::optional<std::string>> input, BarInstant now);
    // Running: Ending, counting stopped (Stopped). Paused: the take names (the phase stays).
    // Pausing, Resuming, Ending: Busy.
    struct Stopped {};
    struct Busy {};
    using StopOutcome = std::variant<Stopped, std::vector<std::string>, Busy>;
    StopOutcome stop(BarInstant now);
};

struct RecordingBar {
    TakeClock clock;
    std::optional<std::string> owner;  // the user id signed in when the bar appeared
    std::uint64_t bar_id = 0;
    // Whether the recorder has named the take that runs now. A take started with the recorder's
    // button is announced without its name, which comes with the recorder's next running-time
    // report; a stop sent before that report would leave the take out of the recording's takes.
    bool take_named = false;
};

// How the recorder answered a press (the connect flow's record control).
enum class RecordFailure : std::uint8_t {
    StateUnknown,
    Moved,
    NoAnswer,
    Conflict,
    Failed,
    LinkLost,
    Busy,
    NotConnected
};
std::string_view failure_name(RecordFailure failure);
struct RecordOutcome {
    enum class Kind : std::uint8_t { Done, AlreadyThere, Failed };
    Kind kind = Kind::Failed;
    std::optional<std::string> take_name;  // Done after a start that named its take
    RecordFailure failure = RecordFailure::NotConnected;
    static RecordOutcome done(std::optional<std::string> name = std::nullopt) {
        return {Kind::Done, std::move(name), RecordFailure::NotConnected};
    }
    static RecordOutcome already_there() { return {Kind::AlreadyThere, std::nullopt, RecordFailure::NotConnected}; }
    static RecordOutcome failed(RecordFailure why) { return {Kind::Failed, std::nullopt, why}; }
    bool operator==(const RecordOutcome&) const = default;
};

struct BarHooks {
    // Starts (true) or stops (false) a take on the linked recorder; blocks for the answer.
    std::function<RecordOutcome(bool start)> record_control;
    // The linked recorder's colour number: 0 light blue, 1 navy, 2 silver.
    std::function<std::uint8_t()> colour;
    // Asks the import for a pass; never waits.
    std::function<void()> request_pass;
    // Null: the system clock.
    core::base::Clock* clock = nullptr;
    // Runs the refresh task (null: on the command run time's blocking pool).
    std::function<void(std::function<void()>)> spawn;
    // The signed-in person's user id and the data folder (null: the application record's).
    std::function<std::optional<std::string>(platform::App&)> signed_in_user;
    std::function<std::optional<std::filesystem::path>(platform::App&)> data_folder;
};
void set_bar_hooks(BarHooks hooks);
// Changes some hooks, leaving the others.
void change_bar_hooks(const std::function<void(BarHooks&)>& change);
BarHooks bar_hooks();
core::base::Clock& bar_clock();

// Reads or changes the bar under its lock (never wait inside).
void with_bar(const std::function<void(std::optional<RecordingBar>&)>& fn);
std::optional<TakePhase> bar_phase();
bool bar_holds_take();
// Paused or Resuming: the recording waits for a press.
bool bar_waits();

// The recorder records: a new bar (with the take name reported within the last 10 s), or a paused
// one runs again.
void show_recording(platform::App& app);
void note_take_name(std::string_view name);
// Waits, at most `limit` on the bar's clock, until the take that runs now is named; true when it is
// (or no bar shows), false when the limit passed first. Holds no lock while it waits.
bool wait_for_take_name(std::chrono::milliseconds limit);
// The recorder stopped: true when no bar showed or a running bar ended (its takes kept together),
// false when the bar only shows the new state.
bool recorder_stopped(platform::App& app);
// The link ended: a bar's takes are kept together and the bar ends.
void link_ended(platform::App& app);
// The view of the bar now: velto or veltoPaused, whole seconds, colour word.
std::optional<ui::IndicatorState> bar_view(BarInstant now);
// Shows the view when there is one.
void refresh_indicator(platform::App& app);
// The bar ends with these names; an import pass is asked for when `ask_pass`.
void end_bar(platform::App& app, const std::vector<std::string>& names, bool ask_pass);
// The refresh task of one generation: shows the view once a second while the bar lasts and the
// generation is the newest.
void tick_bar(platform::App& app, std::uint64_t generation);
std::uint64_t tick_generation();

// Two or more names of an owner become one take group in the owner's take-groups.json (at most 50
// kept; nothing when the first name already starts a group). A file that does not read is set aside
// first; one that cannot be set aside is not written over. A group whose write failed is kept in
// memory and written again before any of its takes goes up (takes_held_back).
void keep_takes_together(const std::filesystem::path& data_folder, const std::optional<std::string>& owner,
                         const std::vector<std::string>& names);
// Writes the owner's groups kept in memory after a failed write; the names of those that still did
// not reach the disk, whose takes must not go up yet (alone they would become a note each).
std::vector<std::string> takes_held_back(const std::filesystem::path& data_folder, std::string_view owner);

namespace detail {
// Back to the start: no bar, no current take, hooks emptied (tests).
void reset_bar();
// What a new start knows of the groups that could not be written: only what is on the disk (tests).
void forget_unwritten_take_groups();
}  // namespace detail

}  // namespace velto::app::velto_import
