#include "core/audio/fft.h"

#include <fmt/format.h>

#include <bit>
#include <cmath>
#include <numbers>
#include <utility>

#include "core/base/panic.h"

namespace velto::core::audio {

Fft::Fft(std::size_t n) : n_(n) {
    if (n < 2 || !std::has_single_bit(n) || n > (std::size_t{1} << 30)) base::panic_with(fmt::format("FFT size {}", n));
    const int bits = std::countr_zero(n);
    reverse_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t r = 0;
        for (int b = 0; b < bits; ++b)
            if (i & (std::size_t{1} << b)) r |= std::uint32_t{1} << (bits - 1 - b);
        reverse_[i] = r;
    }
    twiddle_re_.assign(n, 0.0f);
    twiddle_im_.assign(n, 0.0f);
    for (std::size_t h = 1; h < n; h <<= 1)
        for (std::size_t j = 0; j < h; ++j) {
            const double angle = -std::numbers::pi * static_cast<double>(j) / static_cast<double>(h);
            twiddle_re_[h + j] = static_cast<float>(std::cos(angle));
            twiddle_im_[h + j] = static_cast<float>(std::sin(angle));
        }
    scratch_re_.assign(n, 0.0f);
    scratch_im_.assign(n, 0.0f);
}

void Fft::forward_in_place(float* re, float* im, std::size_t count) const {
    const int shift = count == n_ ? 0 : 1;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t j = reverse_[i] >> shift;
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }
    // Stages of width 2 and 4 have trivial twiddles (1 and -i).
    if (count >= 2)
        for (std::size_t i = 0; i < count; i += 2) {
            const float ar = re[i], ai = im[i], br = re[i + 1], bi = im[i + 1];
            re[i] = ar + br;
            im[i] = ai + bi;
            re[i + 1] = ar - br;
            im[i + 1] = ai - bi;
        }
    if (count >= 4)
        for (std::size_t b = 0; b < count; b += 4) {
            const float x0r = re[b], x0i = im[b], x1r = re[b + 1], x1i = im[b + 1];
            const float x2r = re[b + 2], x2i = im[b + 2], x3r = re[b + 3], x3i = im[b + 3];
            re[b] = x0r + x2r;
            im[b] = x0i + x2i;
            re[b + 2] = x0r - x2r;
            im[b + 2] = x0i - x2i;
            // x3 * (-i)
            const float tr = x3i, ti = -x3r;
            re[b + 1] = x1r + tr;
            im[b + 1] = x1i + ti;
            re[b + 3] = x1r - tr;
            im[b + 3] = x1i - ti;
        }
    for (std::size_t h = 4; h < count; h <<= 1) {
        const float* __restrict wr = twiddle_re_.data() + h;
        const float* __restrict wi = twiddle_im_.data() + h;
        for (std::size_t b = 0; b < count; b += 2 * h) {
            float* __restrict ar = re + b;
            float* __restrict ai = im + b;
            float* __restrict br = re + b + h;
            float* __restrict bi = im + b + h;
            for (std::size_t j = 0; j < h; ++j) {
                const float tr = br[j] * wr[j] - bi[j] * wi[j];
                const float ti = br[j] * wi[j] + bi[j] * wr[j];
                br[j] = ar[j] - tr;
                bi[j] = ai[j] - ti;
                ar[j] += tr;
                ai[j] += ti;
            }
        }
    }
}

void Fft::transform(std::span<float> re, std::span<float> im, Direction direction) {
    if (re.size() != n_ || im.size() != n_) base::panic("Fft::transform: wrong input size");
    // The inverse is the forward transform with real and imaginary parts swapped on both sides.
    if (direction == Direction::Forward)
        forward_in_place(re.data(), im.data(), n_);
    else
        forward_in_place(im.data(), re.data(), n_);
}

void Fft::forward_real(std::span<const float> in, std::span<float> re, std::span<float> im) {
    if (in.size() != n_ || re.size() != bins() || im.size() != bins())
        base::panic("Fft::forward_real: wrong input size");
    // The n real samples as n/2 complex ones (even samples real, odd ones imaginary), transformed,
    // then split into the spectra of the even and odd samples and joined.
    const std::size_t h = n_ / 2;
    float* __restrict zr = scratch_re_.data();
    float* __restrict zi = scratch_im_.data();
    const float* __restrict x = in.data();
    for (std::size_t m = 0; m < h; ++m) {
        zr[m] = x[2 * m];
        zi[m] = x[2 * m + 1];
    }
    forward_in_place(zr, zi, h);
    float* __restrict xr = re.data();
    float* __restrict xi = im.data();
    const float* __restrict wr = twiddle_re_.data() + h;
    const float* __restrict wi = twiddle_im_.data() + h;
    xr[0] = zr[0] + zi[0];
    xi[0] = 0.0f;
    xr[h] = zr[0] - zi[0];
    xi[h] = 0.0f;
    for (std::size_t k = 1; k < h; ++k) {
        const float ar = zr[k], ai = zi[k];
        const float br = zr[h - k], bi = -zi[h - k];
        const float er = 0.5f * (ar + br), ei = 0.5f * (ai + bi);
        const float or_ = 0.5f * (ai - bi), oi = -0.5f * (ar - br);
        xr[k] = er + wr[k] * or_ - wi[k] * oi;
        xi[k] = ei + wr[k] * oi + wi[k] * or_;
    }
}

void Fft::inverse_real(std::span<const float> re, std::span<const float> im, std::span<float> out) {
    if (out.size() != n_ || re.size() != bins() || im.size() != bins())
        base::panic("Fft::inverse_real: wrong input size");
    const std::size_t h = n_ / 2;
    float* __restrict zr = scratch_re_.data();
    float* __restrict zi = scratch_im_.data();
    const float* __restrict xr = re.data();
    const float* __restrict xi = im.data();
    const float* __restrict wr = twiddle_re_.data() + h;
    const float* __restrict wi = twiddle_im_.data() + h;
    zr[0] = xr[0] + xr[h];
    zi[0] = xr[0] - xr[h];
    for (std::size_t k = 1; k < h; ++k) {
        // a = X[k], b = conj(X[h - k]); even part a + b, odd part (a - b) * conj(W^k).
        const float ar = xr[k], ai = xi[k];
        const float br = xr[h - k], bi = -xi[h - k];
        const float dr = ar - br, di = ai - bi;
        const float or_ = dr * wr[k] + di * wi[k];
        const float oi = di * wr[k] - dr * wi[k];
        zr[k] = ar + br - oi;
        zi[k] = ai + bi + or_;
    }
    forward_in_place(zi, zr, h);
    const float scale = 1.0f / static_cast<float>(n_);
    float* __restrict y = out.data();
    for (std::size_t m = 0; m < h; ++m) {
        y[2 * m] = zr[m] * scale;
        y[2 * m + 1] = zi[m] * scale;
    }
}

}  // namespace velto::core::audio
