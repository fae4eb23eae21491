/*
 * Applies the partitioned echo filter to the far spectra and converts it between spectra and taps.
 * Output multiplies and sums per bin, then needs a single inverse transform for all partitions.
 * Shifting goes through the time domain: to_taps, a move with zero fill, from_taps.
 */
#include "core/audio/echo_filter.h"

#include <algorithm>

namespace velto::core::audio {

// Exact test: negative zero counts as zero, a NaN bin does not.
bool PartitionedFilter::is_zero() const {
    for (const auto& p : parts_)
        for (std::size_t k = 0; k < kEchoBins; ++k)
            if (p.re[k] != 0.0f || p.im[k] != 0.0f) return false;
    return true;
}

// The work spectrum is overwritten, so its old contents don't matter. The first 256 samples of the
// frame carry circular wrap-around and are no estimate.
void PartitionedFilter::output(const FarSpectra& far, Fft& fft, Spectrum& work,
                               std::span<float, kEchoFrame> frame) const {
    float* __restrict yr = work.re.data();
    float* __restrict yi = work.im.data();
    std::fill_n(yr, kEchoBins, 0.0f);
    std::fill_n(yi, kEchoBins, 0.0f);
    for (std::size_t q = 0; q < kEchoPartitions; ++q) {
        const float* __restrict wr = parts_[q].re.data();
        const float* __restrict wi = parts_[q].im.data();
        const float* __restrict xr = far.age(q).re.data();
        const float* __restrict xi = far.age(q).im.data();
        for (std::size_t k = 0; k < kEchoBins; ++k) {
            yr[k] += wr[k] * xr[k] - wi[k] * xi[k];
            yi[k] += wr[k] * xi[k] + wi[k] * xr[k];
        }
    }
    fft.inverse_real(work.re, work.im, frame);
}

void PartitionedFilter::to_taps(Fft& fft, std::span<float, kEchoTaps> taps) const {
    std::array<float, kEchoFrame> frame;
    for (std::size_t q = 0; q < kEchoPartitions; ++q) {
        fft.inverse_real(parts_[q].re, parts_[q].im, frame);
        // Only the first half of each 512-sample frame holds this partition's taps; anything in
        // the second half is discarded.
        std::copy_n(frame.begin(), kEchoBlock, taps.begin() + static_cast<std::ptrdiff_t>(q * kEchoBlock));
    }
}

void PartitionedFilter::from_taps(Fft& fft, std::span<const float, kEchoTaps> taps) {
    // The second half stays zero throughout the loop. That padding is what keeps the last 256
    // output samples free of wrap-around.
    std::array<float, kEchoFrame> frame{};
    for (std::size_t q = 0; q < kEchoPartitions; ++q) {
        std::copy_n(taps.begin() + static_cast<std::ptrdiff_t>(q * kEchoBlock), kEchoBlock, frame.begin());
        fft.forward_real(frame, parts_[q].re, parts_[q].im);
    }
}

void PartitionedFilter::shift(std::int64_t taps, Fft& fft) {
    std::array<float, kEchoTaps> h;
    std::array<float, kEchoTaps> moved{};
    to_taps(fft, h);
    const auto n = static_cast<std::int64_t>(kEchoTaps);
    // A shift of 2,048 or more either way leaves all taps zero. Checking first also keeps -taps
    // from overflowing at the lowest 64-bit value.
    if (taps > -n && taps < n) {
        // moved[m] = h[m + taps] where that lies inside the response.
        const std::int64_t from = std::max<std::int64_t>(0, -taps);
        // With taps = 3, m runs from 0 to 2,044 and the last three taps become zero; with -3, m
        // starts at 3 and the first three do.
        const std::int64_t to = std::min<std::int64_t>(n, n - taps);
        for (std::int64_t m = from; m < to; ++m)
            moved[static_cast<std::size_t>(m)] = h[static_cast<std::size_t>(m + taps)];
    }
    from_taps(fft, moved);
}

}  // namespace velto::core::audio
