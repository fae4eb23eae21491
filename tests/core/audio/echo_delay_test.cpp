/*
 * Pins down how an echo delay is found and followed, mostly through tables of hand-worked cases.
 * correlation_peak turns a correlation into a delay or nothing. DelayTracker takes delays one at a
 * time with their block start, re-aligns by whole samples when two in a row agree, and collects
 * points near its model to fit a drift. The drift tests build on aligned_tracker and feed_slope,
 * which move the block start p on by reference.
 */
#include "core/audio/echo_delay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace velto::core::audio {
namespace {

TEST(CorrelationPeak, FollowsItsTable) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::size_t, float>> values;  // lag, value; other lags 0
        bool ones = false;                                  // 11,937 lags around the peak set to 1
        std::optional<double> delay;
    };
    // Lag L stands for a delay of 8,000 - L, so lag 3,000 gives 5,000. Lags 0 to 12,000 are
    // searched, 12,001 in all, and (8² + 11,937) / 12,001 = 1 puts the value 8 exactly on the
    // limit. In the refined case the peak moves by 0.5 × (6 - 2) / -12 = -1/6, to lag 99.833. The
    // two end lags lack a neighbour inside the range, so they stay whole.
    const std::vector<Case> cases{
        {"nothing at all", {}, false, std::nullopt},
        // 8 at one lag and 1 at 11,937 others: the mean square is exactly 1.
        {"a peak of exactly 8 x RMS is accepted", {{3000, 8.0f}}, true, 5000.0},
        {"just below 8 x RMS is rejected", {{3000, 7.999f}}, true, std::nullopt},
        {"a negative peak counts by its size", {{3000, -8.0f}}, true, 5000.0},
        {"the first of equal peaks wins", {{200, 5.0f}, {9000, -5.0f}}, false, 7800.0},
        // a = 6, b = 2, d = -12: the peak moves 1/6 of a sample towards the larger neighbour.
        {"refined between samples", {{99, 6.0f}, {100, 10.0f}, {101, 2.0f}}, false, 8000.0 - (100.0 - 1.0 / 6.0)},
        {"lag 0 is not refined", {{0, 10.0f}, {1, 9.0f}}, false, 8000.0},
        {"lag 12,000 is not refined", {{12'000, 10.0f}, {11'999, 9.0f}}, false, -4000.0},
        {"lags past 12,000 are not searched", {{12'001, 100.0f}, {50, 1.0f}}, false, 7950.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> r(32768, 0.0f);
        // Ones below lag 11,938 except at the peak's lag 3,000 (so 11,937 of them when asked).
        if (c.ones)
            for (std::size_t lag = 0; lag < 11'938; ++lag)
                if (lag != 3000) r[lag] = 1.0f;
        for (auto [lag, v] : c.values) r[lag] = v;
        const auto got = correlation_peak(r);
        ASSERT_EQ(got.has_value(), c.delay.has_value());
        if (got) {
            EXPECT_NEAR(*got, *c.delay, 1e-9);
        }
    }
}

// Block starts of successive delay checks after the first estimate.
std::int64_t check(int i) { return 32'768 + 8'192 * static_cast<std::int64_t>(i); }
// The time the tracker gives a point taken at block start p, 12,192 samples earlier: check(0) is
// 32,768 and maps to 20,576.
double measured_at(std::int64_t p) { return static_cast<double>(p) - 12'192.0; }

TEST(DelayTracker, ReAlignsOnTwoAgreeingEstimates) {
    struct Case {
        const char* name;
        std::vector<double> delays;
        std::vector<std::optional<std::int64_t>> shifts;  // re-alignment after each estimate
        double offset;
        std::size_t points;
    };
    // The offset is kept 128 below the measured delay, and a shift is the newest estimate minus
    // 128 minus the current offset, rounded. So 1000 then 1008 gives 880, and 1496 on an offset of
    // 872 gives 496 and a new offset of 1368. Estimates up to 8 apart agree; once aligned, those
    // up to 32 off the model become points instead of shifts.
    const std::vector<Case> cases{
        {"the first estimate never re-aligns", {1000}, {std::nullopt}, 0.0, 0},
        {"two estimates 8 apart re-align", {1000, 1008}, {std::nullopt, 880}, 880.0, 0},
        {"two estimates 9 apart do not", {1000, 1009}, {std::nullopt, std::nullopt}, 0.0, 0},
        {"a third that agrees with the second does", {1000, 1009, 1012}, {std::nullopt, std::nullopt, 884}, 884.0, 0},
        {"the shift rounds halves away from zero", {-300.5, -300.5}, {std::nullopt, -429}, -429.0, 0},
        {"after alignment, 32 off only feeds the drift fit",
         {1000, 1000, 1032},
         {std::nullopt, 872, std::nullopt},
         872.0,
         1},
        {"33 off re-aligns when it agrees with the estimate before",
         {1000, 1000, 1032, 1033},
         {std::nullopt, 872, std::nullopt, 33},
         905.0,
         0},
        {"a far estimate alone leaves the model", {1000, 1000, 1500}, {std::nullopt, 872, std::nullopt}, 872.0, 0},
        {"a far estimate confirmed moves it",
         {1000, 1000, 1500, 1496},
         {std::nullopt, 872, std::nullopt, 496},
         1368.0,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DelayTracker tracker;
        for (std::size_t i = 0; i < c.delays.size(); ++i) {
            const auto r = tracker.accept(c.delays[i], check(static_cast<int>(i)));
            ASSERT_EQ(r.has_value(), c.shifts[i].has_value()) << "estimate " << i;
            if (r) {
                EXPECT_EQ(r->shift, *c.shifts[i]) << "estimate " << i;
            }
        }
        EXPECT_EQ(tracker.model().offset, c.offset);
        EXPECT_EQ(tracker.point_count(), c.points);
        EXPECT_FALSE(tracker.model().drifting);
    }
}

// Aligns at delay 1000, then feeds `n` estimates `spacing` samples apart that follow `slope`.
void feed_slope(DelayTracker& t, std::int64_t& p, double slope, int n, std::int64_t spacing) {
    // Adding 128 turns the model's delay back into a measured one, so the estimates start on the
    // current alignment and give no cause for a shift.
    const double base = t.model().delay_at(static_cast<double>(p)) + 128.0;
    const double t0 = measured_at(p);
    for (int i = 0; i < n; ++i) {
        p += spacing;
        ASSERT_FALSE(t.accept(base + slope * (measured_at(p) - t0), p));
    }
}

// Two equal estimates are needed, as the first never re-aligns. The tracker comes back with offset
// 872 and no points, and p at the second block start.
DelayTracker aligned_tracker(std::int64_t& p) {
    DelayTracker t;
    p = check(0);
    t.accept(1000, p);
    p = check(1);
    EXPECT_TRUE(t.accept(1000, p));
    return t;
}

TEST(DelayTracker, FitsDriftWithinItsLimits) {
    struct Case {
        const char* name;
        double slope;
        int points;
        std::int64_t spacing;
        bool drifting;
    };
    // Five points have four gaps: 4 × 7,999 = 31,996 falls short of 32,000 and 4 × 8,000 just
    // reaches it. The four-point case spans 36,000, so there the count alone rejects the fit.
    const std::vector<Case> cases{
        // Fitted slopes carry rounding, so the lower limit is tried just around it.
        {"2.01e-6 switches fractional alignment on", 2.01e-6, 5, 8192, true},
        {"so does -2.01e-6", -2.01e-6, 5, 8192, true},
        {"1.99e-6 does not", 1.99e-6, 5, 8192, false},
        {"3e-4 is the largest slope taken", 2.9e-4, 5, 8192, true},
        {"1e-6 is ignored while off", 1e-6, 5, 8192, false},
        {"4e-4 is always ignored", 4e-4, 5, 8192, false},
        {"four points are too few", 1e-4, 4, 12'000, false},
        {"five points must span 32,000 samples", 1e-4, 5, 7999, false},
        {"five points spanning exactly 32,000 do", 1e-4, 5, 8000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::int64_t p = 0;
        auto t = aligned_tracker(p);
        feed_slope(t, p, c.slope, c.points, c.spacing);
        EXPECT_EQ(t.model().drifting, c.drifting);
        if (c.drifting) {
            EXPECT_NEAR(t.model().drift, c.slope, 1e-9);
            // The anchor is the block start of the last estimate, not its earlier measured time.
            EXPECT_EQ(t.model().anchor, static_cast<double>(p));
        }
    }
}

TEST(DelayTracker, SmallSlopeIsTakenOnceDrifting) {
    std::int64_t p = 0;
    auto t = aligned_tracker(p);
    feed_slope(t, p, 2.01e-6, 5, 8192);
    ASSERT_TRUE(t.model().drifting);
    // A confirmed jump re-aligns, which empties the points but keeps fractional alignment.
    const double jump = t.model().delay_at(static_cast<double>(p)) + 128.0 + 200.0;
    p += 8192;
    EXPECT_FALSE(t.accept(jump, p));
    p += 8192;
    EXPECT_TRUE(t.accept(jump, p));
    EXPECT_EQ(t.point_count(), 0u);
    EXPECT_TRUE(t.model().drifting);
    // 1e-6 is below the limit for switching on but is taken now that drift is on. The tolerance of
    // 1e-10 keeps the old 2.01e-6 from passing.
    feed_slope(t, p, 1e-6, 5, 8192);
    EXPECT_NEAR(t.model().drift, 1e-6, 1e-10);
}

TEST(DelayTracker, KeepsTheNewestFortyPoints) {
    std::int64_t p = 0;
    auto t = aligned_tracker(p);
    // feed_slope advances p before its first estimate, so the first point's time comes from p +
    // 8192. The 41st point pushes that one out and leaves the second as the oldest.
    const double first = measured_at(p + 8192);
    feed_slope(t, p, 0.0, 41, 8192);
    ASSERT_EQ(t.point_count(), 40u);
    EXPECT_EQ(t.point(0).time, first + 8192.0);
    EXPECT_EQ(t.point(39).time, measured_at(p));
    EXPECT_FALSE(t.model().drifting);
}

TEST(InterpolationTable, WholePhasesPickOneSampleAndEveryPhaseKeepsLevel) {
    const auto table = make_interpolation_table();
    // Each phase from 0 to kInterpPhases inclusive has its own row of kInterpTaps weights. Phase 0
    // reads tap 7 alone and the last phase tap 8 alone, one whole sample further on.
    for (std::size_t i = 0; i < kInterpTaps; ++i) {
        EXPECT_NEAR(table[i], i == 7 ? 1.0f : 0.0f, 1e-7) << i;
        EXPECT_NEAR(table[kInterpPhases * kInterpTaps + i], i == 8 ? 1.0f : 0.0f, 1e-7) << i;
    }
    // A slow sine read between samples comes out where it should be.
    for (std::size_t k = 0; k <= kInterpPhases; ++k) {
        const double phase = static_cast<double>(k) / 64.0;
        double got = 0.0;
        // Tap 7 is time 0 here, so row k should read the sine at k / 64: for k = 32 that is
        // sin(0.1).
        for (std::size_t i = 0; i < kInterpTaps; ++i)
            got += table[k * kInterpTaps + i] * std::sin(0.2 * (static_cast<double>(i) - 7.0));
        EXPECT_NEAR(got, std::sin(0.2 * phase), 2e-3) << "phase " << k;
    }
}

}  // namespace
}  // namespace velto::core::audio
