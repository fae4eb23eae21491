#pragma once
// The echo canceller's adaptive filter in the frequency domain: 8 partitions of 256 taps (2,048 in
// all) run by overlap-save over frames of two 256-sample blocks, and the ring of far spectra that
// the partitions pair with. Fixed-size storage, no allocation after construction, no locks; owned by
// one canceller.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/audio/fft.h"

namespace velto::core::audio {

constexpr std::size_t kEchoBlock = 256;
constexpr std::size_t kEchoFrame = 512;
constexpr std::size_t kEchoBins = 257;
constexpr std::size_t kEchoPartitions = 8;
constexpr std::size_t kEchoTaps = kEchoPartitions * kEchoBlock;

// One frame's half spectrum.
struct Spectrum {
    std::array<float, kEchoBins> re{};
    std::array<float, kEchoBins> im{};
};

// The far spectrum of the current frame and of the 7 frames before it. Partition q pairs with
// age(q): age 0 is the current frame, age q the frame q blocks older.
class FarSpectra {
public:
    Spectrum& current() { return slots_[(head_ + kEchoPartitions - 1) % kEchoPartitions]; }
    const Spectrum& age(std::size_t q) const { return slots_[(head_ + kEchoPartitions - 1 + q) % kEchoPartitions]; }
    // The kept spectra, j = 0 the newest (the frame one block before the current one).
    Spectrum& previous(std::size_t j) { return slots_[(head_ + j) % kEchoPartitions]; }
    // At the end of a complete block: the current spectrum becomes the newest kept one and the
    // oldest is dropped (its slot is the next block's current one).
    void rotate() { head_ = (head_ + kEchoPartitions - 1) % kEchoPartitions; }

private:
    std::array<Spectrum, kEchoPartitions> slots_{};
    std::size_t head_ = 0;
};

class PartitionedFilter {
public:
    void clear() { parts_ = {}; }
    bool is_zero() const;
    Spectrum& part(std::size_t q) { return parts_[q]; }
    const Spectrum& part(std::size_t q) const { return parts_[q]; }

    // Sum over the partitions of the filter times its far spectrum, to the time domain: 512 samples,
    // of which the last 256 are the echo estimate for the current block.
    void output(const FarSpectra& far, Fft& fft, Spectrum& work, std::span<float, kEchoFrame> frame) const;

    // The impulse response (2,048 taps) and back.
    void to_taps(Fft& fft, std::span<float, kEchoTaps> taps) const;
    void from_taps(Fft& fft, std::span<const float, kEchoTaps> taps);

    // Moves the impulse response `taps` earlier (negative: later); what moves out is lost.
    void shift(std::int64_t taps, Fft& fft);

private:
    std::array<Spectrum, kEchoPartitions> parts_{};
};

}  // namespace velto::core::audio
