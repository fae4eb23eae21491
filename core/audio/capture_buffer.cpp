/*
 * Turns device blocks into timeline samples: push_samples updates the peak, averages each frame to
 * mono and passes the result to resample. Inputs and outputs are counted since the last reset, so
 * positions are exact integers and one carried sample bridges two blocks. On a device change the
 * flush must run before the rates and counters are replaced.
 */
#include "core/audio/capture_buffer.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace velto::core::audio {

CaptureBuffer buffer_for_device(std::uint32_t rate, std::uint16_t channels) {
    CaptureBuffer buf;
    buf.from_rate = std::max<std::uint64_t>(rate, 1);
    buf.channels = std::max<std::uint16_t>(channels, 1);
    return buf;
}

void reserve_more(std::vector<float>& samples, std::size_t more) {
    const std::size_t need = samples.size() + more;
    if (need > samples.capacity()) samples.reserve(std::max(need, samples.size() + kGrowSamples));
}

void resample(CaptureBuffer& buf, std::span<const float> x, std::vector<float>& out) {
    const std::size_t n = x.size();
    if (n == 0) return;
    const std::uint64_t F = buf.from_rate;
    const std::uint64_t T = buf.to_rate;
    const std::uint64_t C = buf.consumed;
    if (F == T) {
        out.insert(out.end(), x.begin(), x.end());
    } else {
        const float tf = static_cast<float>(T);
        for (std::uint64_t j = buf.produced;; ++j) {
            const std::uint64_t k = (j * F) / T;
            const std::uint64_t r = (j * F) % T;
            // Output j lies between inputs k and k + 1 and waits until the latter has come. A
            // first block of 480 at 48000 gives outputs 0 to 159; output 160 would need input 481.
            if (k + 1 >= C + n) break;
            // The loop resumes where it stopped, so k is never below C - 1 and `last` is enough.
            const float x0 = k < C ? buf.last : x[k - C];
            const float x1 = x[k + 1 - C];
            out.push_back((x1 - x0) * (static_cast<float>(r) / tf) + x0);
            buf.produced = j + 1;
        }
    }
    buf.consumed = C + n;
    buf.last = x[n - 1];
}

void push_samples(CaptureBuffer& buf, std::span<const float> block) {
    const std::size_t ch = std::max<std::uint16_t>(buf.channels, 1);
    // A block that reaches past the mark counts from the first of its frames at or past it: a large
    // block that starts before the mark is not left out whole.
    std::size_t from = 0;
    if (const std::uint64_t now = buf.timeline(); now < buf.peak_from) {
        const std::uint64_t rate = std::max<std::uint64_t>(buf.from_rate, 1);
        // Rounded up to whole device frames: 100 timeline samples at 44100 are 275.6, so 276
        // frames are skipped.
        const std::uint64_t frames = ((buf.peak_from - now) * rate + buf.to_rate - 1) / buf.to_rate;
        from = frames >= block.size() / ch ? block.size() : static_cast<std::size_t>(frames) * ch;
    }
    for (float v : block.subspan(from)) {
        if (std::isnan(v)) continue;
        buf.peak = std::max(buf.peak, std::fabs(v));
    }

    buf.mono.clear();
    if (ch == 1) {
        buf.mono.assign(block.begin(), block.end());
    } else {
        const float div = static_cast<float>(ch);
        std::size_t at = 0;
        if (!buf.frame.empty()) {
            while (buf.frame.size() < ch && at < block.size()) buf.frame.push_back(block[at++]);
            // If the block ran out first, the frame keeps waiting and the loops below find nothing
            // left.
            if (buf.frame.size() == ch) {
                float sum = 0.0f;
                for (float v : buf.frame) sum += v;
                buf.mono.push_back(sum / div);
                buf.frame.clear();
            }
        }
        for (; at + ch <= block.size(); at += ch) {
            float sum = 0.0f;
            for (std::size_t c = 0; c < ch; ++c) sum += block[at + c];
            buf.mono.push_back(sum / div);
        }
        for (; at < block.size(); ++at) buf.frame.push_back(block[at]);
    }

    // The extra one covers the fraction: 441 inputs at 44100 give at most 161 outputs.
    reserve_more(buf.samples, buf.mono.size() * buf.to_rate / std::max<std::uint64_t>(buf.from_rate, 1) + 1);
    resample(buf, buf.mono, buf.samples);
}

void flush_converter(CaptureBuffer& buf) {
    // At equal rates resample leaves `produced` alone, so the loop below would append samples
    // already delivered.
    if (buf.from_rate == buf.to_rate) return;
    // After 481 inputs at 48000, output 160 still waits for input 481, so the last sample stands
    // in for it.
    while (buf.produced * buf.from_rate < buf.consumed * buf.to_rate) {
        reserve_more(buf.samples, 1);
        buf.samples.push_back(buf.last);
        ++buf.produced;
    }
}

void prepare_for_device(CaptureBuffer& buf, std::uint32_t rate, std::uint16_t channels) {
    flush_converter(buf);
    buf.channels = std::max<std::uint16_t>(channels, 1);
    buf.from_rate = std::max<std::uint64_t>(rate, 1);
    buf.to_rate = kTimelineRate;
    buf.consumed = 0;
    buf.produced = 0;
    buf.last = 0.0f;
    buf.frame.clear();
}

// The store left behind is back to one channel at 16000, so another device format needs
// prepare_for_device first.
CaptureBuffer take(CaptureBuffer& buf) { return std::exchange(buf, CaptureBuffer{}); }

}  // namespace velto::core::audio
