#pragma once
// A meeting in the application state's slot for the meeting tests: a signed-in person, a writer on
// a test folder fed from a capture store the test fills, a meeting clock on the test clock, and a
// starter whose outside readings (privacy, disk, session, sleep counters, stop) are the test's.
// What the meeting shows and tells is written down in order.
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "app/meeting/running.h"
#include "app/meeting/start.h"
#include "platform/sim/simulated_audio.h"
#include "speech/capture/microphone_choice.h"
#include "speech/meeting/writer.h"
#include "tests/app/signin/signin_fixture.h"

namespace velto::app::meeting::test_support {

struct SeenUi final : MeetingUi {
    std::vector<std::string> seen;  // read directly only while no supervisor ticks on its own
    bool busy_dictating = false;

    void show_indicator(ui::IndicatorState s) override { note("pill " + describe(s)); }
    void show_meeting_state(ui::IndicatorState s) override { note("standing " + describe(s)); }
    void show_warning(std::string_view key) override { note("warning " + std::string(key)); }
    void show_notice(std::string_view key) override { note("notice " + std::string(key)); }
    void notify_key(std::string_view key) override { note("notify " + std::string(key)); }
    void notify(std::string text) override { note("notify: " + text); }
    std::string text(std::string_view key) override {
        return key == "meeting.pausedLong" ? "paused {minutes} min" : std::string(key);
    }
    void track(std::string_view event, const platform::Json& p) override {
        note("track " + std::string(event) + " " + p.dump());
    }
    void emit(std::string_view event) override { note("emit " + std::string(event)); }
    void show_home() override { note("home"); }
    void ask_still_recording(const std::string&) override { note("ask"); }
    bool dictating() override { return busy_dictating; }

    static std::string describe(const ui::IndicatorState& s) {
        return std::string(ui::phase_name(s.phase)) + " " + std::to_string(s.seconds);
    }
    std::size_t count(std::string_view what) const {
        std::lock_guard lk(mu);
        return static_cast<std::size_t>(std::ranges::count(seen, what));
    }
    bool saw(std::string_view what) const { return count(what) > 0; }
    // What was seen that begins so.
    std::vector<std::string> starting(std::string_view prefix) const {
        std::lock_guard lk(mu);
        std::vector<std::string> out;
        for (const auto& s : seen)
            if (s.starts_with(prefix)) out.push_back(s);
        return out;
    }

private:
    void note(std::string what) {
        std::lock_guard lk(mu);
        seen.push_back(std::move(what));
    }
    mutable std::mutex mu;
};

class MeetingRig : public signin::test_support::SignInFlowTest {
protected:
    MeetingRig() {
        plain_mic =
            host->add_device({.name = "Mic", .capture = true, .format = {16000, 1, platform::SampleFormat::F32}});
        host->set_default_input(plain_mic);
        starter.state = state;
        starter.mics = mics;
        starter.clock = &clock;
        starter.live = &ui;
        starter.sealer = &sealer;
        starter.privacy = [this] {
            ++privacy_reads;
            return privacy;
        };
        starter.free_bytes = [this](const std::filesystem::path&) { return free; };
        starter.session_disconnected = [this] { return away; };
        starter.sleep_counters = [this] { return platform::SleepCounters{with_sleep_ms + slept_ms, without_sleep_ms}; };
        generation().store(0);
        mic_silent().store(false);
    }
    ~MeetingRig() override {
        state->meeting.with([](auto& slot) {
            if (slot && slot->microphone) slot->microphone->stop();
            slot.reset();
        });
    }

    // Installs a meeting of `owner` that began `recorded` ago, with a microphone capture store
    // (none: system sound only).
    void run_meeting(std::optional<std::string> owner = std::string(signin::test_support::kUserId),
                     std::chrono::milliseconds recorded = std::chrono::milliseconds(0), bool microphone = true,
                     std::string id = "windows-1") {
        meeting_clock = std::make_shared<speech::meeting::PausableMeetingClock>(clock.steady_now() - recorded);
        store = std::make_shared<core::audio::SharedCaptureBuffer>();
        state::RunningMeeting m;
        m.id = id;
        m.record.client_recording_id = id;
        m.record.owner_sub = owner;
        m.clock = meeting_clock;
        folder = owner ? state->meetings_pending_folder / core::meeting::owner_folder_name(*owner)
                       : state->meetings_pending_folder;
        // A writer on a clock of its own that stands takes what the store holds without filling
        // the recorded time with silence (for meetings of many minutes).
        auto writer_clock = writer_follows_clock
                                ? meeting_clock
                                : std::make_shared<speech::meeting::PausableMeetingClock>(clock.steady_now());
        if (!writer_follows_clock) writer_clock->pause(clock.steady_now());
        m.writer =
            speech::meeting::MeetingWriter::open(writable ? folder : dir / "not-a-folder" / "x", id, owner.value_or(""),
                                                 store, std::nullopt, writer_clock, {&sealer, {}, &clock});
        if (microphone) {
            auto opened = speech::capture::Capture::open(mics, speech::capture::CaptureSource::Microphone);
            EXPECT_TRUE(opened.has_value());
            if (opened) m.microphone = std::shared_ptr<speech::capture::Capture>(std::move(*opened));
        }
        state->meeting.with([&](auto& slot) { slot = std::make_shared<state::RunningMeeting>(std::move(m)); });
        if (owner) state->meeting_starts.last_owner.with([&](auto& last) { last = owner; });
    }
    // Loud samples into the capture store (a tenth of a second each).
    void speak(int tenths = 10) {
        std::vector<float> loud(1600 * static_cast<std::size_t>(tenths), 0.5f);
        std::lock_guard lk(store->mu);
        core::audio::push_samples(store->buffer, loud);
    }
    void stop_meeting() {
        state->meeting.with([](auto& slot) { slot.reset(); });
        ++generation();
    }
    // The test clock moves, and the sleep counters with it (`asleep` of it the PC slept).
    void pass(std::chrono::milliseconds d, std::chrono::milliseconds asleep = std::chrono::milliseconds(0)) {
        clock.advance(d);
        with_sleep_ms += static_cast<std::uint64_t>(d.count());
        without_sleep_ms += static_cast<std::uint64_t>((d - asleep).count());
    }

    std::shared_ptr<platform::sim::SimulatedAudioHost> host = std::make_shared<platform::sim::SimulatedAudioHost>();
    std::shared_ptr<platform::sim::SimulatedDevice> plain_mic;
    std::shared_ptr<speech::capture::MicrophoneChoice> mics =
        std::make_shared<speech::capture::MicrophoneChoice>(host, core::base::system_clock());
    SeenUi ui;
    Starter starter;
    std::shared_ptr<core::audio::SharedCaptureBuffer> store = std::make_shared<core::audio::SharedCaptureBuffer>();
    std::shared_ptr<speech::meeting::PausableMeetingClock> meeting_clock;
    std::filesystem::path folder;
    bool writer_follows_clock = true;
    bool writable = true;
    platform::MicrophonePrivacy privacy = platform::MicrophonePrivacy::Allowed;
    int privacy_reads = 0;
    std::optional<std::uint64_t> free = std::uint64_t{100} << 30;
    bool away = false;
    std::uint64_t with_sleep_ms = 1'000'000, without_sleep_ms = 1'000'000, slept_ms = 0;
};

}  // namespace velto::app::meeting::test_support
