#include "core/audio/echo.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "core/audio/echo_delay.h"
#include "core/audio/echo_filter.h"
#include "core/audio/fft.h"

namespace velto::core::audio {
namespace {

constexpr std::int64_t kBlock = static_cast<std::int64_t>(kEchoBlock);
constexpr std::size_t kDelayFft = 32'768;
constexpr std::size_t kDelayBins = kDelayFft / 2 + 1;
constexpr std::int64_t kNearWindow = 16'384;
constexpr std::int64_t kNearBack = 20'384;  // the near window runs from here to kNearGap before the block
constexpr std::int64_t kNearGap = 4'000;
constexpr std::int64_t kFarWindow = 28'384;
constexpr std::size_t kBandLow = 409;
constexpr std::size_t kBandHigh = 10'240;
constexpr std::int64_t kCheckInterval = 8'000;
// Once this many estimates in a row have agreed with the delay model (5 s of checks, time enough for
// the drift fit to have begun), the delay is checked four times less often: each check's three long
// transforms are half the canceller's work, and a stable delay needs no more. An estimate the model
// does not take brings the short interval back at once.
constexpr std::size_t kStablePoints = 10;
constexpr std::int64_t kStableCheckInterval = 4 * kCheckInterval;
constexpr std::int64_t kHistoryKept = 29'408;
// Room reserved for one call's input beyond the kept history (2 s drains plus a block).
constexpr std::size_t kHistoryReserve = 2 * kHistoryKept + 32'768 + kEchoBlock;

constexpr float kQuietFrameEnergy = 2.56e-5f;  // mean square 1e-7 over a block
constexpr std::uint64_t kQuietHangover = 7;
constexpr float kNearFloor = 1e-7f;
constexpr float kFarFloor = 1e-6f;
constexpr float kPowerKeep = 0.9f;
constexpr float kPowerNew = 1.0f - kPowerKeep;
constexpr float kEnergyKeep = 0.85f;
constexpr float kEnergyNew = 1.0f - kEnergyKeep;
constexpr float kStep = 0.5f;
constexpr float kRegularisation = 5.12e-5f;
constexpr std::uint32_t kPromotionBlocks = 30;
constexpr double kFractionalMargin = 40.0;

float energy(const float* __restrict x, std::size_t n) {
    float sum = 0.0f;
    for (std::size_t i = 0; i < n; ++i) sum += x[i] * x[i];
    return sum;
}

// Samples received so far on one stream, trimmed from the front. `start` is the absolute index of
// the first element; both streams grow by the same count per call, so their indices name the same
// instant.
struct SampleHistory {
    std::vector<float> samples;
    std::int64_t start = 0;

    SampleHistory() { samples.reserve(kHistoryReserve); }
    std::int64_t end() const { return start + static_cast<std::int64_t>(samples.size()); }
    bool holds(std::int64_t from, std::int64_t to) const { return from >= start && to <= end(); }
    const float* at(std::int64_t t) const { return samples.data() + (t - start); }

    void append(std::span<const float> in, std::size_t count) {
        const std::size_t given = std::min(in.size(), count);
        samples.insert(samples.end(), in.begin(), in.begin() + static_cast<std::ptrdiff_t>(given));
        samples.resize(samples.size() + (count - given), 0.0f);
    }

    // Keeps at least kHistoryKept samples before `position` and never more than twice that.
    void trim(std::int64_t position) {
        const std::int64_t d = position - kHistoryKept - start;
        if (d <= kHistoryKept) return;
        const auto drop =
            static_cast<std::size_t>(std::min<std::int64_t>(d, static_cast<std::int64_t>(samples.size())));
        samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(drop));
        start += static_cast<std::int64_t>(drop);
    }
};

}  // namespace

struct EchoCanceller::State {
    Fft fft_block{kEchoFrame};
    Fft fft_delay{kDelayFft};
    SampleHistory near_history;
    SampleHistory far_history;
    InterpolationTable interp_table = make_interpolation_table();
    FarSpectra far_spectra;
    std::array<float, kEchoBins> far_power{};
    PartitionedFilter fg_filter;
    PartitionedFilter bg_filter;
    DelayTracker delay;
    std::int64_t position = 0;
    std::uint64_t emitted = 0;
    std::uint64_t quiet_blocks = 8;
    std::int64_t next_delay_check = kCheckInterval;
    float near_energy = 0.0f;
    float fg_energy = 0.0f;
    float bg_energy = 0.0f;
    std::uint32_t adapted_blocks = 0;
    std::size_t constrain_turn = 0;  // the partition whose update is made causal in the next block
    bool fg_off = true;

    // Work buffers: they carry nothing from one block to the next.
    std::array<float, kEchoFrame> far_frame{};
    std::array<float, kEchoFrame> frame{};
    std::array<float, kEchoBlock> near_block{};
    std::array<float, kEchoBlock> candidate{};
    std::array<float, kEchoBins> step{};
    Spectrum spectrum_work;
    Spectrum error_spectrum;
    std::vector<float> delay_frame = std::vector<float>(kDelayFft);
    std::vector<float> near_re = std::vector<float>(kDelayBins), near_im = std::vector<float>(kDelayBins);
    std::vector<float> far_re = std::vector<float>(kDelayBins), far_im = std::vector<float>(kDelayBins);

    // A block handed over in parts runs once per call until it is complete. A later run whose far
    // frame is bit for bit the one before finds its spectrum still in place and the foreground
    // estimate below: the foreground filter and the kept spectra change only when a block completes
    // or in a delay check, which runs only in a block's first run.
    std::int64_t frame_position = -1;  // the block whose far frame `frame_seen` holds
    std::array<float, kEchoFrame> frame_seen{};
    bool fg_estimated = false;
    std::array<float, kEchoBlock> fg_estimate{};

    // The call's far look-ahead and where its output goes.
    std::span<const float> lookahead;
    float* out = nullptr;

    // Copies far samples [from, from + n) into dst: from the history, then the look-ahead, else zeros.
    void copy_far(std::int64_t from, std::size_t n, float* dst) const {
        const std::int64_t to = from + static_cast<std::int64_t>(n);
        const std::int64_t hs = far_history.start, he = far_history.end();
        const std::int64_t le = he + static_cast<std::int64_t>(lookahead.size());
        for (std::int64_t t = from; t < to;) {
            std::int64_t seg_end;
            const float* src = nullptr;
            if (t < hs) {
                seg_end = std::min(to, hs);
            } else if (t < he) {
                seg_end = std::min(to, he);
                src = far_history.at(t);
            } else if (t < le) {
                seg_end = std::min(to, le);
                src = lookahead.data() + (t - he);
            } else {
                seg_end = to;
            }
            const auto len = static_cast<std::size_t>(seg_end - t);
            if (src)
                std::memcpy(dst, src, len * sizeof(float));
            else
                std::fill_n(dst, len, 0.0f);
            dst += len;
            t = seg_end;
        }
    }

    // The far signal lined up with the microphone for absolute times start ... start + n - 1.
    void fill_aligned_far(float* dst, std::size_t n, std::int64_t start) const {
        const DelayModel& model = delay.model();
        if (!model.drifting) {
            copy_far(start - static_cast<std::int64_t>(std::trunc(model.offset)), n, dst);
            return;
        }
        std::array<float, kInterpTaps> gathered;
        for (std::size_t i = 0; i < n; ++i) {
            const double t = static_cast<double>(start + static_cast<std::int64_t>(i));
            const double e = t - model.delay_at(t);
            const double f = std::floor(e);
            const double q = (e - f) * static_cast<double>(kInterpPhases);
            const std::size_t k = std::min(static_cast<std::size_t>(q), kInterpPhases - 1);
            const float mu = static_cast<float>(q - static_cast<double>(k));
            const auto first = static_cast<std::int64_t>(f) - 7;
            const float* s;
            if (far_history.holds(first, first + static_cast<std::int64_t>(kInterpTaps))) {
                s = far_history.at(first);
            } else {
                copy_far(first, kInterpTaps, gathered.data());
                s = gathered.data();
            }
            const float* t0 = interp_table.data() + k * kInterpTaps;
            const float* t1 = t0 + kInterpTaps;
            float sum = 0.0f;
            for (std::size_t j = 0; j < kInterpTaps; ++j) sum += (t0[j] + mu * (t1[j] - t0[j])) * s[j];
            dst[i] = sum;
        }
    }

    void delay_check(std::int64_t p) {
        next_delay_check = p + kCheckInterval;
        const std::int64_t near_from = p - kNearBack, far_from = p - kFarWindow;
        if (!near_history.holds(near_from, p - kNearGap) || !far_history.holds(far_from, p)) return;
        const float* nw = near_history.at(near_from);
        const float* fw = far_history.at(far_from);
        if (energy(nw, kNearWindow) / static_cast<float>(kNearWindow) < kNearFloor) return;
        if (energy(fw, kFarWindow) / static_cast<float>(kFarWindow) < kFarFloor) return;

        std::fill(delay_frame.begin(), delay_frame.end(), 0.0f);
        std::copy_n(nw, kNearWindow, delay_frame.begin());
        fft_delay.forward_real(delay_frame, near_re, near_im);
        std::copy_n(fw, kFarWindow, delay_frame.begin());
        fft_delay.forward_real(delay_frame, far_re, far_im);
        // Phase transform over the speech band: C = F conj(N) / |F conj(N)|, kept in far_re/far_im.
        for (std::size_t k = 0; k < kDelayBins; ++k) {
            float cr = 0.0f, ci = 0.0f;
            if (k >= kBandLow && k <= kBandHigh) {
                const float xr = far_re[k] * near_re[k] + far_im[k] * near_im[k];
                const float xi = far_im[k] * near_re[k] - far_re[k] * near_im[k];
                // The products stay far from overflow: a plain root, not hypot's guarded one.
                const float mag2 = xr * xr + xi * xi;
                if (mag2 != 0.0f) {
                    const float inv = 1.0f / std::sqrt(mag2);
                    cr = xr * inv;
                    ci = xi * inv;
                }
            }
            far_re[k] = cr;
            far_im[k] = ci;
        }
        fft_delay.inverse_real(far_re, far_im, delay_frame);
        const auto estimate = correlation_peak(std::span<const float>(delay_frame).first(kLagCount));
        if (!estimate) return;
        const std::size_t points = delay.point_count();
        const double newest = points ? delay.point(points - 1).time : -1.0;
        const auto realign = delay.accept(*estimate, p);
        if (!realign) {
            const std::size_t now = delay.point_count();
            const bool taken = now > 0 && delay.point(now - 1).time != newest;
            if (taken && now >= kStablePoints) next_delay_check = p + kStableCheckInterval;
            return;
        }
        frame_position = -1;
        if (!fg_off) fg_filter.shift(realign->shift, fft_block);
        bg_filter.shift(realign->shift, fft_block);
        for (std::size_t j = 0; j + 1 < kEchoPartitions; ++j) {
            fill_aligned_far(frame.data(), kEchoFrame, p - static_cast<std::int64_t>(kEchoFrame + kEchoBlock * j));
            Spectrum& s = far_spectra.previous(j);
            fft_block.forward_real(frame, s.re, s.im);
        }
    }

    void adapt(const std::array<float, kEchoBlock>& c, float near_e, float candidate_e) {
        const bool first = adapted_blocks == 0;
        const Spectrum& x0 = far_spectra.age(0);
        float* __restrict power = far_power.data();
        for (std::size_t k = 0; k < kEchoBins; ++k) {
            const float p = x0.re[k] * x0.re[k] + x0.im[k] * x0.im[k];
            power[k] = first ? p : kPowerKeep * power[k] + kPowerNew * p;
        }
        // Background error over the block, as the second half of a frame whose first half is zero.
        bg_filter.output(far_spectra, fft_block, spectrum_work, frame);
        float error_e = 0.0f;
        for (std::size_t i = 0; i < kEchoBlock; ++i) {
            const float e = c[i] - frame[kEchoBlock + i];
            frame[kEchoBlock + i] = e;
            error_e += e * e;
        }
        std::fill_n(frame.begin(), kEchoBlock, 0.0f);
        fft_block.forward_real(frame, error_spectrum.re, error_spectrum.im);
        // Normalised step per bin, folded into the error spectrum once for all partitions.
        for (std::size_t k = 0; k < kEchoBins; ++k) {
            const float mu = kStep / (static_cast<float>(kEchoPartitions) * power[k] + kRegularisation);
            error_spectrum.re[k] *= mu;
            error_spectrum.im[k] *= mu;
        }
        const float* __restrict er = error_spectrum.re.data();
        const float* __restrict ei = error_spectrum.im.data();
        // Every partition takes its update as it is; then one partition per block, in turn, is cut
        // back to a causal piece of 256 taps (two transforms), so that what the circular parts of
        // the updates put into a partition is gone again within 8 blocks, before it can grow. The
        // cancellation is that of a cut of all eight partitions in every block (within a dB or so
        // on the tests), for two transforms per block instead of sixteen.
        const std::size_t constrained = constrain_turn;
        constrain_turn = (constrain_turn + 1) % kEchoPartitions;
        for (std::size_t q = 0; q < kEchoPartitions; ++q) {  // W += conj(X) * E
            const Spectrum& x = far_spectra.age(q);
            const float* __restrict xr = x.re.data();
            const float* __restrict xi = x.im.data();
            Spectrum& w = bg_filter.part(q);
            float* __restrict wr = w.re.data();
            float* __restrict wi = w.im.data();
            for (std::size_t k = 0; k < kEchoBins; ++k) {
                wr[k] += xr[k] * er[k] + xi[k] * ei[k];
                wi[k] += xr[k] * ei[k] - xi[k] * er[k];
            }
        }
        Spectrum& cut = bg_filter.part(constrained);
        fft_block.inverse_real(cut.re, cut.im, frame);
        std::fill(frame.begin() + kEchoBlock, frame.end(), 0.0f);
        fft_block.forward_real(frame, cut.re, cut.im);
        if (adapted_blocks != std::numeric_limits<std::uint32_t>::max()) ++adapted_blocks;

        // Foreground and background.
        if (first) {
            near_energy = near_e;
            fg_energy = candidate_e;
            bg_energy = error_e;
        } else {
            near_energy = kEnergyKeep * near_energy + kEnergyNew * near_e;
            fg_energy = kEnergyKeep * fg_energy + kEnergyNew * candidate_e;
            bg_energy = kEnergyKeep * bg_energy + kEnergyNew * error_e;
        }
        if (fg_energy > 2.0f * near_energy) {
            fg_filter.clear();
            fg_off = true;
            fg_energy = near_energy;
        }
        if (bg_energy > 2.0f * near_energy) {
            bg_filter = fg_filter;
            bg_energy = fg_energy;
        } else if (adapted_blocks > kPromotionBlocks && bg_energy < near_energy && bg_energy < 0.8f * fg_energy) {
            fg_filter = bg_filter;
            fg_off = false;
            fg_energy = bg_energy;
        }
    }

    // The block at `position`, using its first `length` near samples; appends its samples from
    // `emitted` on to the output.
    void process_block(std::size_t length) {
        const std::int64_t p = position;
        if (emitted == 0 && p >= next_delay_check) delay_check(p);

        fill_aligned_far(far_frame.data(), kEchoFrame, p - kBlock);
        const bool quiet = energy(far_frame.data() + kEchoBlock, kEchoBlock) <= kQuietFrameEnergy;
        Spectrum& x0 = far_spectra.current();
        if (frame_position != p || std::memcmp(far_frame.data(), frame_seen.data(), sizeof far_frame) != 0) {
            fft_block.forward_real(far_frame, x0.re, x0.im);
            frame_position = p;
            frame_seen = far_frame;
            fg_estimated = false;
        }

        const std::int64_t have = std::clamp<std::int64_t>(near_history.end() - p, 0, kBlock);
        std::copy_n(near_history.at(p), have, near_block.begin());
        std::fill(near_block.begin() + have, near_block.end(), 0.0f);

        candidate = near_block;
        if (!fg_off && (!quiet || quiet_blocks <= kQuietHangover)) {
            if (!fg_estimated) {
                fg_filter.output(far_spectra, fft_block, spectrum_work, frame);
                std::copy_n(frame.begin() + kEchoBlock, kEchoBlock, fg_estimate.begin());
                fg_estimated = true;
            }
            for (std::size_t i = 0; i < kEchoBlock; ++i) candidate[i] = near_block[i] - fg_estimate[i];
        }
        const float near_e = energy(near_block.data(), length);
        const float candidate_e = energy(candidate.data(), length);
        const auto& chosen = candidate_e > 2.0f * near_e ? near_block : candidate;
        for (std::size_t i = emitted; i < length; ++i) *out++ = chosen[i];

        if (length != kEchoBlock) return;
        if (quiet) {
            if (quiet_blocks != std::numeric_limits<std::uint64_t>::max()) ++quiet_blocks;
        } else {
            quiet_blocks = 0;
            adapt(near_block, near_e, candidate_e);
        }
        far_spectra.rotate();
        frame_position = -1;
    }
};

EchoCanceller::EchoCanceller() : state_(std::make_unique<State>()) {}
EchoCanceller::~EchoCanceller() = default;
EchoCanceller::EchoCanceller(EchoCanceller&&) noexcept = default;
EchoCanceller& EchoCanceller::operator=(EchoCanceller&&) noexcept = default;

std::vector<float> EchoCanceller::process(std::span<const float> near, std::span<const float> far, std::size_t count) {
    std::vector<float> out(count);
    process(near, far, out);
    return out;
}

void EchoCanceller::process(std::span<const float> near, std::span<const float> far, std::span<float> out) {
    State& s = *state_;
    const std::size_t count = out.size();
    s.near_history.append(near, count);
    s.far_history.append(far, count);
    s.lookahead = far.size() > count ? far.subspan(count) : std::span<const float>{};
    s.out = out.data();
    while (s.near_history.end() >= s.position + kBlock) {
        s.process_block(kEchoBlock);
        s.position += kBlock;
        s.emitted = 0;
    }
    const auto m = static_cast<std::uint64_t>(s.near_history.end() - s.position);
    if (s.emitted < m) {
        s.process_block(static_cast<std::size_t>(m));
        s.emitted = m;
    }
    s.near_history.trim(s.position);
    s.far_history.trim(s.position);
    s.lookahead = {};
    s.out = nullptr;
    if (near.size() < count) std::fill(out.begin() + static_cast<std::ptrdiff_t>(near.size()), out.end(), 0.0f);
}

std::uint64_t EchoCanceller::far_lookahead() const {
    const State& s = *state_;
    const DelayModel& model = s.delay.model();
    const double t_end = static_cast<double>(s.near_history.end());
    const double need = model.drifting ? kFractionalMargin - model.delay_at(t_end) : -std::trunc(model.offset);
    if (!(need > 0.0)) return 0;
    const double whole = std::ceil(need);
    if (whole >= 1.8446744073709552e19) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(whole);
}

}  // namespace velto::core::audio
