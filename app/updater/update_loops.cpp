#include "app/updater/update_loops.h"

#include "app/speech_model/speech_model.h"
#include "app/state/app_state.h"
#include "app/updater/guards.h"
#include "core/base/log.h"
#include "core/base/stop.h"
#include "core/screens/installed.h"
#include "core/screens/screen_update.h"
#include "core/update/model_update.h"
#include "speech/models/model_feed.h"

namespace velto::app::updater {
namespace {

constexpr std::string_view kTarget = "velto_windows_lib::updater";

// The hook logs the postponement itself.
bool postponed(const LoopContext& context, std::string_view job) {
    return context.postpone_reason && context.postpone_reason(job).has_value();
}

// Runs one pass under the job's time limit and the meeting watch: true when the pass ended by itself.
bool guarded_pass(core::base::Clock& clock, const LoopContext& context, std::string_view job,
                  std::chrono::seconds limit, const std::function<void(core::base::StopToken)>& pass,
                  core::base::StopToken stop) {
    const std::function<std::optional<std::string>()> no_meeting = [] { return std::optional<std::string>(); };
    const auto& running = context.running_meeting ? context.running_meeting : no_meeting;
    const std::function<bool(core::base::StopToken)> watched = [&](core::base::StopToken outer) {
        return stop_when_meeting_starts<bool>(
                   clock, running, job,
                   [&](core::base::StopToken inner) {
                       pass(inner);
                       return true;
                   },
                   outer)
            .value_or(false);
    };
    return with_time_limit<bool>(clock, job, limit, watched, stop).value_or(false);
}

// The loop's waits: false once stopped.
bool wait(core::base::Clock& clock, std::chrono::milliseconds d, core::base::StopToken stop) {
    clock.sleep_for(d, stop);
    return !stop.stop_requested();
}

}  // namespace

bool screens_pass_wanted(const state::AppState& state, const platform::Environment& env) {
    if (state.settings) {
        std::lock_guard lk(state.settings->lock);
        if (state.settings->record.localScreens) return true;
    }
    return env.get("VELTO_LOCAL_SCREENS") == "1";
}

void screens_pass(const state::AppState& state, const LoopContext& context, const platform::Environment& env,
                  core::base::StopToken stop) {
    namespace screens = core::screens;
    if (!screens_pass_wanted(state, env) || !context.feed || postponed(context, kScreensJob)) return;
    const auto folder = state.data_folder / "screens";
    // A client that cannot be built ends this attempt, never the program.
    auto client = screens::client(context.app_version, {context.trusted_authority_file});
    if (!client) {
        core::base::log_warn(kTarget, "screens update: {}",
                             core::update::UpdateError::network(client.error()).display());
        return;
    }
    const auto current = screens::newest_pack_version().load();
    const auto outcome = screens::update_screens(**client, *context.feed, folder, context.public_key, current, stop);
    if (!outcome) return core::base::log_warn(kTarget, "screens update: {}", outcome.error().display());
    using Kind = screens::UpdateOutcome::Kind;
    switch (outcome->kind) {
        case Kind::UpToDate: core::base::log_info(kTarget, "screens update: up to date (pack {})", current); return;
        case Kind::NeedsNewerApp:
            core::base::log_info(kTarget, "screens update: a newer pack needs a newer app (interface {})",
                                 outcome->value);
            return;
        case Kind::Installed:
            core::base::log_info(kTarget, "screens update: pack {} installed, used from the next start",
                                 outcome->value);
            screens::newest_pack_version().exchange(outcome->value);
            screens::remove_old_packs(folder, {screens::serving_pack_version().load(), outcome->value});
            return;
    }
}

void speech_model_pass(const state::AppState& state, const LoopContext& context, core::base::StopToken stop) {
    if (!context.feed || !state.model_source || postponed(context, kSpeechModelJob)) return;
    namespace models = speech::models;
    const auto client = models::client(context.app_version, {context.trusted_authority_file});
    const auto outcome =
        models::update(speech_model::model_present(*state.model_source), *client, context.feed->buffer(),
                       state.model_source->model_folder(), context.public_key, stop);
    if (!outcome) return core::base::log_warn(kTarget, "speech model update: {}", outcome.error().display());
    using Kind = models::ModelUpdateOutcome::Kind;
    switch (outcome->kind) {
        case Kind::UpToDate: core::base::log_info(kTarget, "speech model update: up to date"); return;
        case Kind::NoModel:
            core::base::log_warn(kTarget,
                                 "speech model update: this PC has no speech model; reinstall velto with the full "
                                 "installer");
            return;
        case Kind::NeedsNewerApp:
            core::base::log_info(kTarget, "speech model update: a newer model needs a newer app (interface {})",
                                 outcome->value);
            return;
        case Kind::Dropped:
            core::base::log_info(kTarget, "speech model update: version {} was tried on this PC and dropped",
                                 outcome->value);
            return;
        case Kind::Installed:
            core::base::log_info(kTarget,
                                 "speech model update: version {} installed, used the next time the engine loads",
                                 outcome->value);
            return;
    }
}

void screens_loop(const state::AppState& state, const LoopContext& context, core::base::Clock& clock,
                  std::chrono::milliseconds first_wait, std::chrono::milliseconds interval, core::base::StopToken stop,
                  const platform::Environment& env) {
    if (!wait(clock, first_wait, stop)) return;
    do {
        if (!screens_pass_wanted(state, env)) continue;
        const bool ended = guarded_pass(
            clock, context, kScreensJob, kScreensPassLimit,
            [&](core::base::StopToken pass_stop) { screens_pass(state, context, env, pass_stop); }, stop);
        if (!ended) core::screens::remove_unfinished(state.data_folder / "screens");
    } while (wait(clock, interval, stop));
}

void speech_model_loop(const state::AppState& state, const LoopContext& context, core::base::Clock& clock,
                       std::chrono::milliseconds first_wait, std::chrono::milliseconds interval,
                       core::base::StopToken stop) {
    if (!wait(clock, first_wait, stop)) return;
    do {
        const bool ended = guarded_pass(
            clock, context, kSpeechModelJob, kSpeechModelPassLimit,
            [&](core::base::StopToken pass_stop) { speech_model_pass(state, context, pass_stop); }, stop);
        if (!ended && state.model_source) core::update::tidy_folders(state.model_source->model_folder());
    } while (wait(clock, interval, stop));
}

}  // namespace velto::app::updater
