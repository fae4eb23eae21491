#pragma once
// Removes the system sound's echo from the microphone signal of a meeting before the two are mixed.
// The canceller measures the delay between the streams by cross-correlation, follows slow drift
// between the two devices' clocks, lines the system sound up with the microphone and subtracts an
// echo estimate from an adaptive filter of 2,048 taps (128 ms). The filter that produces the output
// is only replaced by the one that adapts once that one has done better for a while, so the output
// stays the microphone signal as recorded until the estimate has proven itself, and a block the
// estimate would make louder is passed through unchanged.
//
// Signals are mono float samples at 16 kHz. The canceller holds no locks and is used by one caller at
// a time (the meeting writer, under its lock). Work per call is bounded by the samples passed in:
// six transforms of 512 points per 16 ms block and three of 32,768 points every half second.
// Nothing is allocated per block once the canceller is built; memory stays bounded.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace velto::core::audio {

class EchoCanceller {
public:
    EchoCanceller();
    ~EchoCanceller();
    EchoCanceller(EchoCanceller&&) noexcept;
    EchoCanceller& operator=(EchoCanceller&&) noexcept;

    // Consumes `count` samples of each stream and returns the echo-reduced microphone signal, sample
    // for sample. Missing near or far samples count as zeros (output is 0 where the near signal was
    // missing). Far samples beyond `count` are look-ahead for this call only: the caller passes them
    // again next time.
    std::vector<float> process(std::span<const float> near, std::span<const float> far, std::size_t count);
    // The same, writing out.size() samples into the caller's buffer.
    void process(std::span<const float> near, std::span<const float> far, std::span<float> out);

    // How many far samples the caller must hold back beyond the near samples it hands over.
    std::uint64_t far_lookahead() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace velto::core::audio
