#pragma once
// Transcribing a finished meeting recording on this PC: where each piece of a long recording is
// cut, the walk that sends every piece with speech to the speech engine, and the body of the
// transcript import. The road is switched off in velto (env_forces_local is false).
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "speech/engine/speech_engine.h"

namespace velto::speech::meeting {

inline constexpr std::size_t kFrameSamples = 320;       // 20 ms at 16 kHz
inline constexpr std::size_t kWindowSamples = 448'000;  // 28 s

struct Cut {
    std::size_t cut = 0;  // samples from the start of the window
    bool silent = false;  // the piece holds no speech and is skipped
    bool operator==(const Cut&) const = default;
};

struct TranscriptSegment {
    std::string text;
    std::uint64_t startMs = 0;
    std::uint64_t endMs = 0;
    bool operator==(const TranscriptSegment&) const = default;
};

struct LocalTranscript {
    std::vector<TranscriptSegment> segments;
    std::optional<std::string> language;
};

// A model label: a text used as it is, or a speech-model version number.
using ModelLabel = std::variant<std::string, std::uint64_t>;
std::string model_label_text(const ModelLabel& label);

struct ImportMeta {
    std::string title;
    std::string localRecordingId;
    ModelLabel model;
    std::uint64_t durationMs = 0;
};

class OnDeviceError {
public:
    enum class Kind { NeedsModel, NoPcModel, EngineFailed, Stopped };
    static OnDeviceError needs_model() { return {Kind::NeedsModel, {}}; }
    static OnDeviceError no_pc_model() { return {Kind::NoPcModel, {}}; }
    static OnDeviceError engine_failed(std::string text) { return {Kind::EngineFailed, std::move(text)}; }
    static OnDeviceError stopped() { return {Kind::Stopped, {}}; }
    Kind kind() const { return kind_; }
    const std::string& text() const { return text_; }
    bool operator==(const OnDeviceError&) const = default;

private:
    OnDeviceError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
    Kind kind_;
    std::string text_;
};

struct PieceText {
    std::string text;
    std::optional<std::string> language;
};

class PieceTranscriber {
public:
    virtual ~PieceTranscriber() = default;
    // Blocks until the piece is transcribed.
    virtual std::expected<PieceText, OnDeviceError> transcribe(std::vector<float> audio,
                                                               std::optional<std::string> language) = 0;
};

// The piece transcriber over the PC speech engine, which it borrows and never stops.
class EngineTranscriber final : public PieceTranscriber {
public:
    explicit EngineTranscriber(speech::engine::SpeechEngine& engine) : engine_(&engine) {}
    std::expected<PieceText, OnDeviceError> transcribe(std::vector<float> audio,
                                                       std::optional<std::string> language) override;

private:
    speech::engine::SpeechEngine* engine_;
};

// Whether meetings are transcribed on this PC. False in velto (only a test build turns it on): the
// variable that once chose it is read and has no effect.
bool env_forces_local();

// Whether a window reaches the end of the recording.
enum class WindowEnd { Inside, Last };
// Where the piece that starts this window ends, and whether it is silent.
Cut find_cut(std::span<const std::int16_t> samples, WindowEnd end);

// The walk over the whole recording; `stop` is asked before every piece with speech.
std::expected<LocalTranscript, OnDeviceError> transcribe_pieces(std::span<const std::int16_t> pcm,
                                                                std::optional<std::string> language,
                                                                PieceTranscriber& transcriber,
                                                                const std::function<bool()>& stop);

std::string join_segment_texts(const std::vector<TranscriptSegment>& segments);

// A language code in lower case with "-" between its parts ("en", "pt-br", "zh-hans"), or none.
std::optional<std::string> language_code(std::optional<std::string_view> value);

// The transcript import body; none when the transcript holds no text.
std::optional<nlohmann::json> import_body(const ImportMeta& meta, const LocalTranscript& transcript);

}  // namespace velto::speech::meeting
