#include "app/meeting/supervise.h"

#include "core/base/log.h"

namespace velto::app::meeting {
namespace {

struct Supervisor : std::enable_shared_from_this<Supervisor> {
    Starter starter;
    CaptureControl control;
    ControlHooks hooks;
    std::shared_ptr<speech::meeting::MeetingWriter> writer;
    std::shared_ptr<speech::meeting::PausableMeetingClock> clock;
    core::base::Clock::steady_time last_check{};
    std::uint64_t ticks = 0;

    void schedule() {
        auto self = shared_from_this();
        starter.runtime->after(std::chrono::duration_cast<std::chrono::milliseconds>(kTick), [self] { self->tick(); });
    }

    void tick() {
        const auto running = starter.state->meeting.copy();
        if (!running || running->id != control.id) {
            core::base::log_info(kTarget, "meeting {}: no longer records; its supervisor ends", control.id);
            return;
        }
        ++ticks;
        auto& time = starter.time();
        const bool paused = clock->paused();
        const bool due = time.steady_now() - last_check >= kCheckEvery;
        if (due) {
            last_check = time.steady_now();
            check_step(control, hooks);
        }
        check_report_step(control, hooks, paused);
        if (due) reopen_step(control, hooks);
        open_report_step(control, hooks);
        if (ticks % 2 == 0) {
            try {
                starter.runtime->spawn_blocking([w = writer] { (void)w->periodic_drain(); }).get();
            } catch (const std::exception& e) {
                core::base::log_error(kTarget, "meeting {}: the drain failed: {}", control.id, e.what());
            }
        }
        schedule();
    }
};

}  // namespace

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

std::variant<OpenReport::Opened, OpenReport::Nothing, OpenReport::Failed> open_source(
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

void supervise(const Starter& starter, SuperviseStart start) {
    if (!starter.runtime) return;
    const auto running = starter.state->meeting.copy();
    if (!running || running->id != start.id) return;
    auto sup = std::make_shared<Supervisor>();
    sup->starter = starter;
    sup->writer = running->writer;
    sup->clock = running->clock;
    sup->control.id = start.id;
    sup->control.mic_only = start.mic_only;
    sup->control.microphone = start.microphone;
    sup->control.system_sound = start.system_sound;
    sup->last_check = starter.time().steady_now();
    auto* runtime = starter.runtime;
    auto state = starter.state;
    auto mics = starter.mics;
    auto clock = running->clock;
    auto* time = &starter.time();
    auto& h = sup->hooks;
    h.clock = time;
    h.spawn = [runtime](std::function<void()> job) { (void)runtime->spawn_blocking(std::move(job)); };
    h.wait = [runtime](std::function<void()> job) {
        try {
            runtime->spawn_blocking(std::move(job)).get();
        } catch (...) {}
    };
    h.check_source = [](const std::shared_ptr<speech::capture::Capture>& c) { return check_source(c); };
    h.read_privacy = [privacy = starter.privacy] {
        return privacy ? privacy_reading(privacy()) : PrivacyReading::Undecided;
    };
    h.open_source = [mics, clock, time](SourceIndex s) { return open_source(mics, clock, *time, s); };
    h.reattach = [state, id = start.id](SourceIndex s, std::shared_ptr<speech::capture::Capture> c,
                                        std::uint64_t position) {
        return reattach_source(*state, id, s, std::move(c), position);
    };
    h.is_paused = [clock] { return clock->paused(); };
    auto* ui = &starter.shown();
    h.notify = [ui](std::string_view key) { ui->notify_key(key); };
    h.indicator_notice = [ui](std::string_view key) { ui->show_notice(key); };
    h.indicator_warning = [ui](std::string_view key) { ui->show_notice(key); };
    h.started_over_blocked = &state->meeting_starts.started_over_blocked;
    if (state->meeting_starts.started_over_blocked.exchange(false)) {
        sup->control.blocked_noted = true;
        sup->control.blocked_accepted = true;
    }
    sup->schedule();
}

}  // namespace velto::app::meeting
