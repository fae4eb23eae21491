#pragma once
// Automatic reconnection: when the link to the person's recorder drops, or the program starts
// while this PC last held a recorder, the flow brings the link back by itself. It waits (1 s,
// 15 s, 60 s, then every 300 s by the scans made; 5 s after a cycle cut short for a passing
// reason), scans for the recorder, connects through the flow's session, and stops for good only on
// an answer a retry cannot change (remembered as the recorder's stop mark for this run, lifted by
// the person acting on the page or by the recorder linking again).
//
// `AutoReconnect` is one process-wide record under one plain lock, never held across a wait.
// Every task carries the generation it was started for and ends at its next step once the
// record's generation differs (a new link, a start, a clear, a reset). Waits run in 5 s slices on
// the reconnect's clock; a slice after which the wall clock moved on by 20 s more than the slice
// counts as a wake from sleep and the reconnect looks at once.
//
// Every change the Your velto page shows is told with "velto-link-changed" to "your-velto"
// through settings::LinkState, which holds the reconnect's generation and state.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/state/app_state.h"
#include "app/velto_connect/page_guard.h"
#include "core/base/runtime.h"
#include "core/recorder_setup/status_codes.h"

namespace velto::app::velto_connect::flow::auto_reconnect {

using Instant = core::base::Clock::steady_time;

inline constexpr std::chrono::seconds kSlice{5};
inline constexpr std::chrono::seconds kWakeExtra{20};
inline constexpr std::chrono::seconds kCutShortWait{5};
inline constexpr std::chrono::seconds kElsewhereWait{60};
inline constexpr std::chrono::seconds kFreshLink{60};
inline constexpr std::chrono::seconds kReconnectingFor{30};
inline constexpr std::chrono::seconds kLaunchWait{60};
inline constexpr std::chrono::seconds kLaunchAsk{2};

struct AutoReconnect {
    std::uint64_t generation = 0;
    std::optional<std::string> target;
    std::optional<Instant> lost_at;
    std::optional<Instant> linked_since;
    std::map<std::string, std::string> stop_marks;
    std::uint32_t attempts = 0;
    bool active = false;
    bool busy = false;
};
// A copy of the record.
AutoReconnect snapshot();

// The wait before a cycle by the scans made: 1 s, 15 s, 60 s, then 300 s.
std::chrono::seconds backoff(std::uint32_t attempts);

// The facts a cycle checks, in the order it checks them.
struct GateFacts {
    bool switch_on = false;
    bool same_person = false;
    bool on_page = false;
    bool stop_mark = false;
    bool elsewhere = false;
    bool held = false;
    bool usable_key = false;
};
// The stop reason of the first failed fact (none: all hold; "elsewhere" is its own answer).
std::optional<std::string_view> gate_stop(const GateFacts& facts);

// What a cycle does beyond the record; the running program's form is `app_steps(state)`.
struct ReconnectSteps {
    std::function<bool()> has_app;
    std::function<GateFacts(const std::string& person, const std::string& id)> gate;
    std::function<void()> refresh_moving;
    // A hold on the flow's step lock (null: a step holds it).
    std::function<std::shared_ptr<void>()> take_step_lock;
    std::function<bool()> test_section_busy;
    std::function<bool()> bluetooth_ready;
    // The process-wide scan mark (null: another scan holds it).
    std::function<std::shared_ptr<void>()> take_scan_mark;
    // The scan's recorders; none when the scan failed.
    std::function<std::optional<std::vector<ScanResult>>()> scan;
    std::function<bool(const std::string& person)> context_ok;
    // One connect with the person's context: the verdict.
    std::function<core::recorder_setup::ReconnectVerdict(const std::string& person, const ScanResult& scanned)> connect;
    // The new link is kept: the link-up sequence.
    std::function<void(const std::string& person, const std::string& id)> linked;
    // A link made for a superseded reconnect that the facts no longer allow ends.
    std::function<void(const std::string& person)> end_link;
    // "velto-link-changed" to the page.
    std::function<void()> tell_page;
    // Milliseconds the PC slept so far (a counter that only grows; none: not known).
    std::function<std::optional<std::uint64_t>()> slept_ms;
};
void set_steps(ReconnectSteps steps);
ReconnectSteps steps();
// The reconnect's clock (null: the system clock).
void set_clock(core::base::Clock* clock);
core::base::Clock& clock();
// How a task is started (null: the command run time's blocking pool).
void set_spawner(std::function<void(std::function<void()>)> spawner);
// How the launch starts the import's retry timer (null: the import's own timer).
void set_import_timer_start(std::function<void(platform::App&)> start);

// Operations on the record.
void start(const std::string& person, const std::string& id);
void start_at_launch(const std::string& person, const std::string& id);
void clear_target();
void forget_all();
void reset();
void forget_recorder(const std::string& id);
void stop(std::uint64_t generation, const std::string& id, std::string_view reason, bool remember);
void set_busy(std::uint64_t generation, bool busy);
void pause_elsewhere(std::uint64_t generation);
void tell_page();
// Under the lock for every new link of the flow session; gives the new generation.
std::uint64_t note_linked(const std::string& id);
std::optional<std::string> linked_target();
// 0 connected, 1 reconnecting, 2 not connected.
int card_phase(bool connected, const std::string& id);

// Go on (true) or stop (false). `slept_since`: the sleep counter when the wait was decided on, so
// that a sleep since then cuts the wait short too (none: as it stands when the wait begins).
bool wait(std::chrono::milliseconds duration, std::uint64_t generation,
          std::optional<std::uint64_t> slept_since = std::nullopt);
// `slept_at_loss`: the sleep counter as the link was lost (for the first round's wait).
void run(const std::string& person, const std::string& id, std::uint64_t generation,
         std::optional<std::uint64_t> slept_at_loss = std::nullopt);
// Waits for the link to drop, then runs the reconnect. `link_state`: the link's dropped flag
// while the person's link is up (none: the session's lock was busy or no link is up).
void watch_link(const std::string& person, const std::string& id, std::uint64_t generation);
// The link of the generation was lost: reconnecting from now; a link that lasted 60 s starts the
// back-off afresh. False when the generation is no longer current.
bool link_lost(std::uint64_t generation);

// The running program's steps over the application record.
ReconnectSteps app_steps(std::shared_ptr<state::AppState> state);

// The launch task: the recorder this PC held last comes back for the person signed in (asked every
// 2 s for 60 s). When nobody signed in by then, the first sign-in of the run brings it back.
void bring_back_at_launch(platform::App& app, const std::shared_ptr<state::AppState>& state);
// After a change of the signed-in person; the first one since the launch also brings back the
// recorder this PC held last, as the launch task does.
void on_person_change(platform::App& app, const std::shared_ptr<state::AppState>& state);

// Fills the link-up hooks of the reconnect, the reset's hook and the person-change follower; once
// per run.
void install();
// At start: the running program's steps, then the launch task.
void launch(platform::App& app);

namespace detail {
void reset_record();
}  // namespace detail

}  // namespace velto::app::velto_connect::flow::auto_reconnect

namespace velto::app::velto_connect::flow {
// The linked recorder of the person, and whether the ID came from the reconnect's record.
std::pair<std::optional<std::string>, bool> linked_recorder_id(const std::optional<std::string>& person);
}  // namespace velto::app::velto_connect::flow
