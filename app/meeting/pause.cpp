/*
 * Pauses and resumes the running meeting, and wraps starting one and ending its task. Pause and
 * resume copy what they need out of the meeting slot, then let the clock decide whether the change
 * takes place. Each change raises a shared generation number, and the indicator is updated only if
 * that number and the running meeting are still the same afterwards. Resuming a meeting with a
 * microphone first asks whether Windows blocks it, and a person can override a block with a second
 * press.
 */
#include "app/meeting/pause.h"

#include "app/meeting/control.h"
#include "core/base/log.h"

namespace velto::app::meeting {
namespace {

// What pause and resume copy out of the slot.
struct Held {
    std::string id;
    std::shared_ptr<speech::meeting::PausableMeetingClock> clock;
    std::shared_ptr<speech::meeting::MeetingWriter> writer;
    bool microphone = false;
};

// The copied pointers keep the clock and the writer alive after the slot is released, even if the
// meeting ends meanwhile.
std::optional<Held> held(state::AppState& state) {
    return state.meeting.with([](const std::shared_ptr<state::RunningMeeting>& slot) -> std::optional<Held> {
        if (!slot) return std::nullopt;
        return Held{slot->id, slot->clock, slot->writer, slot->microphone != nullptr};
    });
}

// Runs a job on the blocking pool and waits; a job that fails is dropped.
template <class F>
void wait_blocking(const Starter& s, F job) {
    // get() waits for the job, so a job may capture the caller's locals by reference. Whatever it
    // throws is swallowed, so a result it fills in needs a usable value beforehand.
    try {
        if (s.runtime)
            s.runtime->spawn_blocking(std::move(job)).get();
        else
            job();
    } catch (...) {}
}

void tell_changed(MeetingUi& ui) {
    ui.rebuild_menu();
    ui.emit("pending-changed");
    ui.refresh_tray();
}

}  // namespace

bool pause(const Starter& s) {
    auto meeting = held(*s.state);
    if (!meeting) return false;
    if (!meeting->clock->pause(s.time().steady_now())) return false;
    mic_silent().store(false);
    // Taken before the flush, which can be slow: a resume during it raises the number again, and
    // the paused indicator below is then not shown over the resumed one.
    const auto seen = ++generation();
    if (meeting->writer) wait_blocking(s, [writer = meeting->writer] { writer->flush_to_disk(); });
    core::base::log_info(kTarget, "meeting {} paused", meeting->id);
    auto& ui = s.live_ui();
    ui.track("recording_paused", platform::Json::object());
    refresh_if_current(*s.state, ui, meeting->id, seen,
                       meeting_state(true, meeting->clock->elapsed_ms(s.time().steady_now())), AsStanding::No);
    tell_changed(ui);
    return true;
}

bool resume(const Starter& s, ByPerson by_person) {
    auto meeting = held(*s.state);
    if (!meeting) return false;
    auto& ui = s.live_ui();
    if (meeting->clock->paused()) {
        std::optional<PrivacyReading> reading;
        if (meeting->microphone && s.privacy) {
            // If the reading throws, the exception is dropped and this value stays; as it is not
            // Blocked, the resume goes on.
            reading = PrivacyReading::Undecided;
            wait_blocking(s, [&reading, privacy = s.privacy] { reading = privacy_reading(privacy()); });
        }
        const bool blocked = reading == PrivacyReading::Blocked;
        const bool refused = s.state->meeting_starts.last_blocked_resume.with([&](auto& last) {
            if (!meeting->microphone) return false;
            // An automatic resume neither reads nor changes the stored press, so it cannot count
            // as the first of two.
            if (by_person == ByPerson::No) {
                if (!blocked) return false;
                core::base::log_info(kTarget,
                                     "meeting {}: not resumed by velto itself; Windows keeps the microphone from velto",
                                     meeting->id);
                return true;
            }
            if (!blocked) {
                last.reset();
                return false;
            }
            const auto now = s.time().steady_now();
            // Emptying the stored press means one override uses it up. With the 30 s the message
            // names, a press refused at 0 s and repeated at 20 s resumes; repeated only at 40 s,
            // it is refused again and becomes the new first press.
            const auto before = std::exchange(last, std::nullopt);
            if (before && (now <= *before || now - *before <= kSecondPress)) {
                core::base::log_warn(kTarget, "meeting {}: resumed over a blocked reading on the person's second press",
                                     meeting->id);
                s.state->meeting_starts.started_over_blocked.store(true);
                return false;
            }
            last = now;
            core::base::log_info(kTarget,
                                 "meeting {}: not resumed; Windows still keeps the microphone from velto (a second "
                                 "press within 30 s resumes anyway)",
                                 meeting->id);
            ui.show_warning("meeting.resumeMicBlocked");
            ui.notify_key("meeting.resumeMicBlocked");
            return true;
        });
        if (refused) return false;
    }
    if (!meeting->clock->resume(s.time().steady_now())) return false;
    mic_silent().store(false);
    const auto seen = ++generation();
    refresh_if_current(*s.state, ui, meeting->id, seen,
                       meeting_state(false, meeting->clock->elapsed_ms(s.time().steady_now())), AsStanding::No);
    tell_changed(ui);
    return true;
}

// Counts as the person's own press, so toggling again after a refused resume can override the
// block.
bool toggle_pause(const Starter& s) { return is_paused(*s.state) ? resume(s, ByPerson::Yes) : pause(s); }

void refresh_if_current(state::AppState& state, MeetingUi& ui, std::string_view id, std::uint64_t seen_generation,
                        ui::IndicatorState shown, AsStanding as_standing) {
    const auto running = state.meeting.with([](const std::shared_ptr<state::RunningMeeting>& slot) {
        return slot ? std::optional<std::string>(slot->id) : std::nullopt;
    });
    if (!running || *running != id || generation().load() != seen_generation) return;
    if (as_standing == AsStanding::Yes)
        ui.show_meeting_state(std::move(shown));
    else
        ui.show_indicator(std::move(shown));
}

std::expected<StartedMeeting, MeetingStartError> start_guarded(const Starter& s,
                                                               std::optional<std::string> click_language,
                                                               std::optional<std::string> workspace_id) {
    // Errors that start returns pass through untouched; a thrown std::exception is turned into one
    // here and also shown to the person.
    try {
        return start(s, std::move(click_language), std::move(workspace_id));
    } catch (const std::exception& e) {
        auto failed = MeetingStartError::failed(e.what());
        core::base::log_error(kTarget, "meeting did not start: {}", failed.display());
        s.shown().show_error("meeting.startFailed", std::nullopt);
        return std::unexpected(std::move(failed));
    }
}

void end_task(const Starter& s) {
    // Without a stop_and_save hook the meeting is only paused, so it stays in its slot and can be
    // resumed.
    if (s.stop_and_save)
        s.stop_and_save();
    else
        (void)pause(s);
}

}  // namespace velto::app::meeting
