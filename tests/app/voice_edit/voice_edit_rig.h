#pragma once
// A voice edit on simulated devices: the application record with a signed-in person and voice edit
// on, the service client on a loopback fake, a loopback fake of the local model server, a simulated
// desktop with an editor whose text is selected, a simulated microphone, an on-device engine with a
// scripted answer, a log sink that keeps every line, and an interface that writes down what it was
// asked to show.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "app/voice_edit/edit_flow.h"
#include "app/voice_edit/edit_take.h"
#include "app/voice_edit/questions.h"
#include "core/base/log.h"
#include "core/settings/accounts.h"
#include "tests/app/dictation/dictation_rig.h"
#include "tests/app/paste/paste_rig.h"
#include "tests/speech/support/audio_rig.h"

namespace velto::app::voice_edit::test_support {

using dictation::test_support::kAnn;
using dictation::test_support::kBen;

struct RecordingEditUi final : EditUi {
    mutable std::mutex mu;
    std::vector<std::string> seen;
    void note(std::string s) {
        std::lock_guard lock(mu);
        seen.push_back(std::move(s));
    }
    void show_message(std::string_view key) override { note("message " + std::string(key)); }
    void show_notice(std::string_view key) override { note("notice " + std::string(key)); }
    void show_working(std::string_view key) override { note("working " + std::string(key)); }
    void show_listening(float, bool hands_free) override { note(hands_free ? "listening hands-free" : "listening"); }
    void show_done(bool copied_only) override { note(copied_only ? "done copied" : "done"); }
    void hide() override { note("hidden"); }
    void show_home() override { note("home"); }
    void emit(std::string_view event) override { note("event " + std::string(event)); }
    void refresh_tray() override { note("tray"); }
    void cue(speech::sound::Tone tone) override { note(tone == speech::sound::Tone::Start ? "cue start" : "cue stop"); }
    void track_used() override { note("usage voice_edit_used"); }
    void check_session(std::string token) override { note("check " + token); }
    std::vector<std::string> all() const {
        std::lock_guard lock(mu);
        return seen;
    }
    std::string last() const {
        std::lock_guard lock(mu);
        return seen.empty() ? std::string() : seen.back();
    }
};

// Keeps every log line for the life of the test.
struct KeptLog final : core::base::LogSink {
    mutable std::mutex mu;
    std::vector<core::base::LogRecord> records;
    void write(const core::base::LogRecord& record) override {
        std::lock_guard lock(mu);
        records.push_back(record);
    }
    std::string text() const {
        std::lock_guard lock(mu);
        std::string out;
        for (const auto& r : records) out += core::base::format_log_line(r);
        return out;
    }
};

class VoiceEditRig : public dictation::test_support::DictationRig {
protected:
    VoiceEditRig() {
        log = std::make_shared<KeptLog>();
        previous_sink = core::base::install_log_sink(log);
        detail::reset_questions();
        {
            std::lock_guard lock(state->settings->lock);
            state->settings->record.voiceEdit = true;
            state->settings->record.speechMode = core::settings::SpeechMode::Local;
        }
        editor = desk.add("notepad.exe", "please call me tomorrow");
        desk.desktop.select(editor, 7, 23);  // "call me tomorrow"
        desk.desktop.set_foreground(editor);
        mic = audio.mic("Mic", {16000, 1, platform::SampleFormat::F32});
    }
    ~VoiceEditRig() override { core::base::install_log_sink(previous_sink); }

    EditFlow flow() {
        EditFlow f;
        f.state = state.get();
        f.desktop = &desk.desktop;
        f.automation = &desk.desktop;
        f.mark = &desk.mark;
        f.mics = audio.mics;
        f.local_speech = &spoken;
        f.clock = &desk.clock;
        f.ui = &edit_ui;
        f.take_lock = &take_lock;
        f.local_server = local.base_url();
        return f;
    }
    void allow(core::settings::VoiceEditAnswers answers, const std::string& person = kAnn) {
        std::lock_guard lock(state->settings->lock);
        core::settings::set_voice_edit_answers(state->settings->record, person, answers);
    }
    void local_model_answers(std::string content) {
        local.on("GET", "/api/tags", test::ScriptedResponse::json(200, R"({"models":[{"name":"qwen3:1.7b"}]})"));
        local.on("POST", "/api/chat",
                 test::ScriptedResponse::json(200, nlohmann::json{{"message", {{"content", content}}}}.dump()));
    }
    // A session as the loop hands it to the run: the press's window, focus and selection read, and
    // a microphone that heard `seconds` of speech-like sound.
    EditTake heard_take(double seconds = 1.0, float loudness = 0.3f) {
        EditTake take;
        take.person_id = kAnn;
        take.target_window = desk.desktop.foreground_window();
        take.focus = desk.desktop.focused_window();
        std::promise<platform::FocusedText> read;
        read.set_value(desk.desktop.read_focused_text());
        take.selection_read = read.get_future();
        auto capture = speech::capture::Capture::open(audio.mics, speech::capture::CaptureSource::Microphone);
        EXPECT_TRUE(capture.has_value());
        take.capture = std::move(*capture);
        std::vector<float> sound(static_cast<std::size_t>(16000 * seconds));
        for (std::size_t i = 0; i < sound.size(); ++i) sound[i] = (i % 2 ? loudness : -loudness);
        mic->push(std::span<const float>(sound));
        return take;
    }
    std::string editor_text() const { return desk.field(editor); }

    std::shared_ptr<KeptLog> log;
    std::shared_ptr<core::base::LogSink> previous_sink;
    paste::PasteRig desk;
    speech::test::AudioRig audio;
    std::shared_ptr<platform::sim::SimulatedDevice> mic;
    test::FakeHttpService local;
    RecordingEditUi edit_ui;
    std::mutex take_lock;
    // What the person says into the microphone, as the on-device engine hears it.
    velto::test::ScriptedEngine spoken{speech::engine::Transcription{"make it more formal", std::string("en"), {}}};
    platform::WindowId editor = 0;
};

}  // namespace velto::app::voice_edit::test_support
