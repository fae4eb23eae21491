#include "app/meeting/capture_control.h"

#include <algorithm>

#include "core/base/log.h"

namespace velto::app::meeting {
namespace {

SourceRetry& retry_of(CaptureControl& c, SourceIndex s) {
    return s == SourceIndex::Microphone ? c.microphone_retry : c.sound_retry;
}

void pause_for_block(CaptureControl& c, const ControlHooks& h, bool already) {
    c.blocked_noted = true;
    core::base::log_warn(kTarget, "meeting {}: Windows keeps the microphone from velto; {}", c.id,
                         already ? "already paused" : "paused");
    if (!already) h.indicator_warning("meeting.micBlockedPaused");
    h.notify("meeting.micBlockedPaused");
}

}  // namespace

std::string_view source_label(SourceIndex source) {
    return source == SourceIndex::Microphone ? "Microphone" : "SystemAudio";
}

std::vector<std::string_view> source_notice_keys(bool& microphone_gone, bool& sound_gone, SourceCheck microphone,
                                                 SourceCheck system_sound) {
    DeviceMarks marks{microphone_gone, sound_gone};
    auto keys = device_event_keys(marks, static_cast<DeviceEvent>(microphone), static_cast<DeviceEvent>(system_sound));
    microphone_gone = marks.microphone_gone;
    sound_gone = marks.sound_gone;
    return keys;
}

SourceCheck check_source(const std::shared_ptr<speech::capture::Capture>& capture) {
    if (!capture) return SourceCheck::Unchanged;
    if (!capture->lost() && !capture->device_moved()) return SourceCheck::Unchanged;
    if (auto restarted = capture->restart(); !restarted) {
        core::base::log_warn(kTarget, "audio device not back yet: {}", restarted.error().display());
        return SourceCheck::NotBack;
    }
    return SourceCheck::Back;
}

std::chrono::seconds reopen_delay(std::uint32_t failures) {
    const std::uint32_t doublings = std::min<std::uint32_t>(failures > 0 ? failures - 1 : 0, 16);
    return std::chrono::seconds(std::min<std::uint64_t>(5ull << doublings, 120));
}

void check_step(CaptureControl& c, const ControlHooks& h) {
    if (c.check_busy->exchange(true)) return;
    h.spawn([checks = c.checks, mic = c.microphone, sound = c.system_sound, busy = c.check_busy,
             read_privacy = c.microphone != nullptr, check = h.check_source, privacy = h.read_privacy] {
        CheckReport report;
        bool finished = false;
        try {
            report.microphone = check(mic);
            report.system_sound = check(sound);
            report.privacy = read_privacy ? privacy() : PrivacyReading::Undecided;
            finished = true;
        } catch (...) {}
        busy->store(false);
        if (finished) (void)checks->send(report);
    });
}

void check_report_step(CaptureControl& c, const ControlHooks& h, bool paused_at_tick) {
    while (auto report = c.checks->try_recv()) {
        for (auto key : source_notice_keys(c.microphone_gone, c.sound_gone, report->microphone, report->system_sound)) {
            if (key == "meeting.micGone" && !paused_at_tick && h.pause()) {
                core::base::log_warn(kTarget, "meeting {}: the microphone went away; paused", c.id);
                h.indicator_warning(key);
            }
            if (key == "meeting.micBack" && h.is_paused()) {
                key = "meeting.micBackPaused";
                h.indicator_notice(key);
            }
            h.notify(key);
        }
        if (h.started_over_blocked && h.started_over_blocked->exchange(false)) {
            c.blocked_noted = true;
            c.blocked_accepted = true;
        }
        const bool paused = h.is_paused();
        switch (report->privacy) {
            case PrivacyReading::Undecided: break;
            case PrivacyReading::Allowed:
                if (c.blocked_noted && paused) {
                    h.indicator_notice("meeting.micBlockedLifted");
                    h.notify("meeting.micBlockedLifted");
                }
                c.blocked_noted = false;
                c.blocked_accepted = false;
                break;
            case PrivacyReading::Blocked:
                if (c.blocked_noted) break;
                if (paused) {
                    pause_for_block(c, h, true);
                } else if (h.pause()) {
                    pause_for_block(c, h, false);
                } else if (h.is_paused()) {
                    pause_for_block(c, h, true);
                }
                break;
        }
    }
}

void reopen_step(CaptureControl& c, const ControlHooks& h) {
    if (h.is_paused()) return;
    std::optional<SourceIndex> source;
    if (!c.microphone) {
        if (c.system_sound || c.mic_only) source = SourceIndex::Microphone;
    } else if (!c.system_sound && !c.mic_only) {
        source = SourceIndex::SystemSound;
    }
    if (!source) return;
    auto& retry = retry_of(c, *source);
    if (retry.in_flight) return;
    if (retry.next_try && *retry.next_try > h.clock->steady_now()) return;
    retry.in_flight = true;
    h.spawn([opens = c.opens, open = h.open_source, kind = *source] {
        OpenReport report{kind, OpenReport::Failed{"the open job failed"}};
        try {
            report.result = open(kind);
        } catch (const std::exception& e) {
            report.result = OpenReport::Failed{e.what()};
        } catch (...) {}
        (void)opens->send(std::move(report));
    });
}

void open_report_step(CaptureControl& c, const ControlHooks& h) {
    while (auto report = c.opens->try_recv()) {
        auto& retry = retry_of(c, report->source);
        const auto label = source_label(report->source);
        if (auto* opened = std::get_if<OpenReport::Opened>(&report->result)) {
            retry = SourceRetry{};
            if (h.reattach(report->source, opened->capture, opened->position)) {
                core::base::log_info(kTarget, "meeting {}: {} joined the meeting", c.id, label);
                h.notify(report->source == SourceIndex::Microphone ? "meeting.micAdded" : "meeting.soundAdded");
                (report->source == SourceIndex::Microphone ? c.microphone : c.system_sound) = opened->capture;
            } else {
                h.wait([capture = std::move(opened->capture)]() mutable {
                    if (capture) capture->stop();
                    capture.reset();
                });
            }
        } else if (std::holds_alternative<OpenReport::Nothing>(report->result)) {
            retry = SourceRetry{};
            core::base::log_debug(kTarget, "meeting {}: paused; {} not opened", c.id, label);
        } else {
            const auto& failed = std::get<OpenReport::Failed>(report->result);
            retry.in_flight = false;
            if (retry.failures < UINT32_MAX) ++retry.failures;
            const auto delay = reopen_delay(retry.failures);
            retry.next_try = h.clock->steady_now() + delay;
            if (retry.failures == 1)
                core::base::log_info(kTarget, "meeting {}: {} still not there, tried again in {} s: {}", c.id, label,
                                     delay.count(), failed.text);
            else
                core::base::log_debug(kTarget, "meeting {}: {} still not there, tried again in {} s: {}", c.id, label,
                                      delay.count(), failed.text);
        }
    }
}

}  // namespace velto::app::meeting
