// The echo canceller on synthetic rooms: two talkers made with espeak-ng at test time, the far one
// played through a made-up room response (a delay and a few decaying reflections) into the
// microphone, where the near one speaks too. Figures are printed for the record.
#include "core/audio/echo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <optional>
#include <random>

#include "platform/wav.h"
#include "tests/support/temp_dir.h"

namespace velto::core::audio {
namespace {

constexpr std::size_t kRate = 16'000;
constexpr std::size_t kDrain = 32'000;  // the meeting writer drains about every 2 s

std::size_t seconds(double s) { return static_cast<std::size_t>(s * kRate); }

bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// `length` samples of one talker reading `text` over and over, 16 kHz, peak at -6 dBFS. A test program
// that cannot start espeak-ng and sox (a Windows one under wine) reads the talker made beforehand
// with the same commands (scripts/make-speech-fixtures) from the folder VELTO_SPEECH_FIXTURES names.
std::optional<std::vector<float>> talker(const std::string& name, const std::string& voice, const std::string& text,
                                         std::size_t length) {
    velto::test::TempDir dir("velto-echo");
    auto wav = dir / "speech.wav";
    if (const char* made = std::getenv("VELTO_SPEECH_FIXTURES"); made && *made) {
        wav = std::filesystem::path(made) / ("talker-" + name + ".wav");
    } else {
        const auto raw = dir / "raw.wav";
        if (!run("espeak-ng " + voice + " -w '" + raw.string() + "' '" + text + "'")) return std::nullopt;
        if (!run("sox '" + raw.string() + "' -b 32 -e floating-point -r 16000 '" + wav.string() + "' gain -n -6"))
            return std::nullopt;
    }
    auto read = platform::read_wav(wav);
    if (!read || read->f32.empty()) return std::nullopt;
    std::vector<float> out(length);
    for (std::size_t i = 0; i < length; ++i) out[i] = read->f32[i % read->f32.size()];
    return out;
}

struct Voices {
    std::vector<float> far, near;
};

const std::optional<Voices>& voices() {
    static const std::optional<Voices> v = []() -> std::optional<Voices> {
        auto far = talker("far", "-v en-us -s 165",
                          "Thanks everyone for joining. Let us go through the numbers for the third quarter first, "
                          "then the hiring plan, and we will leave the last ten minutes for questions about the move.",
                          seconds(40));
        auto near =
            talker("near", "-v en+f3 -p 70 -s 150",
                   "Sorry to interrupt, could you share the slides again? The second chart did not come through "
                   "on my side and I would like to read the figures.",
                   seconds(40));
        if (!far || !near) return std::nullopt;
        return Voices{std::move(*far), std::move(*near)};
    }();
    return v;
}

#define NEED_VOICES()                                                                                 \
    if (!voices()) GTEST_SKIP() << "espeak-ng and sox make the talkers (scripts/deps installs them)"; \
    const auto& v = *voices()

// A loudspeaker-to-microphone path: direct sound after `delay` samples, five reflections and a
// faint decaying tail, 1,500 taps in all.
std::vector<float> room(std::size_t delay) {
    std::vector<float> h(delay + 1500, 0.0f);
    const std::pair<std::size_t, float> taps[] = {{0, 0.5f},    {23, -0.25f}, {71, 0.18f},
                                                  {160, -0.1f}, {290, 0.07f}, {520, 0.04f}};
    for (auto [m, g] : taps) h[delay + m] += g;
    std::mt19937 rng(11);
    std::normal_distribution<float> d(0.0f, 1.0f);
    for (std::size_t m = 0; m < 1500; ++m) h[delay + m] += 0.01f * d(rng) * std::exp(-static_cast<float>(m) / 300.0f);
    return h;
}

// The microphone's part of the far signal through `h`, from sample `from` to `to`.
void add_echo(std::vector<float>& mic, const std::vector<float>& far, const std::vector<float>& h, std::size_t from,
              std::size_t to) {
    std::size_t first = 0;
    while (first < h.size() && h[first] == 0.0f) ++first;
    for (std::size_t t = from; t < to; ++t) {
        float sum = 0.0f;
        for (std::size_t m = first; m < h.size() && m <= t; ++m) sum += h[m] * far[t - m];
        mic[t] += sum;
    }
}

// Gates a talker so that it speaks only inside [from, to).
std::vector<float> only(const std::vector<float>& x, std::size_t from, std::size_t to) {
    std::vector<float> out(x.size(), 0.0f);
    for (std::size_t i = from; i < std::min(to, x.size()); ++i) out[i] = x[i];
    return out;
}

// Runs the canceller as the meeting writer does: drains of `chunk` samples, the far stream given
// with the look-ahead the canceller asks for.
std::vector<float> cancel(EchoCanceller& ec, const std::vector<float>& mic, const std::vector<float>& far,
                          std::size_t chunk = kDrain) {
    std::vector<float> out;
    for (std::size_t pos = 0; pos < mic.size(); pos += chunk) {
        const std::size_t count = std::min(chunk, mic.size() - pos);
        const std::size_t far_end = std::min(far.size(), pos + count + static_cast<std::size_t>(ec.far_lookahead()));
        const auto got =
            ec.process(std::span(mic).subspan(pos, count), std::span(far).subspan(pos, far_end - pos), count);
        EXPECT_EQ(got.size(), count);
        out.insert(out.end(), got.begin(), got.end());
    }
    return out;
}

double sum_sq(const std::vector<float>& x, std::size_t from, std::size_t to) {
    double s = 0.0;
    for (std::size_t i = from; i < to; ++i) s += static_cast<double>(x[i]) * x[i];
    return s;
}

// Echo return loss enhancement over a stretch where only the far talker is heard.
double erle_db(const std::vector<float>& mic, const std::vector<float>& out, std::size_t from, std::size_t to) {
    return 10.0 * std::log10(sum_sq(mic, from, to) / std::max(sum_sq(out, from, to), 1e-20));
}

// How far the output stays from the near talker alone (residual echo and damage together).
double near_to_error_db(const std::vector<float>& near, const std::vector<float>& out, std::size_t from,
                        std::size_t to) {
    double err = 0.0;
    for (std::size_t i = from; i < to; ++i) err += std::pow(static_cast<double>(out[i]) - near[i], 2);
    return 10.0 * std::log10(sum_sq(near, from, to) / std::max(err, 1e-20));
}

void report(const char* name, double db) {
    std::printf("[figure] %s: %.1f dB\n", name, db);
    ::testing::Test::RecordProperty(name, std::to_string(db));
}

TEST(EchoCanceller, RemovesTheFarTalkerAndKeepsTheNearOne) {
    NEED_VOICES();
    const std::size_t n = seconds(26);
    const auto near = only(v.near, seconds(14), seconds(18));  // double talk from 14 s to 18 s
    std::vector<float> mic = near;
    add_echo(mic, v.far, room(1200), 0, n);
    mic.resize(n);
    EchoCanceller ec;
    const auto out = cancel(ec, mic, v.far);

    // Nothing is subtracted before the background filter has adapted for more than 30 blocks.
    std::size_t first_change = 0;
    while (first_change < n && out[first_change] == mic[first_change]) ++first_change;
    EXPECT_GE(first_change, 31u * 256u);

    const double before = erle_db(mic, out, seconds(8), seconds(14));
    const double after = erle_db(mic, out, seconds(19), seconds(26));
    const double kept = near_to_error_db(near, out, seconds(14), seconds(18));
    const double untouched = near_to_error_db(near, mic, seconds(14), seconds(18));
    report("ERLE 8-14 s", before);
    report("ERLE after double talk 19-26 s", after);
    report("near talker to error during double talk, cancelled", kept);
    report("near talker to error during double talk, microphone as recorded", untouched);
    // A filter whose partitions keep the circular parts of their updates stays 10 to 20 dB short of
    // these (32 and 40 dB); a causal one reaches about 45 and 58.
    EXPECT_GE(before, 38.0);
    EXPECT_GE(after, 50.0);
    // The near talker comes through: the error left on it is far below it and well below the echo.
    EXPECT_GE(kept, 15.0);
    EXPECT_GE(kept, untouched + 15.0);
}

TEST(EchoCanceller, FollowsAChangeOfDelay) {
    NEED_VOICES();
    const std::size_t n = seconds(30), change = seconds(12);
    std::vector<float> mic(n, 0.0f);
    add_echo(mic, v.far, room(800), 0, change);
    add_echo(mic, v.far, room(4000), change, n);  // the far sound now comes a further 200 ms later
    EchoCanceller ec;
    const auto out = cancel(ec, mic, v.far);
    const double before = erle_db(mic, out, seconds(6), change);
    const double after = erle_db(mic, out, seconds(20), n);
    report("ERLE before the delay change", before);
    report("ERLE 8-18 s after the delay change", after);
    // About 41 dB on both sides of the change (a filter with circular parts left in it: 29 to 32).
    EXPECT_GE(before, 36.0);
    EXPECT_GE(after, 36.0);
}

// The far signal as a microphone with its own clock hears it: far(t - drift * t), read between
// samples with a long windowed sinc.
std::vector<float> drifted(const std::vector<float>& far, double drift, std::size_t n) {
    std::vector<float> out(n, 0.0f);
    for (std::size_t t = 0; t < n; ++t) {
        const double u = static_cast<double>(t) - drift * static_cast<double>(t);
        const auto f = static_cast<std::int64_t>(std::floor(u));
        double sum = 0.0;
        for (std::int64_t j = -31; j <= 32; ++j) {
            const std::int64_t i = f + j;
            if (i < 0 || i >= static_cast<std::int64_t>(far.size())) continue;
            const double d = u - static_cast<double>(i);
            const double w = 0.5 + 0.5 * std::cos(std::numbers::pi * d / 32.0);
            sum += far[static_cast<std::size_t>(i)] * w *
                   (std::fabs(d) < 1e-12 ? 1.0 : std::sin(std::numbers::pi * d) / (std::numbers::pi * d));
        }
        out[t] = static_cast<float>(sum);
    }
    return out;
}

TEST(EchoCanceller, HearsTheFarTalkerEarlyAndDrifting) {
    NEED_VOICES();
    // The microphone's clock runs 50 ppm slow against the system sound's, and the microphone hears the
    // system sound 200 samples before the system-sound stream delivers it.
    const std::size_t n = seconds(36);
    const double drift = 5e-5;
    const std::int64_t early = 200;
    std::vector<float> ahead(n + 1000, 0.0f);
    for (std::size_t t = 0; t + early < v.far.size() && t < ahead.size(); ++t) ahead[t] = v.far[t + early];
    const auto heard = drifted(ahead, drift, n);
    std::vector<float> mic(n, 0.0f);
    add_echo(mic, heard, room(0), 0, n);
    EchoCanceller ec;
    const auto out = cancel(ec, mic, v.far);
    const double late = erle_db(mic, out, seconds(26), n);
    report("ERLE 26-36 s with 50 ppm drift and the far sound heard 200 samples early", late);
    EXPECT_GE(late, 20.0);
    // The model puts the far signal 128 samples ahead of the echo; drift has moved it by drift * t.
    // In fractional mode 40 samples more are held back.
    const double model_delay = -static_cast<double>(early) + drift * static_cast<double>(n) - 128.0;
    EXPECT_NEAR(static_cast<double>(ec.far_lookahead()), std::ceil(40.0 - model_delay), 3.0);
}

TEST(EchoCanceller, AsksForLookAheadWhenTheMicrophoneHearsTheFarSoundEarly) {
    NEED_VOICES();
    const std::size_t n = seconds(12);
    std::vector<float> ahead(n, 0.0f);
    for (std::size_t t = 0; t < n; ++t) ahead[t] = v.far[t + 300];
    std::vector<float> mic(n, 0.0f);
    add_echo(mic, ahead, room(0), 0, n);
    EchoCanceller ec;
    EXPECT_EQ(ec.far_lookahead(), 0u);
    const auto out = cancel(ec, mic, v.far);
    EXPECT_EQ(ec.far_lookahead(), 428u);  // 300 samples early and the 128-sample margin
    const double erle = erle_db(mic, out, seconds(6), n);
    report("ERLE with the far sound heard 300 samples early", erle);
    EXPECT_GE(erle, 20.0);
}

TEST(EchoCanceller, PassesTheMicrophoneThroughWithoutFarSound) {
    NEED_VOICES();
    const std::size_t n = seconds(8);
    const std::vector<float> silent(n, 0.0f);
    std::vector<float> speech(v.near.begin(), v.near.begin() + static_cast<std::ptrdiff_t>(n));
    struct Case {
        const char* name;
        const std::vector<float>& mic;
        const std::vector<float>& far;
    };
    const std::vector<Case> cases{
        {"silent far end, near talker", speech, silent},
        {"both silent", silent, silent},
        {"far talker on headphones, silent room", silent, v.far},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EchoCanceller ec;
        const auto out = cancel(ec, c.mic, c.far);
        ASSERT_EQ(out.size(), n);
        for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(out[i], c.mic[i]) << "sample " << i;
        EXPECT_EQ(ec.far_lookahead(), 0u);
    }
}

TEST(EchoCanceller, ClippedMicrophoneIsNeverMadeLouder) {
    NEED_VOICES();
    // A loud loudspeaker drives the microphone into clipping: the echo is no longer linear.
    const std::size_t n = seconds(20);
    const auto near = only(v.near, seconds(12), seconds(15));
    std::vector<float> echo(n, 0.0f);
    add_echo(echo, v.far, room(900), 0, n);
    std::vector<float> mic(n);
    for (std::size_t i = 0; i < n; ++i) mic[i] = std::clamp(near[i] + 3.0f * echo[i], -0.25f, 0.25f);
    EchoCanceller ec;
    const auto out = cancel(ec, mic, v.far);
    for (std::size_t b = 0; b + 256 <= n; b += 256) {
        const double m = sum_sq(mic, b, b + 256), o = sum_sq(out, b, b + 256);
        ASSERT_TRUE(std::isfinite(o));
        ASSERT_LE(o, 2.0 * m + 1e-12) << "block at " << b;
    }
    const double erle = erle_db(mic, out, seconds(6), seconds(12));
    report("ERLE with the microphone clipped", erle);
    EXPECT_GE(erle, 6.0);
}

// Speech with echo for the call-pattern tests: 12 s, far talker throughout, near from 8 s.
struct Scene {
    std::vector<float> mic, far;
};
Scene scene(const Voices& v) {
    const std::size_t n = seconds(12);
    Scene s{only(v.near, seconds(8), n),
            std::vector<float>(v.far.begin(), v.far.begin() + static_cast<std::ptrdiff_t>(n))};
    s.mic.resize(n);
    add_echo(s.mic, s.far, room(700), 0, n);
    return s;
}

TEST(EchoCanceller, CallsEndingInsideABlockAdvanceOncePerBlock) {
    NEED_VOICES();
    const auto s = scene(v);
    const std::size_t n = s.mic.size(), head = seconds(10);
    // One canceller takes the first 10 s in 2 s drains, the other in random calls (empty ones too)
    // that mostly end inside a block; the far stream is passed to its end each time.
    EchoCanceller whole, split;
    for (std::size_t pos = 0; pos < head; pos += kDrain)
        whole.process(std::span(s.mic).subspan(pos, kDrain), std::span(s.far).subspan(pos), kDrain);
    std::mt19937 rng(5);
    std::uniform_int_distribution<std::size_t> size(0, 700);
    std::vector<float> got;
    for (std::size_t pos = 0; pos < head;) {
        const std::size_t count = std::min(size(rng), head - pos);
        const auto out = split.process(std::span(s.mic).subspan(pos, count), std::span(s.far).subspan(pos), count);
        ASSERT_EQ(out.size(), count);
        got.insert(got.end(), out.begin(), out.end());
        pos += count;
    }
    EXPECT_GE(erle_db(s.mic, got, seconds(5), seconds(8)), 20.0);
    // Both have adapted, rotated and counted the same blocks: the same next call gives the same output.
    const auto a = whole.process(std::span(s.mic).subspan(head), std::span(s.far).subspan(head), n - head);
    const auto b = split.process(std::span(s.mic).subspan(head), std::span(s.far).subspan(head), n - head);
    ASSERT_EQ(a.size(), n - head);
    for (std::size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << "sample " << i;
}

TEST(EchoCanceller, ShortInputsCountAsZeros) {
    NEED_VOICES();
    const auto s = scene(v);
    const std::size_t n = s.mic.size(), chunk = 4000;
    // Each call gets only part of its near and far samples; a twin gets the same with explicit zeros
    // and must stay in step (its output where the near samples were missing is not zeroed).
    EchoCanceller shortened, padded;
    for (std::size_t pos = 0; pos < n; pos += chunk) {
        const std::size_t near_len = (pos / chunk) % 3 == 1 ? 1500 : chunk;
        const std::size_t far_len = (pos / chunk) % 4 == 2 ? 2500 : chunk;
        std::vector<float> near_z(s.mic.begin() + static_cast<std::ptrdiff_t>(pos),
                                  s.mic.begin() + static_cast<std::ptrdiff_t>(pos + chunk));
        std::vector<float> far_z(s.far.begin() + static_cast<std::ptrdiff_t>(pos),
                                 s.far.begin() + static_cast<std::ptrdiff_t>(pos + chunk));
        std::fill(near_z.begin() + static_cast<std::ptrdiff_t>(near_len), near_z.end(), 0.0f);
        std::fill(far_z.begin() + static_cast<std::ptrdiff_t>(far_len), far_z.end(), 0.0f);
        const auto a = shortened.process(std::span(near_z).first(near_len), std::span(far_z).first(far_len), chunk);
        const auto b = padded.process(near_z, far_z, chunk);
        ASSERT_EQ(a.size(), chunk);
        for (std::size_t i = near_len; i < chunk; ++i) ASSERT_EQ(a[i], 0.0f);
        for (std::size_t i = 0; i < near_len; ++i) ASSERT_EQ(a[i], b[i]) << "call at " << pos << ", sample " << i;
        // An empty call in between changes nothing.
        EXPECT_TRUE(shortened.process(s.mic, s.far, 0).empty());
    }
}

}  // namespace
}  // namespace velto::core::audio
