#pragma once
// How the echo canceller lines the system sound up with the microphone: the delay model (offset and
// drift between the two devices' clocks), the choice of a correlation peak as a delay estimate, and
// the rules that turn estimates into re-alignments or drift fits. Plain values and arithmetic, no
// locks; owned by one canceller. Times are absolute sample indices at 16 kHz.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace velto::core::audio {

// Lags searched in the correlation (0 ... 12,000); delay = kLagZero - lag.
constexpr std::size_t kLagCount = 12'001;
constexpr double kLagZero = 8'000.0;
// The model puts the far signal this many samples ahead of the measured echo.
constexpr double kAlignMargin = 128.0;
constexpr std::size_t kMaxDelayPoints = 40;

struct DelayModel {
    double offset = 0.0;  // samples
    double drift = 0.0;   // samples per sample
    double anchor = 0.0;  // absolute sample index
    bool drifting = false;

    // The delay of the far signal at absolute time t. While not drifting only the whole-sample part of
    // the offset is used when reading samples; this is the exact value.
    double delay_at(double t) const { return offset + drift * (t - anchor); }
};

struct DelayPoint {
    double time = 0.0;
    double delay = 0.0;
};

// The delay (in samples the microphone hears the system sound late) that a correlation over lags
// 0 ... 12,000 shows, refined between samples; none when the strongest peak is below 8 times the
// root mean square of the searched lags.
std::optional<double> correlation_peak(std::span<const float> correlation);

class DelayTracker {
public:
    struct Realign {
        std::int64_t shift;  // taps the filters move earlier (negative: later)
    };

    // Takes one delay estimate measured for the block that starts at `block_start`. Returns a
    // re-alignment the caller must apply to its filters and far spectra; the model is already moved.
    std::optional<Realign> accept(double delay, std::int64_t block_start);

    const DelayModel& model() const { return model_; }
    bool aligned() const { return aligned_; }
    std::optional<double> last_delay() const { return last_delay_; }
    // Accepted estimates since the last re-alignment, oldest first.
    std::size_t point_count() const { return point_count_; }
    const DelayPoint& point(std::size_t i) const { return points_[(first_point_ + i) % kMaxDelayPoints]; }

private:
    void fit_drift(std::int64_t block_start);

    std::optional<double> last_delay_;
    std::array<DelayPoint, kMaxDelayPoints> points_{};
    std::size_t first_point_ = 0;
    std::size_t point_count_ = 0;
    DelayModel model_;
    bool aligned_ = false;
};

// Fractional-delay filters: 65 phases (k/64) of 16 taps each, phase-major, for reading the far signal
// between samples: tap i of phase k weighs the sample at offset i - 7.
constexpr std::size_t kInterpPhases = 64;
constexpr std::size_t kInterpTaps = 16;
using InterpolationTable = std::array<float, (kInterpPhases + 1) * kInterpTaps>;
InterpolationTable make_interpolation_table();

}  // namespace velto::core::audio
