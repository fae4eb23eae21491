#include "app/updater/app_update.h"

#include <mutex>

#include "app/state/runtime.h"
#include "app/updater/guards.h"
#include "core/base/log.h"
#include "core/base/stop.h"
#include "core/store/file_ops.h"

namespace velto::app::updater {
namespace {

constexpr std::string_view kMeetingTarget = "velto_windows_lib::meeting";

using Download = std::expected<std::filesystem::path, UpdateError>;

// Clears the flag on every way out, when this holder set it.
struct ClearOnExit {
    std::atomic<bool>* flag;
    ~ClearOnExit() {
        if (flag) flag->store(false);
    }
};

std::mutex& process_lock() {
    static std::mutex mu;
    return mu;
}

std::shared_ptr<Updater>& process_slot() {
    static auto* slot = new std::shared_ptr<Updater>();
    return *slot;
}

}  // namespace

Updater::Updater(UpdateEnv env) : env_(std::move(env)) {}

std::optional<std::string> Updater::postpone_reason(std::string_view job) {
    // A failed question counts as an unmetered connection.
    bool metered = false;
    try {
        metered = env_.connection_is_metered();
    } catch (...) {
        metered = false;
    }
    std::optional<std::string> reason;
    if (env_.work().running_meeting)
        reason = "while a meeting records";
    else if (metered)
        reason = "on a metered connection";
    if (reason) core::base::log_info(kUpdaterTarget, "{}: not looked for {}, tried again later", job, *reason);
    return reason;
}

CheckOutcome Updater::check_app_update(core::base::StopToken stop) {
    auto found = env_.check(std::move(stop));
    if (!found) {
        core::base::log_warn(kUpdaterTarget, "update check: {}", found.error().display());
        return {};
    }
    if (!*found) {
        core::base::log_info(kUpdaterTarget, "update check: up to date");
        std::optional<AppRelease> previous;
        state_.set_available(std::nullopt, &previous);
        discard(state_.drop_ready_unless(std::nullopt));
        state_.offer_download_page.store(false);
        if (previous) env_.tell_update_changed();
        return {CheckOutcome::Kind::UpToDate, {}};
    }
    const std::string version = (*found)->version;
    core::base::log_info(kUpdaterTarget, "update check: version {} is available", version);
    std::optional<AppRelease> previous;
    state_.set_available(std::move(**found), &previous);
    // The same version found again keeps its retry mark and its download. So does the first find
    // after a start whose last install did not go through: that mark offers the retry.
    if (previous && previous->version != version) state_.offer_download_page.store(false);
    discard(state_.drop_ready_unless(version));
    env_.tell_update_changed();
    return {CheckOutcome::Kind::Available, version};
}

StepResult Updater::app_update_step(PersonAsked asked) {
    if (state_.offer() == UpdateOffer::Ready) return StepResult::Ready;
    if (asked == PersonAsked::Yes) {
        if (blocked()) return StepResult::Blocked;
    } else if (postpone_reason(kAppUpdateJob)) {
        return StepResult::NotNow;
    }
    if (state_.update_busy.exchange(true)) return StepResult::AlreadyRunning;
    if (state_.step_downloading.exchange(true)) {
        state_.update_busy.store(false);
        return StepResult::AlreadyRunning;
    }
    ClearOnExit busy{&state_.update_busy};
    ClearOnExit downloading{&state_.step_downloading};
    const auto release = state_.available();
    if (!release) return StepResult::NotNow;
    core::base::log_info(kUpdaterTarget, "app update: downloading version {}", release->version);

    auto& clock = *env_.clock;
    const std::function<std::optional<Download>(core::base::StopToken)> watched = [&](core::base::StopToken stop) {
        return stop_when_meeting_starts<Download>(
            clock, [this] { return env_.work().running_meeting; }, kAppUpdateJob,
            [&](core::base::StopToken inner) { return env_.download(*release, inner); }, stop);
    };
    const auto outcome = with_time_limit<std::optional<Download>>(clock, kAppUpdateJob, kDownloadLimit, watched);
    // No outcome: the time limit ran out or a meeting started (both logged); not a failed download.
    if (!outcome || !*outcome) return StepResult::Failed;  // (a download cut off leaves no file)
    auto& downloaded = **outcome;
    if (!downloaded) {
        core::base::log_warn(kUpdaterTarget, "app update: {}; tried again at the next look",
                             downloaded.error().display());
        state_.last_download_failed.store(true);
        return StepResult::Failed;
    }
    state_.last_download_failed.store(false);
    core::base::log_info(kUpdaterTarget, "app update: version {} downloaded and checked, ready", release->version);
    keep(*release, std::move(*downloaded));
    env_.tell_update_changed();
    return StepResult::Ready;
}

std::optional<std::string_view> Updater::check_asked_in_tray() {
    // Every way out tells the person something: a click that says nothing looks like a click lost.
    // The download-and-install the person asked for runs: what becomes of it is told by itself.
    if (state_.person_update_running.load()) {
        core::base::log_info(kUpdaterTarget, "update check: asked while the update installs; told so");
        return "update.installing";
    }
    if (state_.tray_check_running.exchange(true)) {
        core::base::log_info(kUpdaterTarget, "update check: asked while another check runs; told so");
        return "tray.checkRunning";
    }
    ClearOnExit running{&state_.tray_check_running};
    auto& clock = *env_.clock;
    const auto outcome =
        with_time_limit<CheckOutcome>(clock, kCheckJob, kCheckLimit, [this](core::base::StopToken inner) {
            return check_app_update(inner);
        }).value_or(CheckOutcome{});
    if (outcome.kind == CheckOutcome::Kind::Failed) return "tray.checkFailed";
    if (outcome.kind == CheckOutcome::Kind::UpToDate) return "tray.upToDate";
    switch (app_update_step(PersonAsked::Yes)) {
        case StepResult::Ready: return "update.ready";
        case StepResult::Blocked:
            core::base::log_info(kUpdaterTarget,
                                 "update check: version {} waits for the recording, dictation or voice edit under way",
                                 outcome.version);
            return "update.meetingFirst";
        case StepResult::NotNow:
            // Another check found nothing newer since this one found the release.
            core::base::log_info(kUpdaterTarget, "update check: version {} is no longer offered; up to date",
                                 outcome.version);
            return "tray.upToDate";
        case StepResult::Failed: return "tray.checkFailed";
        case StepResult::AlreadyRunning: break;
    }
    // Another download runs (the background one, or the person's install): its end is the answer.
    core::base::log_info(kUpdaterTarget, "update check: version {} is being downloaded already; its end is told",
                         outcome.version);
    const auto another = [this] { return state_.update_busy.load() || state_.step_downloading.load(); };
    const auto deadline = clock.steady_now() + kDownloadLimit;
    while (another() && !state_.person_update_running.load() && clock.steady_now() < deadline)
        (void)clock.sleep_for(std::chrono::milliseconds(500));
    if (state_.person_update_running.load()) return "update.installing";
    if (blocked()) return "update.meetingFirst";
    if (state_.offer() == UpdateOffer::Ready) return "update.ready";
    if (another()) return "tray.checkRunning";
    return "tray.checkFailed";
}

void Updater::check_loop(std::chrono::milliseconds first_wait, std::chrono::milliseconds interval,
                         core::base::StopToken stop) {
    auto& clock = *env_.clock;
    if (!clock.sleep_for(first_wait, stop)) return;
    while (!stop.stop_requested()) {
        const auto outcome = with_time_limit<CheckOutcome>(
                                 clock, kCheckJob, kCheckLimit,
                                 [this](core::base::StopToken inner) { return check_app_update(inner); }, stop)
                                 .value_or(CheckOutcome{});
        if (stop.stop_requested()) return;
        if (outcome.kind == CheckOutcome::Kind::Available) (void)app_update_step(PersonAsked::No);
        const auto wait =
            outcome.kind == CheckOutcome::Kind::Failed
                ? std::min(std::chrono::duration_cast<std::chrono::milliseconds>(kRetryAfterFailure), interval)
                : interval;
        if (!clock.sleep_for(wait, stop)) return;
    }
}

void Updater::keep(AppRelease release, std::filesystem::path installer) {
    discard(state_.keep_ready_update({std::move(release), std::move(installer)}));
}

void Updater::discard(std::optional<ReadyUpdate> dropped) {
    if (dropped && !dropped->installer.empty()) env_.discard(dropped->installer);
}

void Updater::download_and_install() {
    if (const auto key = install_blocker(env_.work())) return env_.show(*key, Shown::Notice);
    if (state_.update_busy.exchange(true)) return;
    ClearOnExit busy{&state_.update_busy};
    state_.person_update_running.store(true);
    ClearOnExit person{&state_.person_update_running};
    const auto release = state_.available();
    if (!release) return;
    if (auto kept = state_.take_ready_update(release->version)) {
        env_.show("update.installing", Shown::Notice);
        (void)install_now(std::move(kept->release), std::move(kept->installer), Relaunch::Yes);
        return;
    }
    env_.show("update.installing", Shown::Notice);
    auto downloaded = env_.download(*release, {});
    if (!downloaded) {
        core::base::log_warn(kUpdaterTarget, "update: {}", downloaded.error().display());
        state_.last_download_failed.store(true);
        env_.show("update.failed", Shown::Error);
        state_.offer_download_page.store(true);
        env_.tell_update_changed();
        return;
    }
    state_.last_download_failed.store(false);
    if (install_now(*release, std::move(*downloaded), Relaunch::Yes) == InstallOutcome::Failed)
        discard(state_.drop_ready_unless(std::nullopt));
}

InstallOutcome Updater::install_now(AppRelease release, std::filesystem::path installer, Relaunch relaunch) {
    const bool set_here = !state_.update_installing.exchange(true);
    ClearOnExit installing{set_here ? &state_.update_installing : nullptr};
    std::atomic<bool> own_pending{false};
    auto& pending = env_.install_pending ? *env_.install_pending : own_pending;
    const auto refuse = [&](std::string_view key) {
        pending.store(false);
        env_.show(key, Shown::Notice);
        keep(std::move(release), std::move(installer));
        return InstallOutcome::Kept;
    };
    if (const auto key = install_blocker(env_.work())) {
        env_.show(*key, Shown::Notice);
        keep(std::move(release), std::move(installer));
        return InstallOutcome::Kept;
    }
    // Against a meeting start: each side sets its own flag first, then reads the other's.
    pending.exchange(true);
    if (env_.meeting_starting() || env_.work().running_meeting) return refuse("update.meetingFirst");
    const auto saved = env_.save_meetings();
    if (!saved) core::base::log_error(kMeetingTarget, "meeting: saving before the update failed: {}", saved.error());
    const bool in_memory = env_.work().any_saving;
    if (!saved || in_memory) {
        core::base::log_warn(kUpdaterTarget, "update: not installed, a meeting is not safely on disk");
        return refuse(in_memory ? "meeting.onlyInMemory" : "update.failed");
    }
    if (busy(env_.work())) return refuse("error.busy");
    env_.track_installed();
    auto& files = core::store::real_file_ops();
    if (auto ec = files.write(note_path(), note_text(env_.running_version, release.version), core::store::Flush::Yes))
        core::base::log_warn(kUpdaterTarget, "update: the note for the next start was not written: {}", ec.message());
    auto started = env_.install(release, installer, relaunch);
    if (started) {
        core::base::log_info(kUpdaterTarget, "update: installer of version {} started; velto ends", release.version);
        env_.quit();
        return InstallOutcome::Started;
    }
    core::base::log_warn(kUpdaterTarget, "update: {}", started.error());
    (void)files.remove(note_path());
    pending.store(false);
    env_.show("update.failed", Shown::Error);
    state_.offer_download_page.store(true);
    env_.tell_update_changed();
    return InstallOutcome::Failed;
}

InstallOutcome Updater::install_at_quit() {
    if (state_.offer() != UpdateOffer::Ready || state_.update_busy.exchange(true)) return InstallOutcome::Kept;
    ClearOnExit busy{&state_.update_busy};
    auto kept = state_.take_any_ready_update();
    if (!kept) return InstallOutcome::Kept;
    return install_now(std::move(kept->release), std::move(kept->installer), Relaunch::No);
}

void Updater::check_last_install() {
    auto& files = core::store::real_file_ops();
    std::optional<std::string> note;
    if (auto text = files.read(note_path())) {
        note = std::move(*text);
        (void)files.remove(note_path());
    }
    const auto outcome = note_outcome(note, env_.running_version);
    if (outcome.kind == NoteOutcome::Kind::Updated) {
        core::base::log_info(kUpdaterTarget, "update: velto now runs version {}", outcome.version);
        state_.now_runs_version.set(outcome.version);
    } else if (outcome.kind == NoteOutcome::Kind::NotThrough) {
        core::base::log_warn(kUpdaterTarget, "update: the last install did not go through; offered again");
        state_.offer_download_page.store(true);
    }
}

bool Updater::blocked() const { return updater::blocked(env_.work()); }

UpdateState Updater::update_state() const { return updater::update_state(state_, blocked()); }

HomeUpdateState Updater::state_for_home() { return updater::state_for_home(state_, blocked()); }

std::shared_ptr<Updater> process_updater() {
    std::lock_guard lk(process_lock());
    return process_slot();
}

void set_process_updater(std::shared_ptr<Updater> updater) {
    std::lock_guard lk(process_lock());
    process_slot() = std::move(updater);
}

void tell_update_changed() {
    if (const auto updater = process_updater()) updater->env().tell_update_changed();
}

void spawn_download_and_install() {
    auto updater = process_updater();
    if (!updater) return;
    (void)state::command_runtime().spawn_blocking([updater] { updater->download_and_install(); });
}

std::optional<std::string_view> check_from_tray() {
    const auto updater = process_updater();
    if (updater && updater->env().work().running_meeting) return "update.meetingFirst";
    if (!updater || !updater->env().can_update) {
        // Trying again cannot help such a build: the person is told nothing rather than to try again
        // (the tray offers the check greyed there).
        core::base::log_info(kUpdaterTarget,
                             "update check: this build has no feed address or no public key; nothing asked");
        return std::nullopt;
    }
    return updater->check_asked_in_tray();
}

}  // namespace velto::app::updater
