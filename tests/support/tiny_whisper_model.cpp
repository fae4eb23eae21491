/*
 * Builds a complete whisper model file in memory, with one encoder and one decoder block and
 * random weights, small enough for tests. Writer appends the parts in the order the loader reads
 * them: header, mel filters, vocabulary, then named tensors. The noise comes from a seeded
 * generator inside Writer, so equal options give equal bytes, and moving one write changes the
 * values drawn after it. The steady option fixes the decoder's last stage so that the output does
 * not depend on the audio.
 */
#include "tests/support/tiny_whisper_model.h"

#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

namespace velto::test {
namespace {

constexpr std::uint32_t kMagic = 0x67676d6c;
constexpr int kVocab = 51865;       // multilingual, so the language tokens exist
constexpr int kTextTokens = 50257;  // the loader adds the special tokens itself
constexpr int kAudioCtx = 1500;
constexpr int kMels = 80;
constexpr int kFft = 201;
// Equal to kTextTokens: the written tokens have the ids 0 to 50256, and the end token is the first
// one after them.
constexpr int kEot = 50257;
constexpr int kEnglish = 50259;  // first language token
constexpr int kSpace = 220;
constexpr int kSteadyText = 1000;

enum Type : std::int32_t { F32 = 0, F16 = 1 };

class Writer {
public:
    // A seed of 0 becomes 1, because the shifts and XORs in noise() would turn a zero state into
    // zero for ever.
    explicit Writer(std::uint32_t seed) : rng_(seed ? seed : 1) {}
    std::string bytes;

    void u32(std::uint32_t v) { raw(&v, 4); }
    void i32(std::int32_t v) { raw(&v, 4); }
    void f32(float v) { raw(&v, 4); }
    void f16(float v) {
        const std::uint16_t h = to_half(v);
        raw(&h, 2);
    }
    void raw(const void* p, std::size_t n) { bytes.append(static_cast<const char*>(p), n); }

    // Uniform in [-scale, scale].
    float noise(float scale) {
        rng_ ^= rng_ << 13;
        rng_ ^= rng_ >> 17;
        rng_ ^= rng_ << 5;
        // The remainder runs from 0 to 20000: 0 gives -scale, 10000 gives 0 and 20000 gives
        // +scale. With a scale of 0.3, 15000 gives 0.15.
        return scale * (static_cast<float>(rng_ % 20001) / 10000.0f - 1.0f);
    }

    // One tensor record: dims fastest first, then the name, then the values.
    template <class Fill>
    void tensor(std::string_view name, Type type, std::vector<int> dims, Fill fill) {
        i32(static_cast<std::int32_t>(dims.size()));
        i32(static_cast<std::int32_t>(name.size()));
        i32(type);
        std::size_t count = 1;
        for (int d : dims) {
            i32(d);
            count *= static_cast<std::size_t>(d);
        }
        raw(name.data(), name.size());
        // The index runs through the first dimension fastest, so for {s, kVocab} i / s is the
        // token and i % s the place in its row.
        for (std::size_t i = 0; i < count; ++i) {
            const float v = fill(i);
            type == F16 ? f16(v) : f32(v);
        }
    }

private:
    static std::uint16_t to_half(float f) {
        std::uint32_t x;
        std::memcpy(&x, &f, 4);
        const std::uint16_t sign = static_cast<std::uint16_t>((x >> 16) & 0x8000);
        // Changes the exponent's bias from 127 to the half format's 15. For 1.0f the stored 127
        // becomes 15, and 15 << 10 gives 0x3c00, a half's 1.0.
        const int exp = static_cast<int>((x >> 23) & 0xff) - 127 + 15;
        const std::uint32_t mant = x & 0x7fffff;
        if (exp <= 0) return sign;  // small values flush to zero
        // Too large a value becomes the largest finite half, 65504, and not infinity, which would
        // spread through the model's sums.
        if (exp >= 31) return static_cast<std::uint16_t>(sign | 0x7bff);
        return static_cast<std::uint16_t>(sign | (exp << 10) | (mant >> 13));
    }
    std::uint32_t rng_;
};

std::string token_text(int id) {
    if (id == kSpace) return " ";
    // Short printable words, most with a leading blank as real vocabularies have.
    std::string s = (id % 3) ? " " : "";
    int n = id + 1;
    // Letters of id + 1 in base 26, lowest digit first, so no two ids share the same letters. Id
    // 1000 gives 1001, hence the digits 13, 12 and 1 and the text " nmb", the word the steady form
    // favours.
    while (n > 0) {
        s.push_back(static_cast<char>('a' + n % 26));
        n /= 26;
    }
    return s;
}

}  // namespace

std::string tiny_whisper_model(const TinyWhisperOptions& o) {
    Writer w(o.seed);
    const int s = o.state;
    const int ctx = o.text_ctx;
    w.u32(kMagic);
    for (int v : {kVocab, kAudioCtx, s, 1, 1, ctx, s, 1, 1, kMels, 1}) w.i32(v);

    w.i32(kMels);
    w.i32(kFft);
    for (int i = 0; i < kMels * kFft; ++i) w.f32(std::abs(w.noise(0.02f)));

    w.i32(kTextTokens);
    for (int id = 0; id < kTextTokens; ++id) {
        const std::string t = token_text(id);
        w.u32(static_cast<std::uint32_t>(t.size()));
        w.raw(t.data(), t.size());
    }

    auto rnd = [&w](float scale) { return [&w, scale](std::size_t) { return w.noise(scale); }; };
    auto constant = [](float v) { return [v](std::size_t) { return v; }; };
    // Writes one transformer block under the name prefix p. The decoder's block has a second
    // attention part, cross_attn, which reads the encoder's output; the encoder's has none.
    auto block = [&](const std::string& p, bool cross) {
        for (const char* part : {"attn", "cross_attn"}) {
            if (!cross && std::string_view(part) == "cross_attn") continue;
            const std::string q = p + "." + part;
            w.tensor(q + "_ln.weight", F32, {s}, constant(1.0f));
            w.tensor(q + "_ln.bias", F32, {s}, constant(0.0f));
            w.tensor(q + ".query.weight", F16, {s, s}, rnd(0.3f));
            w.tensor(q + ".query.bias", F32, {s}, rnd(0.1f));
            w.tensor(q + ".key.weight", F16, {s, s}, rnd(0.3f));
            w.tensor(q + ".value.weight", F16, {s, s}, rnd(0.3f));
            w.tensor(q + ".value.bias", F32, {s}, rnd(0.1f));
            w.tensor(q + ".out.weight", F16, {s, s}, rnd(0.3f));
            w.tensor(q + ".out.bias", F32, {s}, rnd(0.1f));
        }
        w.tensor(p + ".mlp_ln.weight", F32, {s}, constant(1.0f));
        w.tensor(p + ".mlp_ln.bias", F32, {s}, constant(0.0f));
        w.tensor(p + ".mlp.0.weight", F16, {s, 4 * s}, rnd(0.3f));
        w.tensor(p + ".mlp.0.bias", F32, {4 * s}, rnd(0.1f));
        w.tensor(p + ".mlp.2.weight", F16, {4 * s, s}, rnd(0.15f));
        w.tensor(p + ".mlp.2.bias", F32, {s}, rnd(0.1f));
    };

    w.tensor("encoder.positional_embedding", F32, {s, kAudioCtx}, [&](std::size_t i) {
        const int pos = static_cast<int>(i) / s, ch = static_cast<int>(i) % s, half = s / 2;
        // Sine in the first half of the channels, cosine in the second, slower with each channel.
        // The state must be even and above 2, or half - 1 is zero. With s = 8, i = 13 is position
        // 1, channel 5: t = 1 / 10000^(1/3), about 0.046, and the value is cos(t), about 0.999.
        const double t = pos / std::pow(10000.0, static_cast<double>(ch % half) / (half - 1));
        return static_cast<float>(ch < half ? std::sin(t) : std::cos(t));
    });
    w.tensor("encoder.conv1.weight", F16, {3, kMels, s}, rnd(0.2f));
    w.tensor("encoder.conv1.bias", F32, {1, s}, rnd(0.1f));
    w.tensor("encoder.conv2.weight", F16, {3, s, s}, rnd(0.1f));
    w.tensor("encoder.conv2.bias", F32, {1, s}, rnd(0.1f));
    block("encoder.blocks.0", false);
    w.tensor("encoder.ln_post.weight", F32, {s}, constant(1.0f));
    w.tensor("encoder.ln_post.bias", F32, {s}, constant(0.0f));

    w.tensor("decoder.positional_embedding", F32, {s, ctx}, rnd(0.3f));
    // With the steady form every logit is the dot product of a token's row with a vector of
    // ones: English wins language reading, then one text token outweighs the end token and the
    // timestamps.
    w.tensor("decoder.token_embedding.weight", F16, {s, kVocab}, [&](std::size_t i) {
        const int token = static_cast<int>(i) / s;
        if (o.steady) {
            // A row of equal values makes the logit s times that value. With a state of 64,
            // English gets 64, the steady text 32 and the end token about 6.4, while a noise row
            // stays within 1.28.
            if (token == kEnglish) return 1.0f;
            if (token == kSteadyText) return 0.5f;
            if (token == kEot) return 0.1f;
            return w.noise(0.02f);
        }
        return w.noise(1.0f);
    });
    block("decoder.blocks.0", true);
    // The normalised state is multiplied by this weight and the bias is added, so 0 and 1 turn any
    // input into the vector of ones that the steady rows count on.
    w.tensor("decoder.ln.weight", F32, {s}, constant(o.steady ? 0.0f : 1.0f));
    w.tensor("decoder.ln.bias", F32, {s}, constant(o.steady ? 1.0f : 0.0f));
    // A member of a local is not moved on return by itself; without the move the whole model would
    // be copied.
    return std::move(w.bytes);
}

}  // namespace velto::test
