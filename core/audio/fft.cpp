/*
 * Wraps KISS FFT plans behind split real and imaginary arrays. The constructor builds four plans
 * and two scratch buffers, and each transform interleaves its input or splits its output through
 * that scratch. Calls on one object therefore overwrite each other's scratch, even though results
 * end up in the caller's spans.
 */
#include "core/audio/fft.h"

#include <kiss_fft.h>
#include <kiss_fftr.h>

#include <fmt/format.h>

#include <bit>
#include <cstdlib>

#include "core/base/panic.h"

namespace velto::core::audio {
namespace {

// Views interleaved float pairs as the library's complex type, which relies on the size check
// below.
kiss_fft_cpx* as_complex(std::vector<float>& v) { return reinterpret_cast<kiss_fft_cpx*>(v.data()); }

}  // namespace

static_assert(sizeof(kiss_fft_cpx) == 2 * sizeof(float), "KISS FFT must be built for float");

// One deleter fits both plan types, since the library allocates each plan as a single block.
void Fft::Free::operator()(void* plan) const { kiss_fft_free(plan); }

Fft::Fft(std::size_t n) : n_(n) {
    // The upper bound keeps the size within int, which the library takes. The test for less than 2
    // is needed because 1 is itself a power of two.
    if (n < 2 || !std::has_single_bit(n) || n > (std::size_t{1} << 30)) base::panic_with(fmt::format("FFT size {}", n));
    const int size = static_cast<int>(n);
    // The second argument selects the inverse when it is 1; the null pointers make the library
    // allocate the plan itself.
    forward_.reset(kiss_fft_alloc(size, 0, nullptr, nullptr));
    inverse_.reset(kiss_fft_alloc(size, 1, nullptr, nullptr));
    forward_real_.reset(kiss_fftr_alloc(size, 0, nullptr, nullptr));
    inverse_real_.reset(kiss_fftr_alloc(size, 1, nullptr, nullptr));
    if (!forward_ || !inverse_ || !forward_real_ || !inverse_real_)
        base::panic_with(fmt::format("FFT size {}: no memory for the plans", n));
    scratch_in_.assign(2 * n, 0.0f);
    scratch_out_.assign(2 * n, 0.0f);
}

Fft::~Fft() = default;
Fft::Fft(Fft&&) noexcept = default;
Fft& Fft::operator=(Fft&&) noexcept = default;

// Neither direction scales, so forward followed by inverse returns the input times n, 512 times
// for n = 512.
void Fft::transform(std::span<float> re, std::span<float> im, Direction direction) {
    if (re.size() != n_ || im.size() != n_) base::panic("Fft::transform: wrong input size");
    float* __restrict in = scratch_in_.data();
    for (std::size_t k = 0; k < n_; ++k) {
        in[2 * k] = re[k];
        in[2 * k + 1] = im[k];
    }
    // Input and output must be separate buffers: KISS FFT allocates a temporary one when they are
    // the same.
    kiss_fft(direction == Direction::Forward ? forward_.get() : inverse_.get(), as_complex(scratch_in_),
             as_complex(scratch_out_));
    const float* __restrict out = scratch_out_.data();
    for (std::size_t k = 0; k < n_; ++k) {
        re[k] = out[2 * k];
        im[k] = out[2 * k + 1];
    }
}

void Fft::forward_real(std::span<const float> in, std::span<float> re, std::span<float> im) {
    if (in.size() != n_ || re.size() != bins() || im.size() != bins())
        base::panic("Fft::forward_real: wrong input size");
    // Writes n/2 + 1 complex values, n + 2 floats, which fit the 2n floats of scratch from n = 2
    // upwards.
    kiss_fftr(forward_real_.get(), in.data(), as_complex(scratch_out_));
    const float* __restrict out = scratch_out_.data();
    float* __restrict xr = re.data();
    float* __restrict xi = im.data();
    for (std::size_t k = 0; k < bins(); ++k) {
        xr[k] = out[2 * k];
        xi[k] = out[2 * k + 1];
    }
}

void Fft::inverse_real(std::span<const float> re, std::span<const float> im, std::span<float> out) {
    if (out.size() != n_ || re.size() != bins() || im.size() != bins())
        base::panic("Fft::inverse_real: wrong input size");
    // The transform is linear: the spectrum is scaled on its way in, not the signal on its way out.
    const float scale = 1.0f / static_cast<float>(n_);
    // Working on a copy leaves the caller's spectrum untouched. For n = 512, a constant signal of
    // 1 has 512 in bin 0, is scaled to 1 here and comes back as ones.
    float* __restrict in = scratch_in_.data();
    const float* __restrict xr = re.data();
    const float* __restrict xi = im.data();
    for (std::size_t k = 0; k < bins(); ++k) {
        in[2 * k] = xr[k] * scale;
        in[2 * k + 1] = xi[k] * scale;
    }
    // Bins 0 and n/2 of a real signal are real: the library reads only their real parts.
    kiss_fftri(inverse_real_.get(), as_complex(scratch_in_), out.data());
}

}  // namespace velto::core::audio
