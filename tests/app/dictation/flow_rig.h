#pragma once
// The dictation rig with what the take flow adds: a simulated microphone at 16 kHz mono (fed by
// the test, or live from a looped voice-like tone), a simulated desktop with an editor in front,
// a run time, and the flow over all of it. The interface's record is guarded, since the loop and
// processing tasks write to it from their own threads.
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "app/dictation/take_flow.h"
#include "app/dictation/take_processing.h"
#include "core/base/panic.h"
#include "platform/sim/desktop.h"
#include "platform/sim/simulated_audio.h"
#include "tests/app/dictation/dictation_rig.h"

namespace velto::app::dictation::test_support {

// The recording interface, safe from several threads.
struct LockedTakeUi final : TakeUi {
    RecordingTakeUi inner;
    mutable std::mutex mu;
    template <class F>
    void note(F&& f) {
        std::lock_guard lk(mu);
        f(inner);
    }
    void emit(std::string_view e) override {
        note([&](auto& u) { u.emit(e); });
    }
    void refresh_tray() override {
        note([&](auto& u) { u.refresh_tray(); });
    }
    void show_error(std::string_view k, std::optional<std::string_view> t) override {
        note([&](auto& u) { u.show_error(k, t); });
    }
    void hide_indicator() override {
        note([&](auto& u) { u.hide_indicator(); });
    }
    void track_failure(std::string_view k) override {
        note([&](auto& u) { u.track_failure(k); });
    }
    void report_error(std::string_view m) override {
        note([&](auto& u) { u.report_error(m); });
    }
    void show_listening(HandsFree h, float l) override {
        if (listening_throws.exchange(false)) core::base::panic("the indicator broke");
        note([&](auto& u) { u.show_listening(h, l); });
    }
    void show_transcribing() override {
        note([&](auto& u) { u.show_transcribing(); });
    }
    void show_done(CopiedOnly c) override {
        note([&](auto& u) { u.show_done(c); });
    }
    void show_notice(std::string_view k) override {
        note([&](auto& u) { u.show_notice(k); });
    }
    void notify_key(std::string_view k) override {
        note([&](auto& u) { u.notify_key(k); });
    }
    void track(std::string_view e, const platform::Json& p) override {
        note([&](auto& u) { u.track(e, p); });
    }
    void show_home() override {
        note([&](auto& u) { u.show_home(); });
    }

    std::vector<std::string> seen() const {
        std::lock_guard lk(mu);
        return inner.seen;
    }
    bool has(const std::string& entry) const {
        const auto s = seen();
        return std::find(s.begin(), s.end(), entry) != s.end();
    }
    void clear() {
        std::lock_guard lk(mu);
        inner.seen.clear();
    }
    std::atomic<bool> listening_throws{false};
};

class FlowRig : public DictationRig {
protected:
    FlowRig() {
        editor = desktop.add_app({.name = "Editor", .exe = "notepad.exe"});
        desktop.set_foreground(editor);
        desktop.set_clipboard_text(editor, "what the person copied");
        flow.dictation = context();
        flow.dictation.clock = &core::base::system_clock();
        flow.dictation.runtime = &runtime;
        flow.dictation.ui = &shared_ui;
        flow.desktop = &desktop;
        flow.mics = mics;
        flow.mark = &mark;
        flow.cue = [this](speech::sound::Tone tone) {
            shared_ui.note(
                [&](auto& u) { u.seen.push_back(tone == speech::sound::Tone::Start ? "cue start" : "cue stop"); });
        };
        flow.session_locked = [this] { return locked.load(); };
    }

    // A voice-like tone of this many samples at 16 kHz.
    static std::vector<float> voice(std::size_t samples, float amplitude = 0.3f) {
        std::vector<float> out(samples);
        for (std::size_t i = 0; i < samples; ++i) out[i] = amplitude * std::sin(static_cast<float>(i) * 0.07f);
        return out;
    }
    // A take of the signed-in person recorded from `samples`, as the loop hands it on.
    Take recorded(const std::vector<float>& samples, std::string person = kAnn) {
        auto opened = speech::capture::Capture::open(mics, speech::capture::CaptureSource::Microphone);
        EXPECT_TRUE(opened);
        mic->push(std::span<const float>(samples));
        const auto now = std::chrono::steady_clock::now();
        TakeRequest request{editor, std::move(person), std::string("notepad.exe"), now, {}};
        return Take{std::move(*opened), std::move(request), now, now, true, false};
    }
    // Processes the take on this thread, first in line.
    void process(Take take, EndedByLock lock = EndedByLock::No) {
        process_take(flow, std::move(take), lock, TakeStop(), TakeStopWait());
    }
    std::string field() const { return desktop.app(editor)->field.text; }
    std::vector<core::history::HistoryItem> history() {
        return state->history->with([](core::history::History& h) { return h.items(); });
    }
    void open_history(const std::string& person) {
        auto h = core::history::History::load(dir / "data" / "dictations", person, 100, sealer);
        state->history->with([&](core::history::History& open) { open = std::move(h); });
    }
    static bool eventually(const std::function<bool()>& done,
                           std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    std::shared_ptr<platform::sim::SimulatedAudioHost> host = std::make_shared<platform::sim::SimulatedAudioHost>();
    std::shared_ptr<platform::sim::SimulatedDevice> mic = [this] {
        auto d = host->add_device(
            {.name = "Test microphone", .capture = true, .format = {16000, 1, platform::SampleFormat::F32}});
        host->set_default_input(d);
        return d;
    }();
    std::shared_ptr<speech::capture::MicrophoneChoice> mics =
        std::make_shared<speech::capture::MicrophoneChoice>(host, core::base::system_clock());
    platform::sim::SimDesktop desktop;
    platform::WindowId editor = 0;
    paste::DictatedClipboardMark mark;
    std::atomic<bool> locked{false};
    LockedTakeUi shared_ui;
    TakeFlow flow;
    // Last, so that it ends (and waits for its tasks) before what they use goes.
    core::base::Runtime runtime{2, 4};
};

}  // namespace velto::app::dictation::test_support
