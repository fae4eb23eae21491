#pragma once
// Fast Fourier transforms of power-of-two sizes for the echo canceller, done by KISS FFT (its real
// transforms for real signals). Spectra are kept as two arrays (real parts, imaginary parts) so that
// the canceller's loops over bins stay plain and vectorise.
// Conventions: the forward transform is X[k] = sum x[m] e^(-2 pi i k m / n), unscaled; the inverse
// uses the conjugate twiddles and is unscaled too; the real inverse scales by 1/n. A plan holds its
// tables and scratch, so transforms never allocate; a plan is used by one thread at a time.
#include <cstddef>
#include <memory>
#include <span>
#include <vector>

struct kiss_fft_state;
struct kiss_fftr_state;

namespace velto::core::audio {

class Fft {
public:
    enum class Direction { Forward, Inverse };

    // A size that is not a power of two (at least 2) is a programming error and panics.
    explicit Fft(std::size_t n);
    ~Fft();
    Fft(Fft&&) noexcept;
    Fft& operator=(Fft&&) noexcept;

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
    struct Free {
        void operator()(void* plan) const;
    };

    std::size_t n_;
    std::unique_ptr<kiss_fft_state, Free> forward_;
    std::unique_ptr<kiss_fft_state, Free> inverse_;
    std::unique_ptr<kiss_fftr_state, Free> forward_real_;
    std::unique_ptr<kiss_fftr_state, Free> inverse_real_;
    // Interleaved complex values (real, imaginary) as the library takes them: n in, n out.
    std::vector<float> scratch_in_;
    std::vector<float> scratch_out_;
};

}  // namespace velto::core::audio
