#include "app/velto_connect/auto.h"

#include <atomic>
#include <mutex>
#include <utility>

#include "app/settings/link_state.h"
#include "app/signin/app_ui.h"
#include "app/state/runtime.h"
#include "app/state/shell_life.h"
#include "app/velto_connect/cards.h"
#include "app/velto_connect/connect.h"
#include "app/velto_connect/context.h"
#include "app/velto_connect/link_up.h"
#include "app/velto_connect/scan_commands.h"
#include "app/velto_connect/section.h"
#include "app/velto_connect/set_up.h"
#include "app/velto_connect/slots.h"
#include "app/velto_import/task.h"
#include "core/base/ascii.h"
#include "core/base/log.h"
#include "core/base/stop.h"
#include "core/recorder/scan.h"
#include "core/recorder/session.h"
#include "core/recorder/switches.h"
#include "core/recorder_keys/key_situation.h"
#include "core/recorder_keys/recorder_list.h"
#include "platform/sleep_counters.h"

namespace velto::app::velto_connect::flow::auto_reconnect {
namespace {

constexpr std::string_view kAutoTarget = "velto_windows_lib::velto_connect::flow::auto";
constexpr std::string_view kFlowTasksTarget = "velto_windows_lib::velto_connect::flow";

struct Record {
    std::mutex mu;
    AutoReconnect state;
};
Record& record() {
    static Record r;
    return r;
}

struct Seams {
    std::mutex mu;
    ReconnectSteps steps;
    core::base::Clock* clock = nullptr;
    std::function<void(std::function<void()>)> spawner;
    std::function<void(platform::App&)> import_timer_start;
};
Seams& seams() {
    static Seams s;
    return s;
}

settings::LinkState& link_state_record() {
    static settings::LinkState s;
    return s;
}

// No recorder to bring back any more: a run under way ends at its next look (its generation is old).
void drop_target(AutoReconnect& s) {
    ++s.generation;
    s.target.reset();
    s.active = false;
    s.busy = false;
    s.lost_at.reset();
    s.linked_since.reset();
}

// Asked to stop when the program quits: no wait of the reconnect holds the quit up.
core::base::StopToken quitting() { return state::command_runtime().ending(); }

bool is_current(std::uint64_t generation) {
    auto& r = record();
    std::lock_guard lk(r.mu);
    return r.state.generation == generation;
}

void spawn_task(std::function<void()> task) {
    std::function<void(std::function<void()>)> spawner;
    {
        auto& s = seams();
        std::lock_guard lk(s.mu);
        spawner = s.spawner;
    }
    if (spawner) return spawner(std::move(task));
    (void)state::command_runtime().spawn_blocking(std::move(task));
}

// The page's state byte: 0 idle, 1 reconnecting, 2 trying now, 3 stopped.
std::uint8_t page_state_of(const AutoReconnect& s) {
    if (s.active) return s.busy ? 2 : 1;
    if (s.target && s.stop_marks.contains(*s.target)) return 3;
    return 0;
}

class PageEvents final : public settings::EventSender {
public:
    void emit_to(std::string_view label, std::string_view event) override {
        if (const auto app = application()) app->emit_to(label, event, platform::Json(nullptr));
    }
};

bool elsewhere_of(const std::string& id) {
    std::lock_guard lk(moving::state_lock());
    const auto& m = moving::state_record();
    if (m.not_current.contains(id) || m.letting_go.contains(id)) return true;
    const auto it = m.where_by_recorder.find(id);
    return it != m.where_by_recorder.end() && it->second == moving::Where::Elsewhere;
}

}  // namespace

AutoReconnect snapshot() {
    auto& r = record();
    std::lock_guard lk(r.mu);
    return r.state;
}

std::chrono::seconds backoff(std::uint32_t attempts) {
    switch (attempts) {
        case 0: return std::chrono::seconds(1);
        case 1: return std::chrono::seconds(15);
        case 2: return std::chrono::seconds(60);
        default: return std::chrono::seconds(300);
    }
}

std::optional<std::string_view> gate_stop(const GateFacts& f) {
    if (!f.switch_on) return "switchOff";
    if (!f.same_person) return "signedOut";
    if (!f.on_page) return "sectionHidden";
    if (f.stop_mark) return "stoppedForGood";
    if (f.elsewhere) return "elsewhere";
    if (!f.held) return "notOnPage";
    if (!f.usable_key) return "noStoredKey";
    return std::nullopt;
}

void set_steps(ReconnectSteps steps) {
    auto& s = seams();
    std::lock_guard lk(s.mu);
    s.steps = std::move(steps);
}

ReconnectSteps steps() {
    ReconnectSteps out;
    {
        auto& s = seams();
        std::lock_guard lk(s.mu);
        out = s.steps;
    }
    if (!out.has_app) out.has_app = [] { return application() != nullptr; };
    if (!out.refresh_moving) out.refresh_moving = [] {};
    if (!out.tell_page) out.tell_page = [] {};
    if (!out.slept_ms)
        out.slept_ms = []() -> std::optional<std::uint64_t> {
            const auto c = platform::sleep_counters();
            if (!c.without_sleep_ms || *c.without_sleep_ms > c.with_sleep_ms) return std::nullopt;
            return c.with_sleep_ms - *c.without_sleep_ms;
        };
    return out;
}

void set_clock(core::base::Clock* clock) {
    auto& s = seams();
    std::lock_guard lk(s.mu);
    s.clock = clock;
}

core::base::Clock& clock() {
    auto& s = seams();
    std::lock_guard lk(s.mu);
    return s.clock ? *s.clock : core::base::system_clock();
}

void set_spawner(std::function<void(std::function<void()>)> spawner) {
    auto& s = seams();
    std::lock_guard lk(s.mu);
    s.spawner = std::move(spawner);
}

void set_import_timer_start(std::function<void(platform::App&)> start) {
    auto& s = seams();
    std::lock_guard lk(s.mu);
    s.import_timer_start = std::move(start);
}

void tell_page() {
    AutoReconnect now = snapshot();
    auto& ls = link_state_record();
    {
        std::lock_guard lk(ls.lock);
        ls.generation = now.generation;
    }
    PageEvents events;
    if (!settings::store(ls, now.generation, page_state_of(now), nullptr)) {
        // The state byte is the same; the page may still have a change to read (a card, a time).
    }
    steps().tell_page();
    events.emit_to(settings::kWindowLabel, settings::kChangedEvent);
}

void start(const std::string& person, const std::string& id) {
    std::uint64_t generation = 0;
    {
        auto& r = record();
        std::lock_guard lk(r.mu);
        auto& s = r.state;
        generation = ++s.generation;
        s.target = id;
        s.active = true;
        s.busy = false;
        s.lost_at.reset();
        s.linked_since.reset();
        s.attempts = 0;
    }
    spawn_task([person, id, generation] { run(person, id, generation); });
}

void start_at_launch(const std::string& person, const std::string& id) {
    std::uint64_t generation = 0;
    {
        auto& r = record();
        std::lock_guard lk(r.mu);
        auto& s = r.state;
        if (s.target || s.stop_marks.contains(id)) return;
        generation = ++s.generation;
        s.target = id;
        s.active = true;
        s.busy = false;
        s.lost_at = clock().steady_now();
        s.linked_since.reset();
        s.attempts = 0;
    }
    tell_page();
    spawn_task([person, id, generation] { run(person, id, generation); });
}

void clear_target() {
    auto& r = record();
    std::lock_guard lk(r.mu);
    drop_target(r.state);
}

void forget_all() {
    clear_target();
    auto& r = record();
    std::lock_guard lk(r.mu);
    r.state.stop_marks.clear();
    r.state.attempts = 0;
}

void reset() {
    auto& r = record();
    std::lock_guard lk(r.mu);
    auto& s = r.state;
    if (s.active) {
        ++s.generation;
        s.active = false;
        s.busy = false;
        s.lost_at.reset();
    }
    s.stop_marks.clear();
    s.attempts = 0;
}

void forget_recorder(const std::string& id) {
    {
        auto& r = record();
        std::lock_guard lk(r.mu);
        auto& s = r.state;
        if (s.target && *s.target == id) drop_target(s);
        s.stop_marks[id] = "forgotten";
    }
    tell_page();
}

void stop(std::uint64_t generation, const std::string& id, std::string_view reason, bool remember) {
    {
        auto& r = record();
        std::lock_guard lk(r.mu);
        auto& s = r.state;
        if (s.generation != generation) return;
        s.active = false;
        s.busy = false;
        if (remember) s.stop_marks[id] = std::string(reason);
    }
    core::base::log_info(kAutoTarget, "Your velto: the reconnect stopped: {}", reason);
    tell_page();
}

void set_busy(std::uint64_t generation, bool busy) {
    {
        auto& r = record();
        std::lock_guard lk(r.mu);
        auto& s = r.state;
        if (s.generation != generation || s.busy == busy) return;
        s.busy = busy;
    }
    tell_page();
}

void pause_elsewhere(std::uint64_t generation) {
    {
        auto& r = record();
        std::lock_guard lk(r.mu);
        auto& s = r.state;
        if (s.generation != generation) return;
        s.busy = false;
        s.lost_at.reset();
    }
    tell_page();
}

std::uint64_t note_linked(const std::string& id) {
    auto& r = record();
    std::lock_guard lk(r.mu);
    auto& s = r.state;
    const auto generation = ++s.generation;
    const bool keep = s.target && *s.target == id && !s.active && s.linked_since;
    if (!keep) s.linked_since = clock().steady_now();
    s.target = id;
    s.active = false;
    s.busy = false;
    s.lost_at.reset();
    s.stop_marks.erase(id);
    return generation;
}

std::optional<std::string> linked_target() {
    auto& r = record();
    std::lock_guard lk(r.mu);
    if (!r.state.active && r.state.linked_since) return r.state.target;
    return std::nullopt;
}

int card_phase(bool connected, const std::string& id) {
    const auto s = snapshot();
    const bool is_target = s.active && s.target && *s.target == id;
    if (s.lost_at) {
        if (connected) return 0;
        if (!is_target) return 2;
        const auto now = clock().steady_now();
        if (s.busy || now < *s.lost_at || now - *s.lost_at < kReconnectingFor) return 1;
        return 2;
    }
    if (connected) return 0;
    return is_target && s.busy ? 1 : 2;
}

bool wait(std::chrono::milliseconds duration, std::uint64_t generation, std::optional<std::uint64_t> slept_since) {
    auto& c = clock();
    const auto s = steps();
    auto remaining = duration;
    while (remaining.count() > 0) {
        const auto slice = std::min<std::chrono::milliseconds>(remaining, kSlice);
        remaining -= slice;
        const auto wall = c.system_now();
        const auto slept = slept_since ? std::exchange(slept_since, std::nullopt) : s.slept_ms();
        c.sleep_for(slice, quitting());
        if (quitting().stop_requested() || !is_current(generation)) return false;
        const auto moved = c.system_now() - wall;
        const auto slept_after = s.slept_ms();
        const bool woke =
            moved >= slice + kWakeExtra ||
            (slept && slept_after &&
             *slept_after >= *slept + static_cast<std::uint64_t>(std::chrono::milliseconds(kWakeExtra).count()));
        if (woke) {
            core::base::log_info(kAutoTarget, "Your velto: the PC woke up, the reconnect looks now");
            return true;
        }
    }
    return true;
}

void run(const std::string& person, const std::string& id, std::uint64_t generation,
         std::optional<std::uint64_t> slept_at_loss) {
    const auto s = steps();
    bool cut_short = false;
    auto cycle_gate = [&]() { return gate_stop(s.gate(person, id)); };
    for (;;) {
        // The sleep counter before this round's checks, which can take a while (the key store is
        // read): a sleep while they run cuts the pause after them short as well.
        auto slept_since = std::exchange(slept_at_loss, std::nullopt);
        if (!slept_since) slept_since = s.slept_ms();
        if (!s.has_app()) return stop(generation, id, "noApp", false);
        s.refresh_moving();
        if (!is_current(generation)) return;
        if (const auto why = cycle_gate()) {
            if (*why != "elsewhere") return stop(generation, id, *why, false);
            pause_elsewhere(generation);
            if (!wait(kElsewhereWait, generation, slept_since)) return;
            cut_short = false;
            continue;
        }
        const std::chrono::milliseconds pause = cut_short ? kCutShortWait : backoff(snapshot().attempts);
        if (!wait(pause, generation, slept_since)) return;
        cut_short = false;
        if (const auto why = cycle_gate()) {
            if (*why != "elsewhere") return stop(generation, id, *why, false);
            continue;
        }
        const auto held = s.take_step_lock();
        if (!held || s.test_section_busy()) {
            cut_short = true;
            continue;
        }
        if (!s.bluetooth_ready()) {
            cut_short = true;
            continue;
        }
        auto mark = s.take_scan_mark();
        if (!mark) {
            cut_short = true;
            continue;
        }
        set_busy(generation, true);
        const auto seen = s.scan();
        mark.reset();
        if (!seen) {
            set_busy(generation, false);
            cut_short = true;
            continue;
        }
        {
            auto& r = record();
            std::lock_guard lk(r.mu);
            if (r.state.generation != generation) return;
            if (r.state.attempts < UINT32_MAX) ++r.state.attempts;
        }
        std::optional<ScanResult> found;
        for (const auto& result : *seen)
            if (core::base::equals_ignore_ascii_case(result.address, id)) found = result;
        if (!found) {
            core::base::log_info(kAutoTarget, "Your velto: the reconnect did not hear the velto");
            set_busy(generation, false);
            continue;
        }
        if (!s.context_ok(person)) return stop(generation, id, "noServer", true);
        s.refresh_moving();
        if (!is_current(generation)) return;
        if (const auto why = cycle_gate()) {
            if (*why != "elsewhere") return stop(generation, id, *why, false);
            set_busy(generation, false);
            continue;
        }
        const auto verdict = s.connect(person, *found);
        using K = core::recorder_setup::ReconnectVerdict::Kind;
        if (!is_current(generation)) {
            // Stopped or reset while it connected: a new link stays only while every fact allows it.
            if (verdict.kind == K::Connected) {
                if (!cycle_gate())
                    s.linked(person, id);
                else
                    s.end_link(person);
            }
            return;
        }
        switch (verdict.kind) {
            case K::Connected:
                core::base::log_info(kAutoTarget, "Your velto: connected again by itself");
                s.linked(person, id);
                return;
            case K::TrySoon:
                set_busy(generation, false);
                cut_short = true;
                continue;
            case K::TryLater:
                core::base::log_info(kAutoTarget, "Your velto: the reconnect did not link, it tries again later");
                set_busy(generation, false);
                continue;
            case K::Stop: return stop(generation, id, verdict.code, true);
        }
    }
}

bool link_lost(std::uint64_t generation) {
    {
        auto& r = record();
        std::lock_guard lk(r.mu);
        auto& s = r.state;
        if (s.generation != generation) return false;
        const auto since = std::exchange(s.linked_since, std::nullopt);
        const auto now = clock().steady_now();
        if (since && now - *since >= kFreshLink) s.attempts = 0;
        s.active = true;
        s.busy = false;
        s.lost_at = now;
    }
    core::base::log_info(kAutoTarget, "Your velto: the link was lost, it comes back by itself");
    moving::note_linked_here(std::nullopt);
    link_up_hooks().wake_status_report();
    tell_page();
    return true;
}

void watch_link(const std::string& person, const std::string& id, std::uint64_t generation) {
    auto& session = core::recorder::RecorderSession::flow();
    const std::optional<std::string> who = person;
    for (;;) {
        if (!is_current(generation)) return;
        if (auto watch = session.link_state_for(who)) {
            core::recorder::transport::wait_dropped(*watch, state::command_runtime().ending());
            if (state::command_runtime().ending().stop_requested()) return;
            break;
        }
        bool up = true;
        {
            auto step = session.try_step();
            up = !step || (step->connection() && step->connection()->link_is_up());
        }
        if (!up) break;
        if (!clock().sleep_for(std::chrono::seconds(1), quitting())) return;
    }
    const auto slept = steps().slept_ms();
    if (!link_lost(generation)) return;
    run(person, id, generation, slept);
}

ReconnectSteps app_steps(std::shared_ptr<state::AppState> state) {
    ReconnectSteps s;
    s.gate = [state](const std::string& person, const std::string& id) {
        GateFacts f;
        f.switch_on = core::recorder::RecorderSwitches::current().connects();
        const auto now = signed_in_person_tag(*state);
        f.same_person = now && *now == person;
        const auto user = state->session ? state->session->signed_in_user() : std::nullopt;
        const auto page = page_person();
        f.on_page = page && user && *page == user->id;
        f.stop_mark = snapshot().stop_marks.contains(id);
        f.elsewhere = elsewhere_of(id);
        const auto held = recorders_on_pc(*state, person);
        f.held = std::find(held.begin(), held.end(), id) != held.end();
        const auto keys = key_store(*state);
        f.usable_key = core::recorder_keys::key_situation(keys.store(), person, id).kind ==
                       core::recorder_keys::KeySituation::Kind::Confirmed;
        return f;
    };
    s.take_step_lock = []() -> std::shared_ptr<void> {
        auto permit = try_permit();
        if (!permit) return nullptr;
        return std::make_shared<PermitHold>(std::move(*permit));
    };
    s.test_section_busy = [] { return core::recorder::test_connect_section::is_linked(); };
    s.bluetooth_ready = [] {
        const auto report = platform::bluetooth_report();
        return bluetooth_lines(report).first.state == core::recorder::session::LineState::Ok &&
               bluetooth_lines(report).second.state == core::recorder::session::LineState::Ok;
    };
    s.take_scan_mark = []() -> std::shared_ptr<void> {
        bool expected = false;
        if (!scan_running().compare_exchange_strong(expected, true)) return nullptr;
        return std::shared_ptr<void>(new int(0), [](void* held) {
            delete static_cast<int*>(held);
            scan_running().store(false);
        });
    };
    s.scan = []() -> std::optional<std::vector<ScanResult>> {
        const auto bluetooth = platform_bluetooth();
        auto scanner = core::recorder::scan::platform_scanner(bluetooth.scanner(), bluetooth.report);
        auto seen = core::recorder::scan::run(bluetooth.scan_time, *scanner, clock());
        if (!seen) return std::nullopt;
        std::vector<ScanResult> results;
        for (auto& r : *seen)
            results.push_back({std::move(r.id), std::move(r.name), r.signal, static_cast<std::uint8_t>(r.type)});
        set_scan_results(results);
        return results;
    };
    s.context_ok = [state](const std::string& person) { return load_context(*state, person).has_value(); };
    s.connect = [state](const std::string& person, const ScanResult& scanned) {
        auto flow = load_context(*state, person);
        if (!flow)
            return core::recorder_setup::ReconnectVerdict{core::recorder_setup::ReconnectVerdict::Kind::TryLater, {}};
        auto sending = std::make_shared<std::atomic<bool>>(false);
        core::recorder::StepReporter reporter = [sending](std::string_view line) {
            if (line.starts_with("sending ")) sending->store(true);
        };
        const auto end = connect_for_reconnect(*state, *flow, scanned, reporter);
        return core::recorder_setup::link_status_code(end, sending->load());
    };
    s.linked = [state](const std::string& person, const std::string& id) { link_up(*state, person, id, std::nullopt); };
    s.end_link = [](const std::string& person) {
        core::recorder::RecorderSession::flow().disconnect(person, silent_reporter());
    };
    return s;
}

namespace {
// Copies an earlier run queued go on without waiting for a link or the home page (the timer starts
// once per run, however often this is called).
void start_import_timer(platform::App& app) {
    if (!core::recorder::RecorderSwitches::current().import) return;
    std::function<void(platform::App&)> start_timer;
    {
        auto& s = seams();
        std::lock_guard lk(s.mu);
        start_timer = s.import_timer_start;
    }
    if (start_timer)
        start_timer(app);
    else
        velto_import::start_retry_timer(app);
}
}  // namespace

namespace {

// Set when the launch task begins; the first to take it brings the recorder back: the launch task
// when somebody is signed in within its wait, else the first sign-in after it.
std::atomic<bool>& bring_back_owed() {
    static std::atomic<bool> owed{false};
    return owed;
}

// The launch bring-back once somebody is signed in: false when the page may not show for them.
bool bring_back_for(platform::App& app, const std::shared_ptr<state::AppState>& state, const core::auth::User& user) {
    if (!allow_page_for(*state, user.id, state::command_runtime())) return false;
    grant_commands(app, true);
    refresh_main_action(*state);
    start_import_timer(app);
    const auto person = signed_in_person_tag(*state);
    if (!person) return true;
    const auto list = read_list(state->data_folder);
    const auto last = list.last.find(*person);
    if (last == list.last.end() || core::recorder_keys::recorder_list::list_is_forgotten(list, *person, last->second))
        return true;
    {
        auto& session = core::recorder::RecorderSession::flow();
        auto step = session.try_step();
        if (!step || (step->connection() && step->connection()->link_is_up())) return true;
    }
    core::base::log_info(kFlowTasksTarget,
                         "Your velto: at launch, the velto this PC last held is brought back by itself");
    start_at_launch(*person, core::base::ascii_upper(last->second));
    return true;
}

}  // namespace

void bring_back_at_launch(platform::App& app, const std::shared_ptr<state::AppState>& state) {
    if (!core::recorder::RecorderSwitches::current().connects()) return;
    bring_back_owed().store(true);
    auto& c = clock();
    const auto began = c.steady_now();
    std::optional<core::auth::User> user;
    for (;;) {
        if (state->session) user = state->session->signed_in_user();
        if (user) break;
        if (quitting().stop_requested()) return;
        if (c.steady_now() - began >= kLaunchWait) {
            core::base::log_info(kFlowTasksTarget,
                                 "Your velto: nobody signed in a minute after the launch: the velto this PC last "
                                 "held comes back at the sign-in");
            return;
        }
        c.sleep_for(kLaunchAsk, quitting());
    }
    if (!bring_back_owed().exchange(false)) return;
    (void)bring_back_for(app, state, *user);
}

void on_person_change(platform::App& app, const std::shared_ptr<state::AppState>& state) {
    if (!core::recorder::RecorderSwitches::current().connects()) return;
    const auto user = state->session ? state->session->signed_in_user() : std::nullopt;
    if (!user || state->sign_out_running.load()) return refresh_main_action(*state);
    if (const auto page = page_person(); page && *page != user->id) {
        set_page_person(std::nullopt);
        flow::reset(*state);
    }
    // The first person signed in since the launch gets the recorder this PC held last, however
    // long the sign-in took.
    if (bring_back_owed().exchange(false)) {
        if (!bring_back_for(app, state, *user)) refresh_main_action(*state);
        return;
    }
    if (allow_page_for(*state, user->id, state::command_runtime())) {
        grant_commands(app, true);
        // A person who signs in after the launch's wait gets the import's timer as well.
        start_import_timer(app);
    }
    refresh_main_action(*state);
}

void install() {
    static std::once_flag once;
    std::call_once(once, [] {
        change_link_up_hooks([](LinkUpHooks& h) {
            h.note_reconnect = [](const std::string&, const std::string& id) { (void)note_linked(id); };
            h.watch_link = [](const std::string& person, const std::string& id) {
                const auto generation = snapshot().generation;
                spawn_task([person, id, generation] { watch_link(person, id, generation); });
            };
            h.forget_reconnect = [](const std::string& id) {
                if (id.empty())
                    clear_target();
                else
                    forget_recorder(id);
            };
            h.start_reconnect = [] {
                const auto app = application();
                const auto state = app ? app->state().try_get<state::AppState>() : nullptr;
                const auto person = state ? signed_in_person_tag(*state) : std::nullopt;
                const auto target = snapshot().target;
                if (person && target) start(*person, *target);
            };
        });
        install_waiting_setup();
        signin::set_person_change_follower([](platform::App& app) {
            const auto state = app.state().try_get<state::AppState>();
            if (!state) return;
            spawn_task([live = state::LiveApp::of(app), state] { on_person_change(*live, state); });
        });
    });
}

void launch(platform::App& app) {
    install();
    const auto state = app.state().try_get<state::AppState>();
    if (!state) return;
    set_steps(app_steps(state));
    spawn_task([live = state::LiveApp::of(app), state] { bring_back_at_launch(*live, state); });
}

namespace detail {
void reset_record() {
    {
        auto& r = record();
        std::lock_guard lk(r.mu);
        const auto generation = r.state.generation + 1;
        r.state = AutoReconnect{};
        r.state.generation = generation;
    }
    set_steps({});
    set_clock(nullptr);
    set_spawner({});
    set_import_timer_start({});
    bring_back_owed().store(false);
}
}  // namespace detail

}  // namespace velto::app::velto_connect::flow::auto_reconnect

namespace velto::app::velto_connect::flow {

std::pair<std::optional<std::string>, bool> linked_recorder_id(const std::optional<std::string>& person) {
    const auto link = core::recorder::RecorderSession::flow().check_link(person);
    using K = core::recorder::LinkCheck::Kind;
    if (link.kind == K::Linked) return {link.recorder_id, false};
    if (link.kind == K::Busy) return {auto_reconnect::linked_target(), true};
    return {std::nullopt, false};
}

}  // namespace velto::app::velto_connect::flow
