/*
 * Splits 16 kHz PCM into pieces at pauses, has each piece with speech transcribed, and builds the
 * import body from the result. transcribe_pieces lays a window at the current offset, asks
 * find_cut where the piece ends, and moves on by that cut, so silent stretches are skipped but
 * still count in the segment times. An error or a stop ends the walk and gives up the segments
 * collected so far. import_body then cleans the texts and leaves out optional fields that hold
 * nothing.
 */
#include "speech/meeting/ondevice.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/base/ascii.h"
#include "core/base/unicode.h"
#include "core/base/utf8.h"

namespace velto::speech::meeting {

namespace {

// Loudness is in 16-bit sample units. The frame counts are in 20 ms frames: 50 is 1 s, 400 is 8 s,
// 15 is 300 ms and 10 is 200 ms.
constexpr double kFloorRms = 160.0;
constexpr std::size_t kLeadInFrames = 50;
constexpr std::size_t kPauseSearchFrom = 400;
constexpr std::size_t kPauseFrames = 15;
constexpr std::size_t kMaxIntoPause = 10;
constexpr std::size_t kSampleRate = 16'000;

std::string trimmed(std::string_view text) {
    // Made valid UTF-8 before trimming, which first_code_points also relies on when it counts the
    // title.
    const std::string valid = core::base::lossy_utf8(text);
    return std::string(core::base::trim_white(valid));
}

bool lower_letters(std::string_view s, std::size_t min, std::size_t max) {
    if (s.size() < min || s.size() > max) return false;
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// The first `count` code points of valid UTF-8 text.
std::string first_code_points(std::string_view text, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t n = 0; n < count && at < text.size(); ++n) {
        // Steps over the lead byte, then over its continuation bytes (10xxxxxx), so a character of
        // several bytes is never split.
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    }
    return std::string(text.substr(0, at));
}

}  // namespace

std::string model_label_text(const ModelLabel& label) {
    if (const auto* text = std::get_if<std::string>(&label)) return *text;
    return "pc-speech-model-v" + std::to_string(std::get<std::uint64_t>(label));
}

// velto leaves meetings to the service; a test build of it defines this as 1 (tests/tiny_model).
#ifndef VELTO_MEETINGS_ON_THIS_PC
#define VELTO_MEETINGS_ON_THIS_PC 0
#endif

bool env_forces_local() {
    // Read for compatibility with set-ups that still carry it; the road stays as built whatever it holds.
    (void)std::getenv("MIRT_ONDEVICE_TRANSCRIPTION");
    return VELTO_MEETINGS_ON_THIS_PC != 0;
}

Cut find_cut(std::span<const std::int16_t> samples, WindowEnd end) {
    const bool final = end == WindowEnd::Last;
    const std::size_t n = samples.size();
    // Less than one frame cannot be measured and is skipped as silent. An empty window gives a cut
    // of 0.
    if (n < kFrameSamples) return {n, true};
    const std::size_t L = std::min(n, kWindowSamples);
    // Only whole frames are measured. A remainder under 320 samples still belongs to the piece
    // when L itself is returned.
    const std::size_t F = L / kFrameSamples;

    std::vector<double> rms(F);
    for (std::size_t i = 0; i < F; ++i) {
        double sum = 0.0;
        for (std::size_t j = 0; j < kFrameSamples; ++j) {
            const double v = samples[i * kFrameSamples + j];
            sum += v * v;
        }
        rms[i] = std::sqrt(sum / static_cast<double>(kFrameSamples));
    }
    std::vector<double> sorted = rms;
    std::sort(sorted.begin(), sorted.end());
    // Rank of the 90th percentile: with 1,400 frames, 1399 * 0.9 rounds to index 1259.
    const auto R = static_cast<std::size_t>(std::llround(static_cast<double>(F - 1) * 0.9));
    const double p90 = sorted[std::min(F - 1, R)];
    // The threshold follows the window's own loudness but stays at or above the floor: a p90 of
    // 2,000 gives 240, while a p90 of 1,000 would give 120 and is raised to 160.
    const double T = std::max(0.12 * p90, kFloorRms);
    auto loud = [&](std::size_t i) { return rms[i] >= T; };

    std::size_t first = F;
    for (std::size_t i = 0; i < F; ++i)
        if (loud(i)) {
            first = i;
            break;
        }
    if (p90 < kFloorRms || first == F) return {L, true};
    // A second or more of quiet at the start is cut off as a silent piece that ends 10 frames
    // (3,200 samples) before the first loud frame, so a soft onset stays with the speech. With
    // first at 50 the cut is 12,800, so the walk still advances.
    if (first >= kLeadInFrames) return {first * kFrameSamples - 3'200, true};
    // 128,320 samples are 401 frames. Anything shorter has no frame at index 400 to search from
    // and stays one piece.
    if (n < 128'320) return {L, false};

    std::size_t quiet = 0;
    // Takes the first pause of at least 15 quiet frames after 8 s. A loud frame starts the count
    // again.
    for (std::size_t i = kPauseSearchFrom; i < F; ++i) {
        if (loud(i)) {
            quiet = 0;
            continue;
        }
        if (++quiet < kPauseFrames) continue;
        const std::size_t run_start = i + 1 - kPauseFrames;
        std::size_t run_end = i;
        while (run_end + 1 < F && !loud(run_end + 1)) ++run_end;
        // The cut lies in the middle of the pause, but at most 10 frames into it. Quiet frames 400
        // to 414 give half = 7 and a cut at frame 407, sample 130,240.
        const std::size_t half = (run_end - run_start + 1) / 2;  // ceil of the half span
        const std::size_t cut = (run_start + std::min(half, kMaxIntoPause)) * kFrameSamples;
        // At the end of the recording, a rest under one second stays with this piece instead of
        // becoming a tiny piece of its own.
        if (final && L - cut < kSampleRate) return {L, false};
        return {cut, false};
    }

    if (final) return {L, false};
    // Below 405 frames no group of five fits from frame 400 on, so the search below would find
    // nothing. The cut is then at frame 403, or at the last whole frame if that comes sooner.
    if (n < 129'600) return {std::min<std::size_t>(403, F) * kFrameSamples, false};
    std::size_t best = kPauseSearchFrom;
    double best_sum = 0.0;
    bool have = false;
    // Without a pause, the cut goes into the quietest 100 ms (five frames). On equal sums the
    // earliest group wins, and the cut falls after its third frame: best = 500 cuts at sample
    // 160,960.
    for (std::size_t s = kPauseSearchFrom; s + 5 <= F; ++s) {
        double sum = 0.0;
        for (std::size_t k = 0; k < 5; ++k) sum += rms[s + k];
        if (!have || sum < best_sum) {
            best = s;
            best_sum = sum;
            have = true;
        }
    }
    return {std::min(best + 3, F) * kFrameSamples, false};
}

std::expected<LocalTranscript, OnDeviceError> transcribe_pieces(std::span<const std::int16_t> pcm,
                                                                std::optional<std::string> language,
                                                                PieceTranscriber& transcriber,
                                                                const std::function<bool()>& stop) {
    LocalTranscript out;
    const std::size_t total = pcm.size();
    std::size_t offset = 0;
    while (offset < total) {
        const std::size_t end = offset + kWindowSamples;
        const auto window = pcm.subspan(offset, std::min(end, total) - offset);
        const Cut c = find_cut(window, end >= total ? WindowEnd::Last : WindowEnd::Inside);
        // A cut of 0 would leave the offset where it is and loop forever.
        if (c.cut == 0) break;
        if (c.silent) {
            offset += c.cut;
            continue;
        }
        if (stop && stop()) return std::unexpected(OnDeviceError::stopped());
        std::vector<float> audio(c.cut);
        // Scales to the range from -1 to just under 1: 16,384 becomes 0.5.
        for (std::size_t i = 0; i < c.cut; ++i) audio[i] = static_cast<float>(window[i]) / 32768.0f;
        auto piece = transcriber.transcribe(std::move(audio), language);
        if (!piece) return std::unexpected(std::move(piece.error()));
        std::string text = trimmed(piece->text);
        // Times count from the start of the recording: a piece from sample 160,000 with a cut of
        // 80,000 runs from 10,000 to 15,000 ms. A piece without text adds no segment.
        if (!text.empty())
            out.segments.push_back(
                {std::move(text), offset * 1000ull / kSampleRate, (offset + c.cut) * 1000ull / kSampleRate});
        // The first piece that names a language decides it for the whole transcript. The
        // transcriber is still given the caller's language for every piece.
        if (!out.language && piece->language && !trimmed(*piece->language).empty()) out.language = piece->language;
        offset += c.cut;
    }
    return out;
}

std::expected<PieceText, OnDeviceError> EngineTranscriber::transcribe(std::vector<float> audio,
                                                                      std::optional<std::string> language) {
    auto answer =
        engine_->transcribe(speech::engine::TranscribeRequest{std::move(audio), {}, std::move(language)}).get();
    if (!answer) {
        // A missing model keeps a kind of its own so callers can tell it from other engine
        // failures, which carry only their text.
        if (answer.error().kind() == speech::engine::SpeechError::Kind::ModelUnavailable)
            return std::unexpected(OnDeviceError::no_pc_model());
        return std::unexpected(OnDeviceError::engine_failed(answer.error().display()));
    }
    return PieceText{std::move(answer->text), std::move(answer->language)};
}

std::string join_segment_texts(const std::vector<TranscriptSegment>& segments) {
    std::string out;
    for (const auto& s : segments) {
        // Compares addresses, not texts, so a segment that repeats the first one's text still gets
        // its space.
        if (&s != &segments.front()) out += ' ';
        out += s.text;
    }
    return out;
}

// Accepts one part of 2 to 3 letters, optionally followed by one of 2 to 4: "PT_BR" becomes
// "pt-br", while "zh-hans-cn" and "e" give none.
std::optional<std::string> language_code(std::optional<std::string_view> value) {
    if (!value) return std::nullopt;
    std::string code = trimmed(*value);
    for (char& c : code) {
        if (c == '_') c = '-';
        c = core::base::ascii_lower(c);
    }
    const auto dash = code.find('-');
    const std::string_view first = std::string_view(code).substr(0, dash);
    if (!lower_letters(first, 2, 3)) return std::nullopt;
    if (dash != std::string::npos) {
        const std::string_view second = std::string_view(code).substr(dash + 1);
        if (second.find('-') != std::string_view::npos) return std::nullopt;
        if (!lower_letters(second, 2, 4)) return std::nullopt;
    }
    return code;
}

std::optional<nlohmann::json> import_body(const ImportMeta& meta, const LocalTranscript& transcript) {
    const std::string joined = join_segment_texts(transcript.segments);
    // Segments may hold only white space when they come from elsewhere than the walk, so the
    // joined text is what decides.
    if (trimmed(joined).empty()) return std::nullopt;

    nlohmann::json body = nlohmann::json::object();
    const std::string title = first_code_points(trimmed(meta.title), 500);
    if (!title.empty()) body["title"] = title;
    body["durationMs"] = meta.durationMs;
    const auto code =
        language_code(transcript.language ? std::optional<std::string_view>(*transcript.language) : std::nullopt);
    if (code) body["languageCode"] = *code;
    body["source"] = {{"type", "windows_local"},
                      {"deviceId", "velto-windows"},
                      {"localRecordingId", core::base::lossy_utf8(meta.localRecordingId)}};
    body["localModel"] = {{"engine", "velto-whisper"},
                          {"model", core::base::lossy_utf8(model_label_text(meta.model))},
                          {"processingLocation", "on_device_windows"}};
    nlohmann::json segments = nlohmann::json::array();
    for (const auto& s : transcript.segments)
        segments.push_back({{"text", s.text}, {"startMs", s.startMs}, {"endMs", s.endMs}});
    body["transcript"] = {{"text", joined}, {"segments", std::move(segments)}};
    return body;
}

}  // namespace velto::speech::meeting
