#pragma once
// A speech engine that gives one fixed answer to every request and keeps the last request it got.
#include <chrono>
#include <future>
#include <optional>
#include <thread>

#include "speech/engine/speech_engine.h"

namespace velto::test {

using speech::engine::SpeechEngine;
using speech::engine::TranscribeRequest;
using speech::engine::TranscribeResult;

class ScriptedEngine final : public SpeechEngine {
public:
    explicit ScriptedEngine(TranscribeResult answer, bool local = true) : answer_(std::move(answer)), local_(local) {}
    void prepare() override {}
    speech::engine::PendingTranscription transcribe(TranscribeRequest request) override {
        seen = std::move(request);
        std::this_thread::sleep_for(delay);
        std::promise<TranscribeResult> p;
        p.set_value(answer_);
        return p.get_future();
    }
    bool is_local() const override { return local_; }

    std::optional<TranscribeRequest> seen;
    // How long the engine takes before it answers.
    std::chrono::milliseconds delay{0};

private:
    TranscribeResult answer_;
    bool local_;
};

}  // namespace velto::test
