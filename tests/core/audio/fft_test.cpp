/*
 * Checks Fft against a direct double-precision Fourier sum, then against itself. The complex
 * transform is compared with the sum in both directions, the real forward transform with the
 * complex one, and the real inverse must lead back to the input. Input is noise from fixed seeds,
 * so a failing size fails again on the next run.
 */
#include "core/audio/fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>

#include "core/base/panic.h"

namespace velto::core::audio {
namespace {

// Adds up the definition term by term. The roots of unity repeat every n steps, so k * m is
// reduced modulo n first, which keeps the angle under one turn and precise: with n = 8, k = 3 and
// m = 5, 15 becomes 7, an angle of 7/8 of a turn.
std::vector<std::complex<double>> naive_dft(const std::vector<std::complex<double>>& x, double sign) {
    const std::size_t n = x.size();
    std::vector<std::complex<double>> out(n);
    for (std::size_t k = 0; k < n; ++k)
        for (std::size_t m = 0; m < n; ++m)
            out[k] += x[m] * std::polar(1.0, sign * 2.0 * std::numbers::pi * static_cast<double>(k * m % n) /
                                                 static_cast<double>(n));
    return out;
}

std::vector<float> noise(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (auto& x : v) x = d(rng);
    return v;
}

TEST(Fft, ComplexTransformsAreUnscaledWithTheStatedSigns) {
    for (std::size_t n : {2u, 4u, 8u, 64u, 512u}) {
        SCOPED_TRACE(n);
        Fft fft(n);
        auto re = noise(n, 1), im = noise(n, 2);
        std::vector<std::complex<double>> x(n);
        for (std::size_t i = 0; i < n; ++i) x[i] = {re[i], im[i]};
        for (auto dir : {Fft::Direction::Forward, Fft::Direction::Inverse}) {
            // The transform overwrites its arguments, so each direction needs fresh copies of the
            // input.
            auto r = re, i = im;
            fft.transform(r, i, dir);
            const auto want = naive_dft(x, dir == Fft::Direction::Forward ? -1.0 : 1.0);
            for (std::size_t k = 0; k < n; ++k) {
                ASSERT_NEAR(r[k], want[k].real(), 1e-4 * static_cast<double>(n)) << k;
                ASSERT_NEAR(i[k], want[k].imag(), 1e-4 * static_cast<double>(n)) << k;
            }
        }
    }
}

TEST(Fft, RealTransformsMatchTheComplexOneAndGoBack) {
    for (std::size_t n : {2u, 16u, 512u, 32768u}) {
        SCOPED_TRACE(n);
        Fft fft(n);
        const auto x = noise(n, 3);
        std::vector<float> re(fft.bins()), im(fft.bins());
        fft.forward_real(x, re, im);
        std::vector<float> cr(x), ci(n, 0.0f);
        fft.transform(cr, ci, Fft::Direction::Forward);
        // Rounding error grows with the size, and so does the allowance: about 2.4e-5 for n = 2
        // and 0.027 for n = 32768.
        const double tol = 1e-5 * std::sqrt(static_cast<double>(n)) * std::log2(static_cast<double>(n)) + 1e-5;
        for (std::size_t k = 0; k < fft.bins(); ++k) {
            ASSERT_NEAR(re[k], cr[k], tol) << k;
            ASSERT_NEAR(im[k], ci[k], tol) << k;
        }
        std::vector<float> back(n);
        // No division by n follows, so inverse_real has to apply the 1/n factor itself, unlike
        // transform.
        fft.inverse_real(re, im, back);
        for (std::size_t i = 0; i < n; ++i) ASSERT_NEAR(back[i], x[i], 1e-5) << i;
    }
}

TEST(Fft, RealInverseCompletesTheSpectrumByHermitianSymmetry) {
    // Imaginary parts of bins 0 and n/2 cannot belong to a real signal and do not count.
    const std::size_t n = 8;
    Fft fft(n);
    auto re = noise(n / 2 + 1, 4), im = noise(n / 2 + 1, 5);
    std::vector<std::complex<double>> full(n);
    for (std::size_t k = 0; k <= n / 2; ++k) full[k] = {re[k], im[k]};
    for (std::size_t k = 1; k < n / 2; ++k) full[n - k] = std::conj(full[k]);
    // Bins 0 and 4 keep their random imaginary parts here. Their roots are 1 and ±1, so those
    // parts reach only the imaginary side of the sum, and taking real() below drops them.
    const auto want = naive_dft(full, 1.0);
    std::vector<float> out(n);
    fft.inverse_real(re, im, out);
    for (std::size_t i = 0; i < n; ++i) EXPECT_NEAR(out[i], want[i].real() / static_cast<double>(n), 1e-6) << i;
}

TEST(Fft, SizeThatIsNotAPowerOfTwoIsAProgrammingError) {
    for (std::size_t n : {0u, 1u, 100u, 513u}) {
        try {
            Fft fft(n);
            ADD_FAILURE() << "no panic for " << n;
        } catch (const base::Panic& p) {
            EXPECT_EQ(std::string(p.what()), "FFT size " + std::to_string(n));
        }
    }
}

}  // namespace
}  // namespace velto::core::audio
