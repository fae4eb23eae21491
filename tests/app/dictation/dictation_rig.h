#pragma once
// The application record with a signed-in person, the service client pointed at a loopback fake,
// an on-device engine with a scripted answer, the real sealer on a temporary key, a manual clock,
// and an interface that writes down what it was asked to do.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/dictation/speech_step.h"
#include "app/state/app_state.h"
#include "tests/speech/support/scripted_engine.h"
#include "tests/support/fake_http_service.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_sealer.h"

namespace velto::app::dictation::test_support {

inline constexpr const char* kAnn = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
inline constexpr const char* kBen = "0f8fad5b-d9cb-469f-a165-70867728950e";
inline constexpr const char* kConsentPath = "/v1/me/processing-consent";
inline constexpr const char* kTranscribePath = "/v1/openai/transcribe-ad-hoc";

struct RecordingTakeUi final : TakeUi {
    std::vector<std::string> seen;
    void emit(std::string_view event) override { seen.push_back("event " + std::string(event)); }
    void refresh_tray() override { seen.push_back("tray"); }
    void show_error(std::string_view key, std::optional<std::string_view> then) override {
        seen.push_back("error " + std::string(key) + (then ? " " + std::string(*then) : ""));
    }
    void hide_indicator() override { seen.push_back("hidden"); }
    void track_failure(std::string_view key) override { seen.push_back("usage " + std::string(key)); }
    void report_error(std::string_view message) override { seen.push_back("crash " + std::string(message)); }
    void check_session(std::string token) override { seen.push_back("check " + token); }
    void show_listening(HandsFree hands_free, float) override {
        seen.push_back(hands_free == HandsFree::Yes ? "listening hands-free" : "listening");
    }
    void show_transcribing() override { seen.push_back("transcribing"); }
    void show_done(CopiedOnly copied_only) override {
        seen.push_back(copied_only == CopiedOnly::Yes ? "done copied" : "done");
    }
    void show_notice(std::string_view key) override { seen.push_back("notice " + std::string(key)); }
    void notify_key(std::string_view key) override { seen.push_back("notify " + std::string(key)); }
    void track(std::string_view event, const platform::Json& properties) override {
        seen.push_back("track " + std::string(event) + (properties.empty() ? "" : " " + properties.dump()));
    }
    void show_home() override { seen.push_back("home"); }
    std::size_t count(std::string_view prefix) const {
        return static_cast<std::size_t>(
            std::count_if(seen.begin(), seen.end(), [&](const std::string& s) { return s.starts_with(prefix); }));
    }
};

class DictationRig : public ::testing::Test {
protected:
    DictationRig() {
        state = state::make_app_state(core::service::Environment::Prod, dir / "data");
        state->api =
            std::make_shared<const core::service::ApiClient>(core::service::ApiClient::make(service.base_url()));
        sign_in(kAnn);
    }

    void sign_in(const std::string& id, std::string token = "tok-ann") {
        ASSERT_EQ(state->session->keep_session({std::move(token), {id, std::nullopt, std::nullopt}},
                                               session::CheckGeneration::No, 0, std::nullopt),
                  session::KeepOutcome::Kept);
    }
    void sign_out() { (void)state->session->end_locally(); }
    void use(core::settings::SpeechMode mode) {
        std::lock_guard lk(state->settings->lock);
        state->settings->record.speechMode = mode;
    }
    // The cloud road: the consent state the service answers, and its transcript.
    void serve(std::string consent_state, std::string text = "hello from the cloud") {
        use(core::settings::SpeechMode::Server);
        service.on("GET", kConsentPath, test::ScriptedResponse::json(200, R"({"state":")" + consent_state + R"("})"));
        service.on("POST", kTranscribePath, test::ScriptedResponse::json(200, R"({"text":")" + text + R"("})"));
    }
    DictationContext context() {
        return {.state = state.get(), .local_speech = &engine, .sealer = &sealer, .clock = &clock, .ui = &ui};
    }

    test::TempDir dir{"velto-dictation"};
    test::FakeHttpService service;
    test::TestSealer sealer{dir / "keys" / "sealer.key"};
    core::base::ManualClock clock{core::base::Clock::system_time(std::chrono::milliseconds(1'765'000'000'000))};
    velto::test::ScriptedEngine engine{speech::engine::Transcription{"hello from this pc", std::string("en"), {}}};
    RecordingTakeUi ui;
    std::shared_ptr<state::AppState> state;
};

}  // namespace velto::app::dictation::test_support
