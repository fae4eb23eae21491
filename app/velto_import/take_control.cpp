#include "app/velto_import/take_control.h"

#include <mutex>

#include "app/config/access_table.h"
#include "app/config/app_context.h"
#include "app/state/app_state.h"
#include "app/state/subsystems.h"
#include "app/ui/indicator.h"
#include "app/velto_import/recording_flag.h"
#include "core/base/log.h"

namespace velto::app::velto_import {
namespace {

constexpr std::string_view kTakeTarget = "velto_windows_lib::velto_take";
// How long a stop waits for the name of a take the recorder has not named yet: its running-time
// report, which carries the name, comes every few seconds while a take runs.
constexpr auto kTakeNameWait = std::chrono::seconds(6);

struct PendingEnd {
    std::mutex mu;
    bool armed = false;
    std::uint64_t bar_id = 0;
};
PendingEnd& pending_end() {
    static PendingEnd slot;
    return slot;
}

bool from_indicator(std::string_view window) { return window == kIndicatorWindow; }

BarInstant press_now() { return bar_clock().steady_now(); }

// Before a stop: a take the recorder has not named yet would be lost from the recording's takes
// once stopped (no report names a stopped take), so the stop waits for its name a little. An end
// of a recording with no named take needs none: its one take goes up alone either way.
void wait_for_name_before_stop(bool ending) {
    bool named = true;
    with_bar([&](std::optional<RecordingBar>& bar) {
        named = !bar || bar->take_named || (ending && bar->clock.names.empty());
    });
    if (named) return;
    core::base::log_info(kTakeTarget, "Your velto: the take has no name yet; the stop waits for it");
    if (!wait_for_take_name(kTakeNameWait))
        core::base::log_info(kTakeTarget, "Your velto: the recorder did not name the take; it is stopped without it");
}

// After a press the recorder answered: the bar's look, the home window and the tray follow.
void press_answered(platform::App& app) {
    refresh_indicator(app);
    app.emit_to(kHomeLabel, kRecordingChanged, platform::Json(nullptr));
    state::subsystems().tray->refresh(app);
}

// The end of a pause or resume press: its failure told (or the new look shown), then an end the
// person pressed meanwhile.
std::expected<void, std::string> after_press(platform::App& app, const RecordOutcome& outcome) {
    std::expected<void, std::string> answer;
    if (outcome.kind == RecordOutcome::Kind::Failed) {
        answer = std::unexpected(press_failed(app, outcome.failure));
    } else {
        press_answered(app);
    }
    run_pending_end(app);
    return answer;
}

}  // namespace

std::string_view failure_text_key(RecordFailure failure) {
    switch (failure) {
        case RecordFailure::NoAnswer:
        case RecordFailure::LinkLost: return "velto.recordNoAnswer";
        default: return "velto.recordNotDone";
    }
}

std::expected<void, std::string> velto_record_pause(platform::App& app, std::string_view window) {
    if (!from_indicator(window)) return std::unexpected(std::string(kNotFromThisWindow));
    bool pausing = false;
    with_bar([&](std::optional<RecordingBar>& bar) {
        if (!bar || bar->clock.phase != TakePhase::Running) return;
        bar->clock.phase = TakePhase::Pausing;
        bar->clock.stop_counting(press_now());
        pausing = true;
    });
    if (!pausing) return {};
    refresh_indicator(app);
    wait_for_name_before_stop(false);
    const auto outcome = bar_hooks().record_control(false);
    const bool failed = outcome.kind == RecordOutcome::Kind::Failed;
    with_bar([&](std::optional<RecordingBar>& bar) {
        if (!bar || bar->clock.phase != TakePhase::Pausing) return;
        if (failed) {
            bar->clock.phase = TakePhase::Running;
            bar->clock.running_since = press_now();
        } else {
            bar->clock.phase = TakePhase::Paused;
        }
    });
    return after_press(app, outcome);
}

std::expected<void, std::string> velto_record_resume(platform::App& app, std::string_view window) {
    if (!from_indicator(window)) return std::unexpected(std::string(kNotFromThisWindow));
    if (state::subsystems().meetings->running_id(app)) return std::unexpected(std::string(kFinishMeetingFirst));
    bool resuming = false;
    with_bar([&](std::optional<RecordingBar>& bar) {
        if (!bar || bar->clock.phase != TakePhase::Paused) return;
        bar->clock.phase = TakePhase::Resuming;
        bar->take_named = false;
        resuming = true;
    });
    if (!resuming) return {};
    refresh_indicator(app);
    const auto outcome = bar_hooks().record_control(true);
    const bool failed = outcome.kind == RecordOutcome::Kind::Failed;
    with_bar([&](std::optional<RecordingBar>& bar) {
        if (!bar) return;
        if (failed) {
            bar->clock.resume(TakeClock::ResumeFailed{}, press_now());
            return;
        }
        const bool resumed = bar->clock.phase == TakePhase::Resuming;
        bar->clock.resume(outcome.take_name, press_now());
        // A name the answer carries names the new take; one reported meanwhile has done so already.
        if (resumed && outcome.take_name && kept_take_name(*outcome.take_name)) bar->take_named = true;
    });
    return after_press(app, outcome);
}

std::expected<void, std::string> velto_record_end(platform::App& app, std::string_view window) {
    if (!from_indicator(window)) return std::unexpected(std::string(kNotFromThisWindow));
    if (auto failed = end_take(app)) return std::unexpected(std::move(*failed));
    return {};
}

std::optional<std::string> end_take(platform::App& app) {
    enum class Case : std::uint8_t { NoBar, Stopped, Names, Busy, Ending };
    Case what = Case::NoBar;
    std::vector<std::string> names;
    std::uint64_t bar_id = 0;
    with_bar([&](std::optional<RecordingBar>& bar) {
        if (!bar) return;
        bar_id = bar->bar_id;
        const bool ending = bar->clock.phase == TakePhase::Ending;
        auto outcome = bar->clock.stop(press_now());
        if (std::holds_alternative<TakeClock::Stopped>(outcome)) {
            what = Case::Stopped;
        } else if (auto* held = std::get_if<std::vector<std::string>>(&outcome)) {
            what = Case::Names;
            names = std::move(*held);
        } else {
            what = ending ? Case::Ending : Case::Busy;
        }
    });
    switch (what) {
        case Case::NoBar:
        case Case::Ending: return std::nullopt;
        case Case::Busy: {
            auto& slot = pending_end();
            std::lock_guard lk(slot.mu);
            slot.armed = true;
            slot.bar_id = bar_id;
            return std::nullopt;
        }
        case Case::Names: end_bar(app, names, true); return std::nullopt;
        case Case::Stopped: break;
    }
    refresh_indicator(app);
    wait_for_name_before_stop(true);
    const auto outcome = bar_hooks().record_control(false);
    const bool failed = outcome.kind == RecordOutcome::Kind::Failed;
    std::optional<std::vector<std::string>> copied;
    with_bar([&](std::optional<RecordingBar>& bar) {
        if (!bar || bar->clock.phase != TakePhase::Ending) return;
        if (failed) {
            bar->clock.phase = TakePhase::Running;
            bar->clock.running_since = press_now();
        } else {
            copied = bar->clock.names;
        }
    });
    if (failed) return press_failed(app, outcome.failure);
    // A recorder that had stopped by itself gave no end of its own to the import: ask for a pass.
    if (copied) end_bar(app, *copied, outcome.kind == RecordOutcome::Kind::AlreadyThere);
    return std::nullopt;
}

void run_pending_end(platform::App& app) {
    std::optional<std::uint64_t> showing;
    with_bar([&](std::optional<RecordingBar>& bar) {
        if (bar) showing = bar->bar_id;
    });
    bool armed = false;
    std::uint64_t armed_for = 0;
    {
        auto& slot = pending_end();
        std::lock_guard lk(slot.mu);
        armed = std::exchange(slot.armed, false);
        armed_for = slot.bar_id;
    }
    if (showing && armed && *showing == armed_for) (void)end_take(app);
}

std::string press_failed(platform::App& app, RecordFailure failure) {
    core::base::log_info(kTakeTarget, "Your velto: a press in the recording bar did not go through ({})",
                         failure_name(failure));
    const auto key = std::string(failure_text_key(failure));
    ui::IndicatorState shown;
    shown.phase = ui::IndicatorState::Phase::Error;
    const auto state = app.state().try_get<state::AppState>();
    shown.message = state ? ui::text_for(*state, key) : std::string();
    if (shown.message.empty()) shown.message = key;
    ui::show_indicator(app, std::move(shown));
    return key;
}

void grant_bar_presses(platform::App& app) {
    const auto authority = app.state().try_get<config::PermissionAuthority>();
    bool added = false;
    if (authority && authority->table)
        added = authority->table->add_set(config::indicator_velto_record_set()).has_value();
    if (!added) core::base::log_warn(kTakeTarget, "Your velto: the recording bar's presses could not be granted");
}

namespace detail {
void reset_pending_end() {
    auto& slot = pending_end();
    std::lock_guard lk(slot.mu);
    slot.armed = false;
    slot.bar_id = 0;
}
}  // namespace detail

}  // namespace velto::app::velto_import
