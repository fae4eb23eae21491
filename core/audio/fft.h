#pragma once
// Fast Fourier transforms of power-of-two sizes for the echo canceller. Spectra are kept as two
// arrays (real parts, imaginary parts) so that the loops over bins stay plain and vectorise.
// Conventions: the forward transform is X[k] = sum x[m] e^(-2 pi i k m / n), unscaled; the inverse
// uses the conjugate twiddles and is unscaled too; the real inverse scales by 1/n. A plan holds its
// tables and scratch, so transforms never allocate; a plan is used by one thread at a time.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace velto::core::audio {

class Fft {
public:
    enum class Direction { Forward, Inverse };

    // A size that is not a power of two (at least 2) is a programming error and panics.
    explicit Fft(std::size_t n);

    std::size_t size() const { return n_; }
    std::size_t bins() const { return n_ / 2 + 1; }

    // In-place transform of n complex values.
    void transform(std::span<float> re, std::span<float> im, Direction direction);

    // Bins 0 ... n/2 of the forward transform of n real samples.
    void forward_real(std::span<const float> in, std::span<float> re, std::span<float> im);

    // The real signal whose spectrum is the given half (n/2 + 1 bins) completed by Hermitian symmetry,
    // scaled by 1/n. Only the real parts of bins 0 and n/2 count.
    void inverse_real(std::span<const float> re, std::span<const float> im, std::span<float> out);

private:
    // Forward transform of the first `count` values of the scratch arrays (count is n or n/2).
    void forward_in_place(float* re, float* im, std::size_t count) const;

    std::size_t n_;
    std::vector<std::uint32_t> reverse_;  // bit reversal over n entries; >> 1 gives it over n/2
    // Twiddles e^(-2 pi i j / (2h)) for stage half-width h at index h + j (j < h), h = 1, 2, ..., n/2.
    std::vector<float> twiddle_re_;
    std::vector<float> twiddle_im_;
    std::vector<float> scratch_re_;
    std::vector<float> scratch_im_;
};

}  // namespace velto::core::audio
