#include "platform/dev_shell/said_loudness.h"

#include <algorithm>
#include <cmath>

#include "platform/sim/simulated_audio.h"

namespace velto::platform::dev_shell {
namespace {

constexpr float kQuietEnd = 0.01f;  // of the loudest window
constexpr double kLeastAgreement = 0.85;
constexpr double kMostLevelGap = 0.5;  // mean absolute gap against the words' mean level
constexpr std::size_t kFewestWindows = 5;

// The correlation of the two shapes and their mean gap against the words' mean level.
std::pair<double, double> agreement(std::span<const float> a, std::span<const float> b) {
    const auto n = static_cast<double>(a.size());
    double sa = 0, sb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        sa += a[i];
        sb += b[i];
    }
    const double ma = sa / n, mb = sb / n;
    double cov = 0, va = 0, vb = 0, gap = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double da = a[i] - ma, db = b[i] - mb;
        cov += da * db;
        va += da * da;
        vb += db * db;
        gap += std::fabs(static_cast<double>(a[i]) - b[i]);
    }
    if (va <= 0 || vb <= 0 || ma <= 0) return {0.0, 1.0};
    return {cov / std::sqrt(va * vb), gap / n / ma};
}

}  // namespace

std::vector<float> loudness_envelope(std::span<const float> samples) {
    std::vector<float> out;
    for (std::size_t at = 0; at + kLoudnessWindow <= samples.size(); at += kLoudnessStep) {
        double sum = 0;
        for (std::size_t i = at; i < at + kLoudnessWindow; ++i) sum += static_cast<double>(samples[i]) * samples[i];
        out.push_back(static_cast<float>(std::sqrt(sum / kLoudnessWindow)));
    }
    const float loudest = out.empty() ? 0.0f : *std::ranges::max_element(out);
    if (loudest <= 0.0f) return {};
    const auto loud = [&](float v) { return v >= loudest * kQuietEnd; };
    const auto first = std::ranges::find_if(out, loud);
    const auto last = std::find_if(out.rbegin(), out.rend(), loud).base();
    return {first, last};
}

std::vector<float> wav_loudness(const Wav& wav) {
    return loudness_envelope(sim::samples_for_device(wav, StreamFormat{kLoudnessRate, 1, SampleFormat::F32}));
}

std::optional<std::size_t> find_loudness(std::span<const float> take, std::span<const float> words,
                                         std::span<const LoudnessRange> taken) {
    if (words.size() < kFewestWindows || take.size() < words.size()) return std::nullopt;
    std::optional<std::size_t> best;
    double best_agreement = kLeastAgreement;
    for (std::size_t at = 0; at + words.size() <= take.size(); ++at) {
        const bool free = std::ranges::none_of(
            taken, [&](const LoudnessRange& r) { return at < r.to && r.from < at + words.size(); });
        if (!free) continue;
        const auto [correlation, gap] = agreement(words, take.subspan(at, words.size()));
        if (correlation >= best_agreement && gap <= kMostLevelGap) {
            best_agreement = correlation;
            best = at;
        }
    }
    return best;
}

}  // namespace velto::platform::dev_shell
