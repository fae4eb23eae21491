/*
 * Turns correlation curves into delay estimates and steers a linear delay model with them. An
 * estimate from correlation_peak goes to DelayTracker::accept, which compares it with the model
 * and then stores it as a fit point, moves the model by whole samples, or ignores it. Stored
 * points feed fit_drift, which changes the model's slope. The interpolation table is computed
 * independently of the tracker's state.
 */
#include "core/audio/echo_delay.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace velto::core::audio {
namespace {

// Estimates more than this far apart do not confirm each other.
constexpr double kAgreement = 8.0;
// After alignment, estimates this close to the model only feed the drift fit.
constexpr double kTolerance = 32.0;
// The near window's middle lies this far before the block start.
constexpr double kMeasureBack = 12'192.0;
constexpr std::size_t kMinFitPoints = 5;
constexpr double kMinFitSpan = 32'000.0;
constexpr double kMaxSlope = 3e-4;
// A first slope below this leaves the model undrifting; over 32,000 samples it amounts to just
// 0.064 samples.
constexpr double kMinFirstSlope = 2e-6;

// Infinities and values outside the 64-bit range are pinned to its ends, because casting them
// directly would be undefined.
std::int64_t saturating_round(double v) {
    if (std::isnan(v)) return 0;
    const double r = std::round(v);  // halves away from zero
    if (r >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
    if (r <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}

}  // namespace

std::optional<double> correlation_peak(std::span<const float> correlation) {
    if (correlation.size() < kLagCount) return std::nullopt;
    std::size_t lag = 0;
    // Below any magnitude, so lag 0 is taken first; on ties the lowest lag, meaning the largest
    // delay, stays.
    double peak = -1.0;
    double sum = 0.0;
    for (std::size_t i = 0; i < kLagCount; ++i) {
        const double v = std::fabs(static_cast<double>(correlation[i]));
        sum += v * v;
        if (v > peak) {
            peak = v;
            lag = i;
        }
    }
    const double mean_square = sum / static_cast<double>(kLagCount);
    // The negated comparison also rejects a NaN mean, which a plain "less than" would let through.
    if (mean_square == 0.0 || !(peak >= 8.0 * std::sqrt(mean_square))) return std::nullopt;
    double offset = 0.0;
    if (lag >= 1 && lag + 1 < kLagCount) {
        const double a = std::fabs(static_cast<double>(correlation[lag - 1]));
        const double b = std::fabs(static_cast<double>(correlation[lag + 1]));
        const double d = a - 2.0 * peak + b;
        // Vertex of the parabola through the three magnitudes: a = 6, peak = 10, b = 8 gives d =
        // -6 and offset 1/6, towards the larger neighbour. A flat top has d = 0 and keeps the
        // whole lag.
        if (d < 0.0) offset = std::clamp(0.5 * (a - b) / d, -0.5, 0.5);
    }
    return kLagZero - (static_cast<double>(lag) + offset);
}

// Before alignment, or beyond the tolerance, two successive estimates must agree before the model
// moves, so a lone outlier changes only last_delay_. From a zero model, 1,000.4 followed by
// 1,001.4 yields shift 873.
std::optional<DelayTracker::Realign> DelayTracker::accept(double delay, std::int64_t block_start) {
    const bool consistent = last_delay_ && std::fabs(*last_delay_ - delay) <= kAgreement;
    last_delay_ = delay;
    const double p = static_cast<double>(block_start);
    const double t = p - kMeasureBack;
    const double deviation = delay - kAlignMargin - model_.delay_at(t);
    if (aligned_ && std::fabs(deviation) <= kTolerance) {
        if (point_count_ == kMaxDelayPoints) {
            first_point_ = (first_point_ + 1) % kMaxDelayPoints;
            --point_count_;
        }
        points_[(first_point_ + point_count_) % kMaxDelayPoints] = {t, delay};
        ++point_count_;
        fit_drift(block_start);
        return std::nullopt;
    }
    if (!consistent) return std::nullopt;
    const std::int64_t shift = saturating_round(deviation);
    // The offset moves by the rounded shift, not the raw deviation, so model and filters move by
    // the same whole number of taps. Drift carries on; the old fit points are dropped.
    model_.offset = model_.delay_at(p) + static_cast<double>(shift);
    model_.anchor = p;
    aligned_ = true;
    first_point_ = 0;
    point_count_ = 0;
    return Realign{shift};
}

// Least-squares slope over the stored points. The minimum time span also keeps den above zero.
void DelayTracker::fit_drift(std::int64_t block_start) {
    const std::size_t n = point_count_;
    if (n < kMinFitPoints || point(n - 1).time - point(0).time < kMinFitSpan) return;
    double mean_t = 0.0, mean_d = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        mean_t += point(i).time;
        mean_d += point(i).delay;
    }
    mean_t /= static_cast<double>(n);
    mean_d /= static_cast<double>(n);
    double num = 0.0, den = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double dt = point(i).time - mean_t;
        num += dt * (point(i).delay - mean_d);
        den += dt * dt;
    }
    const double slope = num / den;
    if (!std::isfinite(slope) || std::fabs(slope) > kMaxSlope) return;
    if (std::fabs(slope) < kMinFirstSlope && !model_.drifting) return;
    const double p = static_cast<double>(block_start);
    // Re-anchoring at the block start before changing the slope keeps the modelled delay
    // continuous there; the fit's own intercept is not used.
    model_.offset = model_.delay_at(p);
    model_.drift = slope;
    model_.anchor = p;
    model_.drifting = true;
}

InterpolationTable make_interpolation_table() {
    InterpolationTable table{};
    for (std::size_t k = 0; k <= kInterpPhases; ++k) {
        const double phase = static_cast<double>(k) / static_cast<double>(kInterpPhases);
        for (std::size_t i = 0; i < kInterpTaps; ++i) {
            // The distance runs from -8 to 8, where the window falls to zero. Phase 0 puts its
            // unit weight on tap 7 and phase 64 on tap 8, the next sample.
            const double d = (static_cast<double>(i) - 7.0) - phase;
            const double window = 0.5 * std::cos(std::numbers::pi * d / 8.0) + 0.5;
            const double sinc = std::fabs(d) < 1e-9 ? 1.0 : std::sin(std::numbers::pi * d) / (std::numbers::pi * d);
            table[k * kInterpTaps + i] = static_cast<float>(window * sinc);
        }
    }
    return table;
}

}  // namespace velto::core::audio
