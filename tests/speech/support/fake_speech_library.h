/*
 * One FakeScript is shared by the test, the library and each model it loads, so results can be
 * queued and calls inspected while models come and go. A load reads the model to its end, records
 * the bytes, then returns a scripted error or a FakeModel. The model remembers the length of its
 * take, answers language readings about it and decodes samples. The script's mutex guards queues
 * and records, while the counters and the hold flag are atomic so a test can watch a decode in
 * progress.
 */
#pragma once
// A scripted stand-in for the recognition library: language readings and segments come from
// queues the test fills (with plain defaults when empty), and every call is recorded.
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "speech/engine/speech_library.h"

namespace velto::speech::engine {
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Transcription.
inline void PrintTo(const Transcription& t, std::ostream* os) {
    *os << "{text \"" << t.text << "\", language " << (t.language ? "\"" + *t.language + "\"" : "none") << ", parts [";
    for (const auto& p : t.parts) *os << " (\"" << p.text << "\", " << p.language << ")";
    *os << " ]}";
}
}  // namespace velto::speech::engine

namespace velto::speech::engine::testing {

// Keeps the number of samples only, since the samples themselves are a view of the caller's
// memory.
struct TranscribeCall {
    WorkingState state;
    DecodeSettings settings;
    std::size_t samples;
};

// Each call takes the front entry of its queue. before_load, read_piece and known are read without
// the mutex, so set them before another thread uses the library.
struct FakeScript {
    std::mutex mu;
    std::deque<std::vector<LanguageProbability>> languages;
    std::deque<std::vector<LibrarySegment>> segments;
    std::vector<std::size_t> take_spectrograms;  // sample counts
    std::vector<std::size_t> detect_calls;       // sample counts
    std::vector<int> take_encode_calls;          // audio contexts of readings from the take's encode
    std::vector<TranscribeCall> transcribe_calls;
    std::vector<std::string> loaded_bytes;
    // One entry is used per load: an empty optional followed by an error lets the first load
    // succeed and the second fail.
    std::deque<std::optional<LibraryLoadError>> load_results;  // none: success
    // Runs as a load begins, before the library reads a byte.
    std::function<void()> before_load;
    // How many bytes the library asks for at a time.
    std::size_t read_piece = 4096;
    // Affects only transcribe calls in the Language state; language detection still answers.
    bool fail_warm_up = false;
    bool throw_on_decode = false;
    // While set, a decoding runs until it is stopped (then it fails as the library does) or released.
    std::atomic<bool> hold_decodes{false};
    // Only ever grows, so a test can wait for it to know that a decode has reached the hold.
    std::atomic<int> decodes_held{0};
    std::atomic<int> decodes_stopped{0};
    std::atomic<int> models_alive{0};
    std::atomic<int> models_freed{0};
    std::set<std::string> known{"en", "de", "fr", "it", "es", "nl"};

    // Counts failed loads too, because the bytes are recorded before the scripted result is looked
    // at.
    int loads() {
        std::lock_guard lk(mu);
        return static_cast<int>(loaded_bytes.size());
    }
    // Leaves out the Language state calls and returns a copy, which the test can examine without
    // the lock.
    std::vector<TranscribeCall> decodes() {
        std::lock_guard lk(mu);
        std::vector<TranscribeCall> out;
        for (const auto& c : transcribe_calls)
            if (c.state == WorkingState::Transcription) out.push_back(c);
        return out;
    }
};

// A language list whose pick is `code`: certain (spread 0), unsure (about 1.75) or noise (about 2.5).
enum class Spread { Certain, Unsure, Noise };
// The spread is the entropy in nats: Unsure gives -0.4 ln 0.4 - 6 * 0.1 ln 0.1 = 1.75, and Noise,
// twelve equal shares, gives ln 12 = 2.48. The filler codes are not in the script's default known
// set.
inline std::vector<LanguageProbability> reading(const std::string& code, Spread spread = Spread::Certain) {
    switch (spread) {
        case Spread::Certain: return {{code, 1.0f}};
        case Spread::Unsure: {
            std::vector<LanguageProbability> l{{code, 0.4f}};
            for (const char* other : {"x1", "x2", "x3", "x4", "x5", "x6"}) l.push_back({other, 0.1f});
            return l;
        }
        case Spread::Noise: {
            std::vector<LanguageProbability> l;
            for (int i = 0; i < 11; ++i) l.push_back({"n" + std::to_string(i), 1.0f / 12});
            l.push_back({code, 1.0f / 12});
            return l;
        }
    }
    return {};
}

inline LibrarySegment segment(std::string text, float no_speech = 0.1f, std::vector<float> logprobs = {-0.1f}) {
    return LibrarySegment{std::move(text), no_speech, std::move(logprobs)};
}

class FakeModel final : public LibraryModel {
public:
    // Counts through s_, as the parameter s has already been moved from.
    explicit FakeModel(std::shared_ptr<FakeScript> s) : s_(std::move(s)) { ++s_->models_alive; }
    ~FakeModel() override {
        // Lowered before models_freed rises, so a test that sees the new freed count also sees
        // this model gone from the living.
        --s_->models_alive;
        ++s_->models_freed;
    }
    std::expected<void, std::string> take_spectrogram(std::span<const float> take, int) override {
        std::lock_guard lk(s_->mu);
        s_->take_spectrograms.push_back(take.size());
        take_ = take.size();
        return {};
    }
    std::expected<std::vector<LanguageProbability>, std::string> detect_language(std::size_t start, std::size_t length,
                                                                                 int) override {
        std::lock_guard lk(s_->mu);
        // A range may end exactly at the end of the take: with 16000 samples, start 8000 and
        // length 8000 pass, and length 8001 fails. A refused call is not recorded and uses up no
        // reading.
        if (start + length > take_) return std::unexpected(std::string("outside the take"));
        s_->detect_calls.push_back(length);
        if (s_->languages.empty()) return reading("en");
        auto l = std::move(s_->languages.front());
        s_->languages.pop_front();
        return l;
    }
    std::expected<std::vector<LanguageProbability>, std::string> detect_language_of_take(int audio_ctx, int,
                                                                                         int) override {
        std::lock_guard lk(s_->mu);
        if (take_ == 0) return std::unexpected(std::string("no take"));
        s_->take_encode_calls.push_back(audio_ctx);
        // Draws on the same queue as detect_language, so scripted readings go out in call order
        // whichever method asks.
        if (s_->languages.empty()) return reading("en");
        auto l = std::move(s_->languages.front());
        s_->languages.pop_front();
        return l;
    }
    std::expected<std::vector<LibrarySegment>, std::string> transcribe(WorkingState state, const DecodeSettings& st,
                                                                       std::span<const float> samples) override {
        // The hold comes before the mutex is taken, so the test can still read the script while a
        // decode waits. Language state calls pass straight through.
        if (state == WorkingState::Transcription && s_->hold_decodes) {
            ++s_->decodes_held;
            while (s_->hold_decodes && !st.stop.stop_requested())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // The loop ends on a release or on a stop, and a stop wins if both have happened. A
            // stopped call is recorded but leaves the segment queue untouched.
            if (st.stop.stop_requested()) {
                ++s_->decodes_stopped;
                std::lock_guard lk(s_->mu);
                s_->transcribe_calls.push_back({state, st, samples.size()});
                return std::unexpected(std::string("aborted"));
            }
        }
        std::lock_guard lk(s_->mu);
        s_->transcribe_calls.push_back({state, st, samples.size()});
        if (state == WorkingState::Language) {
            if (s_->fail_warm_up) return std::unexpected(std::string("warm-up refused"));
            return std::vector<LibrarySegment>{};
        }
        // Thrown after the call is recorded; the lock is released as the exception leaves.
        if (s_->throw_on_decode) throw std::runtime_error("broken invariant");
        if (s_->segments.empty()) return std::vector<LibrarySegment>{segment(" hello")};
        auto seg = std::move(s_->segments.front());
        s_->segments.pop_front();
        return seg;
    }

private:
    std::shared_ptr<FakeScript> s_;
    // Zero until take_spectrogram runs, which detect_language_of_take reports as having no take.
    std::size_t take_ = 0;
};

class FakeLibrary final : public SpeechLibrary {
public:
    explicit FakeLibrary(std::shared_ptr<FakeScript> s = std::make_shared<FakeScript>()) : script(std::move(s)) {}
    std::expected<std::unique_ptr<LibraryModel>, LibraryLoadError> load(ModelReader& reader) override {
        // Runs without the mutex, so the hook may block or call loads() without a deadlock.
        if (script->before_load) script->before_load();
        std::string bytes;
        // read_piece must be above zero, or the loop below would read into an empty chunk.
        std::vector<char> chunk(script->read_piece);
        while (!reader.at_end()) bytes.append(chunk.data(), reader.read(chunk));
        // Locked only after the reading, so a slow reader does not keep the test from the script.
        std::lock_guard lk(script->mu);
        script->loaded_bytes.push_back(std::move(bytes));
        if (!script->load_results.empty()) {
            auto r = script->load_results.front();
            script->load_results.pop_front();
            if (r) return std::unexpected(*r);
        }
        return std::make_unique<FakeModel>(script);
    }
    // The set has no transparent comparison, so the view must become a string for the lookup.
    bool knows_language(std::string_view code) const override { return script->known.contains(std::string(code)); }

    std::shared_ptr<FakeScript> script;
};

}  // namespace velto::speech::engine::testing
