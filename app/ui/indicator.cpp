/*
 * Decides what the indicator pill shows and for how long, over state shared through pill_slots.
 * Callers hand a state to show_indicator, which records it, raises a generation number, places the
 * window, sends the page its phase and starts a timer for the phases that end by themselves.
 * Standing states (meeting or recording) are remembered, so that when a passing message ends,
 * Hidden turns back into the one still running. Meeting and recorder updates come through gates
 * that store the state instead of showing it while a passing message has time left. The rest picks
 * the language and fills in texts for notifications.
 */
#include "app/ui/indicator.h"

#include <cmath>

#include "app/dictation/take_queries.h"
#include "app/state/runtime.h"
#include "app/state/subsystems.h"
#include "app/ui/home_signals.h"
#include "app/ui/pill.h"
#include "app/ui/pill_slots.h"
#include "app/ui/ui_language.h"
#include "app/ui/ui_words.h"
#include "app/windows/session_state.h"
#include "core/base/log.h"

namespace velto::app::ui {
namespace {

// IndicatorHand logs under the first target, the placement warning under the second.
constexpr std::string_view kTarget = "velto_windows_lib::indicator";
constexpr std::string_view kUiTarget = "velto_windows_lib::ui";
using Phase = IndicatorState::Phase;
using namespace std::chrono_literals;

// Either source is enough: a running id from the meetings subsystem, or a meeting object held in
// AppState. Without an AppState the second answer is no.
bool default_meeting_running(platform::App& app) {
    if (state::subsystems().meetings->running_id(app)) return true;
    const auto record = app.state().try_get<state::AppState>();
    return record && record->meeting.copy() != nullptr;
}

IndicatorHooks default_hooks() {
    IndicatorHooks h;
    h.after = [](std::chrono::milliseconds delay, std::function<void()> fn) {
        state::command_runtime().after(delay, std::move(fn));
    };
    h.meeting_running = default_meeting_running;
    h.full_screen = [](std::optional<platform::ScreenPoint> point) { return windows::is_full_screen_in_front(point); };
    h.foreground_rect = [] { return platform::front_window_facts().window; };
    return h;
}

std::mutex& hooks_mutex() {
    static std::mutex mu;
    return mu;
}

IndicatorHooks& current_hooks() {
    // Allocated once and never destroyed, so a late timer or thread can still read the hooks while
    // the process exits. Callers hold hooks_mutex while they use the reference.
    static auto* hooks = new IndicatorHooks(default_hooks());
    return *hooks;
}

core::base::Clock& clock_of(const IndicatorHooks& hooks) {
    return hooks.clock ? *hooks.clock : core::base::system_clock();
}

// Characters as Unicode scalar values: the bytes that do not continue a sequence.
std::size_t scalar_count(std::string_view text) {
    // In UTF-8 a continuation byte has the form 10xxxxxx, so "é" (C3 A9) counts once: C3 is
    // counted, A9 is not.
    std::size_t n = 0;
    for (const unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// True while the shown state still has time left. A state without a duration never blocks another,
// a clock reading before shown_at counts as zero elapsed, and the exact end counts as over: 900 ms
// after a 900 ms state the answer is false.
bool still_passing(const detail::Timing& timing, core::base::Clock& clock) {
    if (!timing.lasts) return false;
    const auto now = clock.steady_now();
    const auto since = now > timing.shown_at ? now - timing.shown_at : core::base::Clock::steady_time::duration{};
    return *timing.lasts > since;
}

// The phases that hide themselves. Listening, Transcribing and Working have a duration too, but it
// only holds back meeting and recorder updates; a later call has to replace them.
bool has_timer(const IndicatorState& state) {
    return state.phase == Phase::Done || state.phase == Phase::Error || state.phase == Phase::Notice ||
           state.phase == Phase::Warning;
}

void clear_drag() { detail::pill_slots().drag.set({}); }

// The centre of the pill, used to find the screen to test for a full-screen window. A visible pill
// gives its real frame; otherwise the kept place is used, and with neither the hook gets no point.
// A pill at x 100 and 301 wide gives 250.
std::optional<platform::ScreenPoint> pill_point(platform::App& app, platform::WindowControl& window, bool visible) {
    if (visible) {
        const auto at = window.outer_position();
        const auto size = window.outer_size();
        if (at && size)
            return platform::ScreenPoint{static_cast<std::int32_t>(at->x + std::int64_t{size->width} / 2),
                                         static_cast<std::int32_t>(at->y + std::int64_t{size->height} / 2)};
    }
    if (const auto kept = kept_place_frame(app))
        return platform::ScreenPoint{static_cast<std::int32_t>(kept->x + std::int64_t{kept->width} / 2),
                                     static_cast<std::int32_t>(kept->y + std::int64_t{kept->height} / 2)};
    return std::nullopt;
}

bool window_visible(platform::App& app) {
    for (const auto& w : app.windows())
        if (w.label == kIndicatorLabel) return w.visible;
    return false;
}

bool window_exists(platform::App& app) {
    for (const auto& w : app.windows())
        if (w.label == kIndicatorLabel) return true;
    return false;
}

// The app handle a timer reaches later: the shell's, kept at the window's creation, else this one.
platform::App& lasting_app(platform::App& app, std::shared_ptr<platform::App>& keep) {
    keep = detail::pill_slots().app.get();
    return keep ? *keep : app;
}

void start_timer(platform::App& app, std::chrono::milliseconds lasts, std::uint64_t generation) {
    std::shared_ptr<platform::App> keep;
    platform::App* target = &lasting_app(app, keep);
    // The lambda holds keep, so the app lives until the timer has run. Timers are not cancelled:
    // each show raises the generation, and an older timer finds another number and does nothing.
    // Without this check the timer of a first message would cut a second one short.
    indicator_hooks().after(lasts, [target, keep, generation] {
        if (detail::pill_slots().generation.load() == generation) show_indicator(*target, IndicatorState{});
    });
}

}  // namespace

namespace detail {

PillSlots& pill_slots() {
    static auto* slots = new PillSlots();
    return *slots;
}

}  // namespace detail

IndicatorHooks indicator_hooks() {
    std::lock_guard lk(hooks_mutex());
    // Returned as a copy, so that hooks run without the mutex held and a hook may itself call
    // indicator_hooks.
    return current_hooks();
}

void set_indicator_hooks(IndicatorHooks hooks) {
    std::lock_guard lk(hooks_mutex());
    current_hooks() = std::move(hooks);
}

void reset_indicator() {
    auto& s = detail::pill_slots();
    s.standing.set({});
    s.timing.set({});
    s.placement.set({});
    s.drag.set({});
    s.buttons.set({});
    s.kept.set({});
    s.moved_run.set({});
    // Zero is no phase code, so the next dictation phase is sent whatever it is.
    s.last_dictation_phase = 0;
    s.generation = 0;
    s.not_placed = false;
    s.covered = false;
    s.recording_bar = false;
    s.app.set({});
}

// These words go to the pages in the "phase" and "dictation-phase" events, so changing one means
// changing the pages that read it.
std::string_view phase_name(IndicatorState::Phase phase) {
    using Phase = IndicatorState::Phase;
    switch (phase) {
        case Phase::Hidden: return "hidden";
        case Phase::Listening: return "listening";
        case Phase::Transcribing: return "transcribing";
        case Phase::Done: return "done";
        case Phase::Error: return "error";
        case Phase::Meeting: return "meeting";
        case Phase::MeetingPaused: return "meetingPaused";
        case Phase::Velto: return "velto";
        case Phase::VeltoPaused: return "veltoPaused";
        case Phase::Notice: return "notice";
        case Phase::Warning: return "warning";
        case Phase::Working: return "working";
    }
    return "hidden";
}

platform::Json IndicatorState::to_json() const {
    using enum Phase;
    platform::Json out{{"phase", phase_name(phase)}};
    switch (phase) {
        case Listening:
            // JSON has no NaN or infinity, so such a level goes out as null.
            out["level"] = std::isfinite(level) ? platform::Json(level) : platform::Json(nullptr);
            out["handsFree"] = hands_free;
            break;
        case Done: out["copiedOnly"] = copied_only; break;
        case Error:
        case Notice:
        case Warning:
        case Working: out["message"] = message; break;
        case Meeting:
        case MeetingPaused: out["seconds"] = seconds; break;
        case Velto:
        case VeltoPaused:
            out["seconds"] = seconds;
            out["colour"] = colour;
            break;
        case Hidden:
        case Transcribing: break;
    }
    return out;
}

bool is_standing(Phase phase) {
    return phase == Phase::Meeting || phase == Phase::MeetingPaused || phase == Phase::Velto ||
           phase == Phase::VeltoPaused;
}

// How long a state counts as passing; no value means it stays until replaced. has_timer phases
// must have a value here, because show_indicator dereferences it for them.
std::optional<std::chrono::milliseconds> indicator_duration(const IndicatorState& state) {
    switch (state.phase) {
        case Phase::Listening: return 2000ms;
        case Phase::Transcribing:
        case Phase::Working: return 180'000ms;
        case Phase::Done: return state.copied_only ? 2500ms : 900ms;
        case Phase::Error:
        case Phase::Notice:
        case Phase::Warning: {
            // One second plus 60 ms for each character, kept between 3.5 and 30 seconds: 20
            // characters give 2200, raised to 3500; 100 give 7000; 500 give 31000, cut to 30000.
            // The cap on the count keeps the product small for huge texts.
            const auto ms = 1000 + 60 * std::min<std::size_t>(scalar_count(state.message), 1'000'000);
            return std::chrono::milliseconds(std::clamp<std::size_t>(ms, 3500, 30'000));
        }
        case Phase::Hidden:
        case Phase::Meeting:
        case Phase::MeetingPaused:
        case Phase::Velto:
        case Phase::VeltoPaused: return std::nullopt;
    }
    return std::nullopt;
}

// Tells the home pages about a dictation phase only when it differs from the last one told, so
// repeated Listening updates send one event. Meeting, recording and message phases leave the last
// code as it was.
void tell_dictation_phase(platform::App& app, Phase phase) {
    std::uint8_t code = 0;
    switch (phase) {
        case Phase::Hidden: code = 1; break;
        case Phase::Listening: code = 2; break;
        case Phase::Transcribing: code = 3; break;
        case Phase::Done: code = 4; break;
        case Phase::Error: code = 5; break;
        default: return;  // the other states are no dictation phase
    }
    // Read, then stored: two callers at once may both tell the same phase, which does no harm.
    auto& last = detail::pill_slots().last_dictation_phase;
    if (last.load() == code) return;
    last.store(code);
    const std::string word(phase_name(phase));
    // The home page as the notice layer over a web window first, then the home window.
    app.emit_to("home-notice", "dictation-phase", platform::Json(word));
    app.emit_to(state::kHomeWindow, "dictation-phase", platform::Json(word));
}

void show_indicator(platform::App& app, IndicatorState state) {
    auto& slots = detail::pill_slots();
    const auto hooks = indicator_hooks();
    auto& clock = clock_of(hooks);
    // Told before Hidden may be swapped for a standing state, so the home pages hear that
    // dictation ended even when the pill goes back to a recording.
    tell_dictation_phase(app, state.phase);
    // Hidden gives the pill back to a recording that goes on.
    if (state.phase == Phase::Hidden)
        if (auto standing = slots.standing.get(); standing && (hooks.meeting_running(app) || recording_bar_showing()))
            state = std::move(*standing);
    const bool standing = is_standing(state.phase);
    const auto now = clock.steady_now();
    if (standing) {
        slots.standing.set(state);
        // No duration, so the next meeting or recorder update is shown at once. The passing branch
        // leaves the standing slot alone, which is what lets Hidden bring the recording back.
        slots.timing.set({now, std::nullopt});
    } else {
        slots.timing.set({now, indicator_duration(state)});
        slots.buttons.set({});
        clear_drag();
    }
    // Raised on every call, also when nothing gets drawn, so that timers of earlier states no
    // longer apply.
    const std::uint64_t generation = ++slots.generation;
    const auto json = state.to_json();
    if (hooks.shown) hooks.shown(app, json.dump());

    // A shell without pages never shows the pill: its messages reach the person as notifications.
    if (app.pages_unavailable()) {
        const bool message = state.phase == Phase::Error || state.phase == Phase::Notice ||
                             state.phase == Phase::Warning || state.phase == Phase::Working;
        if (message && !state.message.empty()) notify(app, state.message);
        return;
    }
    if (!window_exists(app)) return;
    const auto window = app.window_control(kIndicatorLabel);
    if (state.phase == Phase::Hidden) {
        // With no placed_at the next show places the pill afresh.
        slots.placement.with([](detail::Placement& p) { p.placed_at.reset(); });
        clear_drag();
        app.emit_to(kIndicatorLabel, "phase", json);
        app.hide_window(kIndicatorLabel);
        return;
    }
    const bool visible = window_visible(app);
    // Only standing states give way to a full-screen window; passing messages still appear over
    // it. The state stays in its slot, so a later update shows the pill again once the full-screen
    // window is gone.
    if (standing && window && hooks.full_screen(pill_point(app, *window, visible))) {
        slots.placement.with([](detail::Placement& p) { p.placed_at.reset(); });
        clear_drag();
        app.hide_window(kIndicatorLabel);
        return;
    }
    const auto placement = slots.placement.get();
    // A hidden or unplaced pill, or a passing message after a standing state, is placed afresh. A
    // standing state after a message is placed again. Between two states of the same kind the pill
    // is left alone for a second after the last placing: placed at 0 s, updates at 0.4 and 0.8 s
    // leave it, one at 1.1 s places it again.
    PlaceMode mode = PlaceMode::Again;
    if (!visible || !placement.placed_at || (!placement.transient && !standing))
        mode = PlaceMode::Afresh;
    else if (placement.transient && standing)
        mode = PlaceMode::Again;
    else if (now - *placement.placed_at < 1s)
        mode = PlaceMode::Leave;
    const bool placed = place_indicator(app, mode, !standing);
    // Leave keeps the old time; renewing it would let frequent updates put off the next placing
    // for ever.
    if (mode != PlaceMode::Leave) slots.placement.set({!standing, now});
    // Sent before the window is shown, so the page is given the new phase before the pill comes
    // up.
    app.emit_to(kIndicatorLabel, "phase", json);
    // The exchange yields the previous result, so a run of failed placings logs one warning, and a
    // success in between allows the next.
    const bool was_not_placed = slots.not_placed.exchange(!placed);
    if (placed) {
        if (!visible) app.show_window(kIndicatorLabel);
        if (has_timer(state)) start_timer(app, *indicator_duration(state), generation);
    } else if (!was_not_placed) {
        core::base::log_warn(kUiTarget, "indicator: no monitor to place it on; not shown");
    }
}

// True only when the state went to show_indicator. While a message is passing the state is just
// stored: with Done shown at 0 ms, an update at 500 ms waits in the slot, and the timer's Hidden
// at 900 ms brings it up.
bool show_meeting_state(platform::App& app, IndicatorState state) {
    const auto hooks = indicator_hooks();
    if (!hooks.meeting_running(app)) return false;
    auto& slots = detail::pill_slots();
    if (still_passing(slots.timing.get(), clock_of(hooks))) {
        slots.standing.set(std::move(state));
        return false;
    }
    show_indicator(app, std::move(state));
    return true;
}

void show_recorder_state(platform::App& app, IndicatorState state) {
    auto& slots = detail::pill_slots();
    // Shared with end_recorder_indicator, so the check of the recording bar and the showing cannot
    // interleave with the end of a recording.
    std::lock_guard lk(slots.recorder_lock);
    const auto hooks = indicator_hooks();
    // A running meeting takes precedence over the recorder for the one standing slot.
    if (hooks.meeting_running(app) || !recording_bar_showing()) return;
    if (still_passing(slots.timing.get(), clock_of(hooks))) return slots.standing.set(std::move(state));
    show_indicator(app, std::move(state));
}

// Turn the recording bar off before calling this: while it is still on, a late show_recorder_state
// passes its check and puts the state back.
void end_recorder_indicator(platform::App& app) {
    auto& slots = detail::pill_slots();
    std::lock_guard lk(slots.recorder_lock);
    const bool cleared = slots.standing.with([](std::optional<IndicatorState>& s) {
        // A meeting's state in the slot is not the recorder's to clear.
        if (!s || (s->phase != Phase::Velto && s->phase != Phase::VeltoPaused)) return false;
        s.reset();
        return true;
    });
    if (!cleared) return;
    // Hides the pill only when a standing state was the last thing placed. A passing message is
    // left to end by itself, and its Hidden then finds the slot empty.
    const auto placement = slots.placement.get();
    if (placement.placed_at && !placement.transient && !indicator_hooks().meeting_running(app))
        show_indicator(app, IndicatorState{});
}

void forget_standing_indicator() { detail::pill_slots().standing.set({}); }

void set_recording_bar(bool showing) { detail::pill_slots().recording_bar = showing; }
bool recording_bar_showing() { return detail::pill_slots().recording_bar.load(); }

namespace {

// Copies the settings under their lock, so the language is worked out without holding it.
core::settings::Settings settings_copy(const state::AppState& state) {
    std::lock_guard lock(state.settings->lock);
    return state.settings->record;
}

}  // namespace

std::string text_language(const state::AppState& state) {
    return text_language(settings_copy(state), dictation::signed_in_id(state));
}

std::string_view ui_language(const state::AppState& state) {
    return ui_language(settings_copy(state), dictation::signed_in_id(state));
}

std::string fill_marks(const state::AppState& state, std::string_view text) {
    // Without an api the host is empty.
    const std::string host = state.api ? std::string(state.api->base().host()) : std::string();
    return fill_marks(text, host);
}

std::string text_for(const state::AppState& state, std::string_view key) {
    return fill_marks(state, ui_words::text(text_language(state), key));
}

void notify_key(platform::App& app, const state::AppState& state, std::string_view key) {
    notify(app, text_for(state, key));
}

void IndicatorHand::log_line(const std::string& line) {
    {
        std::lock_guard lock(mu_);
        // Drops only a line equal to the one just before: A, A, B, A logs A, B, A. The lock ends
        // before the log call.
        if (line == last_) return;
        last_ = line;
    }
    core::base::log_info(kTarget, "indicator: {}", line);
}

void IndicatorHand::show(IndicatorState state, std::string line) {
    log_line(line);
    show_indicator(app_, std::move(state));
}

void IndicatorHand::show_meeting(IndicatorState state, std::string line) {
    // Logs only what was really shown; an update that was stored or refused leaves no line.
    if (show_meeting_state(app_, std::move(state))) log_line(line);
}

}  // namespace velto::app::ui
