#include "app/meeting/supervisor.h"

#include <cmath>

#include "app/meeting/control.h"
#include "app/meeting/pause.h"
#include "core/audio/quiet_watch.h"
#include "core/base/log.h"

namespace velto::app::meeting {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using steady_time = core::base::Clock::steady_time;

std::uint64_t less_or_zero(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

// How long the PC slept since the last tick: a tick at least 5 minutes late always counts, else
// the counters' difference when it is 2 s or more; without counters a tick 30 s late counts. The
// tick's own second is never counted. `in_clock` is whether the steady clock counted that time.
struct Slept {
    milliseconds time{0};
    bool in_clock = true;
};
Slept slept_between(milliseconds gap, const std::optional<platform::SleepCounters>& before,
                    const std::optional<platform::SleepCounters>& now, bool steady_counts_sleep) {
    const milliseconds late = gap > 1s ? gap - 1s : 0ms;
    if (before && now) {
        const auto asleep = milliseconds(less_or_zero(less_or_zero(now->with_sleep_ms, before->with_sleep_ms),
                                                      less_or_zero(*now->without_sleep_ms, *before->without_sleep_ms)));
        if (gap >= kSleepGap) return {late};
        if (asleep.count() < static_cast<std::int64_t>(kLeastSleepMs)) return {};
        if (!steady_counts_sleep) return {asleep, false};
        return {std::min(asleep, late)};
    }
    if (gap >= kSleepGapWithoutCounters) return {late};
    return {};
}

std::optional<platform::SleepCounters> read_counters(const Starter& s) {
    if (!s.sleep_counters) return std::nullopt;
    auto c = s.sleep_counters();
    if (!c.without_sleep_ms) return std::nullopt;
    return c;
}

std::string with_minutes(std::string text, std::uint64_t minutes) {
    static constexpr std::string_view kMark = "{minutes}";
    if (const auto at = text.find(kMark); at != std::string::npos)
        text.replace(at, kMark.size(), std::to_string(minutes));
    return text;
}

// Ticks at `at`, then once a second with the ticks missed meanwhile skipped.
void run_ticks(std::shared_ptr<Supervisor> sup, core::base::Runtime* runtime, core::base::Clock* time, steady_time at) {
    if (!sup->tick(at)) return;
    auto next = at + kTick;
    const auto now = time->steady_now();
    while (next <= now) next += kTick;
    runtime->after(std::chrono::ceil<milliseconds>(next - now),
                   [sup, runtime, time, next] { run_ticks(sup, runtime, time, next); });
}

}  // namespace

FlushReport flush_recording(speech::meeting::MeetingWriter& writer, bool microphone_at_start) {
    const auto r = writer.periodic_drain();
    FlushReport report;
    // What the recording holds is judged, the PC's sound with the microphone: a meeting that records
    // only what the speakers play has audio, and is not told that it has none.
    if (microphone_at_start) {
        report.silent = !r.mix_heard;
        report.silent_ms = r.position_ms;
    } else if (r.second_is_microphone && !r.mix_heard) {
        report.silent = true;
        report.silent_ms = less_or_zero(r.position_ms, r.second_since_ms.value_or(0));
    }
    report.refused = r.trouble;
    report.peak = r.level;
    return report;
}

bool reattach_source(state::AppState& state, std::string_view id, SourceIndex source,
                     std::shared_ptr<speech::capture::Capture> capture, std::uint64_t position) {
    std::shared_ptr<speech::meeting::MeetingWriter> writer;
    const bool taken = state.meeting.with([&](std::shared_ptr<state::RunningMeeting>& slot) {
        if (!slot || slot->id != id || slot->clock->paused()) return false;
        auto& field = source == SourceIndex::Microphone ? slot->microphone : slot->system_sound;
        if (field) return false;
        auto updated = std::make_shared<state::RunningMeeting>(*slot);
        (source == SourceIndex::Microphone ? updated->microphone : updated->system_sound) = capture;
        slot = std::move(updated);
        writer = slot->writer;
        return true;
    });
    if (!taken || !writer) return false;
    return writer->attach_second(capture->buffer(), source, position);
}

std::variant<OpenReport::Opened, OpenReport::Nothing, OpenReport::Failed> reopen_source(
    const std::shared_ptr<speech::capture::MicrophoneChoice>& mics,
    const std::shared_ptr<speech::meeting::PausableMeetingClock>& clock, core::base::Clock& time, SourceIndex source) {
    if (clock->paused()) return OpenReport::Nothing{};
    if (source == SourceIndex::Microphone) mics->refresh_picked_device();
    const std::uint64_t position = clock->elapsed_ms(time.steady_now()) * (core::audio::kTimelineRate / 1000);
    auto buffer = std::make_shared<core::audio::SharedCaptureBuffer>();
    buffer->buffer.drained = position;
    const auto kind = source == SourceIndex::Microphone ? speech::capture::CaptureSource::Microphone
                                                        : speech::capture::CaptureSource::SystemAudio;
    auto opened = speech::capture::Capture::open_with(mics, kind, clock, buffer);
    if (!opened) return OpenReport::Failed{opened.error().display()};
    return OpenReport::Opened{std::shared_ptr<speech::capture::Capture>(std::move(*opened)), position};
}

template <class T, class F>
std::optional<T> Supervisor::wait_for(F job) {
    try {
        if (starter_.runtime) return starter_.runtime->spawn_blocking(std::move(job)).get();
        return job();
    } catch (...) {
        return std::nullopt;
    }
}

std::shared_ptr<Supervisor> Supervisor::make(const Starter& starter, SuperviseStart start) {
    const auto running = starter.state->meeting.copy();
    if (!running || running->id != start.id) return nullptr;
    std::shared_ptr<Supervisor> sup(new Supervisor());
    auto& s = *sup;
    s.starter_ = starter;
    const auto now = starter.time().steady_now();
    s.last_tick_ = s.last_flush_ = s.last_check_ = s.last_session_ = s.last_disk_ = now;
    s.control_.id = start.id;
    s.control_.mic_only = start.mic_only;
    s.control_.microphone = start.microphone;
    s.control_.system_sound = start.system_sound;
    auto state = starter.state;
    if (state->meeting_starts.started_over_blocked.exchange(false)) {
        s.control_.blocked_noted = true;
        s.control_.blocked_accepted = true;
    }
    s.counters_ = read_counters(starter);
    {
        auto& quiet = core::audio::quiet_watch();
        std::lock_guard lk(quiet.mu);
        quiet.watch = core::audio::QuietWatch();
    }
    s.start_ = std::move(start);

    auto* runtime = starter.runtime;
    auto mics = starter.mics;
    auto clock = running->clock;
    auto* time = &starter.time();
    auto* ui = &starter.live_ui();
    auto& h = s.hooks_;
    h.clock = time;
    h.spawn = [runtime](std::function<void()> job) {
        if (runtime)
            (void)runtime->spawn_blocking(std::move(job));
        else
            job();
    };
    h.wait = [runtime](std::function<void()> job) {
        try {
            if (runtime)
                runtime->spawn_blocking(std::move(job)).get();
            else
                job();
        } catch (...) {}
    };
    h.check_source = [](const std::shared_ptr<speech::capture::Capture>& c) { return check_source(c); };
    h.read_privacy = [privacy = starter.privacy] {
        return privacy ? privacy_reading(privacy()) : PrivacyReading::Undecided;
    };
    h.open_source = [mics, clock, time](SourceIndex source) { return reopen_source(mics, clock, *time, source); };
    h.reattach = [state, id = s.start_.id](SourceIndex source, std::shared_ptr<speech::capture::Capture> c,
                                           std::uint64_t position) {
        return reattach_source(*state, id, source, std::move(c), position);
    };
    h.pause = [starter] { return pause(starter); };
    h.is_paused = [state] { return is_paused(*state); };
    h.notify = [ui](std::string_view key) { ui->notify_key(key); };
    h.indicator_notice = [ui](std::string_view key) { ui->show_notice(key); };
    h.indicator_warning = [ui](std::string_view key) { ui->show_warning(key); };
    h.started_over_blocked = &state->meeting_starts.started_over_blocked;
    return sup;
}

bool Supervisor::stop(std::string_view key) {
    auto& ui = starter_.live_ui();
    if (starter_.stop_and_save) {
        starter_.stop_and_save();
        ui.show_warning(key);
        return false;
    }
    // Without a stop the meeting pauses: what it recorded is on disk (or held), and nothing more
    // is asked of a disk that cannot take it. The supervisor goes on watching.
    stopped_for_disk_ = true;
    (void)pause(starter_);
    ui.show_warning(key);
    return true;
}

bool Supervisor::tick(steady_time scheduled) {
    auto& time = starter_.time();
    auto& st = *starter_.state;
    auto& ui = starter_.live_ui();
    const auto& id = start_.id;
    const auto now = time.steady_now();

    // 1. Sleep.
    const auto gap = now > last_tick_ ? std::chrono::duration_cast<milliseconds>(now - last_tick_) : 0ms;
    last_tick_ = now;
    auto counters = read_counters(starter_);
    const auto slept = slept_between(gap, counters_, counters, starter_.steady_counts_sleep);
    counters_ = std::move(counters);

    // 2-3. Still this meeting; a snapshot of it.
    std::uint64_t seen = 0;
    const auto running = st.meeting.with([&](const std::shared_ptr<state::RunningMeeting>& slot) {
        seen = generation().load();
        return slot;
    });
    if (!running || running->id != id) {
        core::base::log_info(kTarget, "meeting {}: no longer records; its supervisor ends", id);
        return false;
    }
    const auto clock = running->clock;
    const auto writer = running->writer;
    const bool paused = clock->paused();

    // 4. Time asleep is not recorded time.
    if (slept.time > 0ms) {
        core::base::log_info(kTarget, "meeting {}: the PC slept for {} s", id, slept.time.count() / 1000);
        if (!paused && slept.in_clock) clock->add_paused(slept.time);
        last_check_ = std::min(last_check_, now - kCheckEvery);  // the capture check runs on this tick
        ui.notify_key("meeting.slept");
    }
    const std::uint64_t recorded_ms = clock->elapsed_ms(now);
    const std::uint64_t recorded_s = recorded_ms / 1000;

    // 5. The indicator and the tray.
    refresh_if_current(st, ui, id, seen, meeting_state(paused, recorded_ms), AsStanding::Yes);
    if (generation().load() == seen) ui.refresh_tray();

    // 6. A long pause.
    if (paused) {
        if (!pause_since_) pause_since_ = now;
        const auto paused_for =
            static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(now - *pause_since_).count());
        if (paused_for >= reminders_ * kReminderEveryS + kFirstReminderS) {
            ++reminders_;
            const auto minutes = paused_for / 60;
            core::base::log_info(kTarget, "meeting {}: paused for {} min; the person is reminded", id, minutes);
            ui.notify(with_minutes(ui.text("meeting.pausedLong"), minutes));
        }
    } else {
        pause_since_.reset();
        reminders_ = 0;
    }

    // 7. Long quiet.
    int quiet = core::audio::QuietWatch::Nothing;
    {
        auto& watch = core::audio::quiet_watch();
        std::lock_guard lk(watch.mu);
        quiet = watch.watch.update(
            recorded_ms, peak_, paused ? core::audio::QuietWatch::Tick::Reset : core::audio::QuietWatch::Tick::Measure);
    }
    peak_ = 0.0f;
    if (quiet == core::audio::QuietWatch::Withdraw) {
        core::base::log_info(kTarget, "meeting {}: speech again (or paused); the question is withdrawn", id);
        running_snapshot(st, ui, time);
    } else if (quiet == core::audio::QuietWatch::Ask) {
        if (owner_relation(st) == OwnerRelation::Mine) {
            core::base::log_info(kTarget, "meeting {}: no speech for 15 minutes; asking whether it still records", id);
            ui.ask_still_recording(id);
        } else {
            core::base::log_info(kTarget,
                                 "meeting {}: no speech for 15 minutes; not asked (not the signed-in person's)", id);
        }
    }

    // 8. Nearly as long as one upload holds.
    if (!long_told_ && recorded_s >= kLongestUploadS - kLongNoticeAheadS) {
        long_told_ = true;
        core::base::log_info(kTarget, "meeting {}: long meeting, {} s", id, recorded_s);
        ui.notify_key("meeting.long");
    }

    // 9. The audio to disk, every second tick.
    if (scheduled - last_flush_ >= kFlushEvery) {
        last_flush_ = scheduled;
        bool silent = false;
        std::uint64_t silent_ms = 0;
        const auto report = wait_for<FlushReport>(
            [writer, at_start = start_.microphone_at_start] { return flush_recording(*writer, at_start); });
        if (report) {
            if (!std::isnan(report->peak)) peak_ = std::max(peak_, report->peak);
            if (report->refused && !stopped_for_disk_) {
                core::base::log_error(kTarget, "meeting {}: the disk refuses the recording; stopped, kept in memory",
                                      id);
                ui.notify_key("meeting.onlyInMemory");
                if (!stop("meeting.onlyInMemory")) return false;
            }
            silent = report->silent;
            silent_ms = report->silent_ms;
        }
        const bool flag = !control_.microphone_gone && silent && silent_ms >= kMicSilentMs;
        if (mic_silent().exchange(flag) != flag) ui.refresh_tray();
        if (flag && (!control_.blocked_noted || control_.blocked_accepted) && !mic_silent_told_) {
            mic_silent_told_ = true;
            core::base::log_warn(kTarget, "meeting {}: nothing from the microphone since the meeting began", id);
            if (!ui.dictating()) ui.show_warning("meeting.micSilent");
            ui.notify_key("meeting.micSilent");
        }
    }

    // 10-11. Capture control.
    const bool due = now - last_check_ >= kCheckEvery;
    if (due) {
        last_check_ = now;
        check_step(control_, hooks_);
    }
    check_report_step(control_, hooks_, paused);
    if (due) reopen_step(control_, hooks_);
    open_report_step(control_, hooks_);

    // 12. The Windows session.
    if (now - last_session_ >= kSessionEvery) {
        last_session_ = now;
        const bool away = starter_.session_disconnected &&
                          wait_for<bool>([ask = starter_.session_disconnected] { return ask(); }).value_or(false);
        enum class Action { None, Pause, Resume } action = Action::None;
        if (away && !paused_by_session_ && !clock->paused()) {
            paused_by_session_ = true;
            action = Action::Pause;
        } else if (!away && paused_by_session_) {
            paused_by_session_ = false;
            if (clock->paused()) action = Action::Resume;
        }
        if (action == Action::Resume && (control_.microphone_gone || control_.blocked_noted)) {
            core::base::log_info(kTarget,
                                 "meeting {}: the Windows session is back, the microphone is not; still paused", id);
        } else if (action == Action::Pause) {
            core::base::log_info(
                kTarget,
                "meeting {}: the Windows session was disconnected (another user, or Remote Desktop dropped); paused",
                id);
            if (pause(starter_))
                ui.notify_key("meeting.pausedAway");
            else
                paused_by_session_ = false;
        } else if (action == Action::Resume) {
            core::base::log_info(kTarget, "meeting {}: the Windows session is back; resumed", id);
            if (resume(starter_, ByPerson::No)) ui.notify_key("meeting.resumedBack");
        }
    }

    // 13. The disk.
    if (now - last_disk_ >= kDiskEvery) {
        last_disk_ = now;
        const auto level = wait_for<DiskLevel>([folder = start_.folder, free = starter_.free_bytes] {
                               return free ? disk_space_level(folder, free) : DiskLevel::Enough;
                           }).value_or(DiskLevel::Enough);
        if (level == DiskLevel::Low && !start_.disk_low_told) {
            start_.disk_low_told = true;
            core::base::log_warn(kTarget, "meeting {}: the disk is running out of space", id);
            ui.notify_key("meeting.diskLow");
        } else if (level == DiskLevel::NearlyFull && !stopped_for_disk_) {
            core::base::log_error(kTarget, "meeting {}: the disk is nearly full; the meeting is stopped and saved", id);
            ui.notify_key("meeting.diskFullStopped");
            if (!stop("meeting.diskFullStopped")) return false;
        }
    }
    return true;
}

void supervise(const Starter& starter, SuperviseStart start) {
    if (!starter.runtime) return;
    auto sup = Supervisor::make(starter, std::move(start));
    if (!sup) return;
    auto* runtime = starter.runtime;
    auto* time = &starter.time();
    (void)runtime->spawn([sup, runtime, time] { run_ticks(sup, runtime, time, time->steady_now()); });
}

}  // namespace velto::app::meeting
