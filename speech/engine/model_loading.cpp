#include "speech/engine/model_loading.h"

#include <cpuid.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/base/crypto.h"
#include "core/base/encoding.h"
#include "core/base/log.h"
#include "platform/file.h"

namespace velto::speech::engine {
namespace {

constexpr std::string_view kTarget = "velto_speech";
constexpr int kLoadFailuresBeforeReject = 3;
constexpr std::size_t kWarmUpSamples = 8'000;

// The name of the kind of a read failure, as the log and the error text show it.
std::string read_error_kind(std::error_code err) {
    using std::errc;
    if (err == errc::no_such_file_or_directory || err == errc::not_a_directory) return "NotFound";
    if (err == errc::permission_denied || err == errc::operation_not_permitted) return "PermissionDenied";
    if (err == errc::is_a_directory) return "IsADirectory";
    if (err == errc::not_enough_memory) return "OutOfMemory";
    if (err == errc::interrupted) return "Interrupted";
    if (err == errc::invalid_argument) return "InvalidInput";
    return "Other";
}

// The model file, opened once and read twice. First it is read whole through SHA-256, before the
// library sees a byte of it (the check), and at the same time through Poly1305 under a key drawn for
// this file alone. Then the library reads it through this reader, which runs every block it takes
// from the file, and the rest of the file after the library stops, through Poly1305 under the same
// key (the proof): a file changed in place between the two reads, or while the library reads, gives
// another tag, and the model the library made of it is dropped before it is used. The key never
// leaves this reader, so whoever can write the file cannot choose a change that keeps the tag, and
// the proof costs several times less than a second SHA-256 pass. Without a key (the system gave no
// random bytes) the proof is SHA-256 again. Nothing holds the whole file in memory.
//
// The library asks for its bytes a few at a time (a token's length, then its text: some hundred
// thousand requests for a model's vocabulary), so they are served from a block of kBlock bytes read
// from the file at once: one system call per block, not one per request.
class ModelFile final : public ModelReader {
public:
    static std::expected<std::unique_ptr<ModelFile>, std::error_code> open(const std::filesystem::path& path,
                                                                           platform::RandomSource& random) {
        auto f = platform::File::open(path, platform::OpenMode::Read);
        if (!f) return std::unexpected(f.error());
        auto file = std::unique_ptr<ModelFile>(new ModelFile(std::move(*f)));
        core::base::Poly1305Key key{};
        if (random.fill(std::as_writable_bytes(std::span(key)))) file->key_ = key;
        core::base::cleanse(key);
        return file;
    }
    ModelFile(const ModelFile&) = delete;
    ModelFile& operator=(const ModelFile&) = delete;
    ~ModelFile() override {
        if (key_) core::base::cleanse(*key_);
    }

    // The check: the lower-case hex digest of the whole file, read from its start.
    std::expected<std::string, std::error_code> check() {
        rewind();
        hash_.emplace();
        if (key_) tag_.emplace(*key_);
        if (auto done = read_rest(); !done) return std::unexpected(done.error());
        checked_digest_ = core::base::hex_lower(hash_->finish());
        if (tag_) checked_tag_ = tag_->finish();
        hash_.reset();
        tag_.reset();
        return checked_digest_;
    }
    // Starts the proof: the next read is the first byte of the file.
    void start_proof() {
        rewind();
        if (checked_tag_)
            tag_.emplace(*key_);
        else
            hash_.emplace();
    }
    // Reads what the library left through the proof: whether the file gave the checked bytes again.
    std::expected<bool, std::error_code> proven() {
        if (auto done = read_rest(); !done) return std::unexpected(done.error());
        const bool same =
            tag_ ? tag_->finish() == *checked_tag_ : core::base::hex_lower(hash_->finish()) == checked_digest_;
        hash_.reset();
        tag_.reset();
        return same;
    }

    std::size_t read(std::span<char> out) override {
        if (!reading()) return 0;
        std::size_t got = 0;
        while (got < out.size()) {
            if (served_ == block_.size() && !fill()) break;
            const std::size_t n = std::min(out.size() - got, block_.size() - served_);
            std::copy_n(block_.data() + served_, n, out.data() + got);
            served_ += n;
            got += n;
        }
        return got;
    }
    bool at_end() override { return !reading() || (at_end_ && served_ == block_.size()); }

private:
    // Small enough to stay in the processor's cache between the system's copy into it, the hash
    // and the library's copy out of it: a block of 1 MiB made reading the model three times as dear.
    static constexpr std::size_t kBlock = std::size_t{64} << 10;

    explicit ModelFile(platform::File f) : file_(std::move(f)) {}

    bool reading() const { return !error_ && (hash_ || tag_); }
    void rewind() {
        offset_ = 0;
        at_end_ = false;
        error_.clear();
        block_.clear();
        served_ = 0;
    }
    std::expected<void, std::error_code> read_rest() {
        while (reading() && !at_end_) fill();
        if (error_) return std::unexpected(error_);
        return {};
    }

    // Reads the next block of the file into `block_` and runs it through the check or the proof;
    // false at the end or on an error.
    bool fill() {
        block_.resize(kBlock);
        served_ = 0;
        std::size_t got = 0;
        while (got < kBlock) {
            auto n = file_.read_at(offset_, std::span<char>(block_).subspan(got));
            if (!n) {
                error_ = n.error();
                break;
            }
            if (*n == 0) {
                at_end_ = true;
                break;
            }
            got += *n;
            offset_ += *n;
        }
        block_.resize(got);
        const std::string_view bytes(block_.data(), got);
        if (hash_) hash_->update(bytes);
        if (tag_) tag_->update(bytes);
        return got > 0 && !error_;
    }

    platform::File file_;
    std::uint64_t offset_ = 0;
    bool at_end_ = false;
    std::vector<char> block_;
    std::size_t served_ = 0;
    std::optional<core::base::Poly1305Key> key_;
    std::optional<core::base::Sha256> hash_;
    std::optional<core::base::Poly1305> tag_;
    std::string checked_digest_;
    std::optional<core::base::Poly1305Tag> checked_tag_;
    std::error_code error_;
};

struct Attempt {
    SpeechError error;
    enum class Kind { Digest, Load, Other } kind;
};

std::expected<LoadedEngine, Attempt> try_candidate(EngineState& st, const ModelCandidate& c,
                                                   const TakeWaiting& take_waiting) {
    const EngineState::Identity id{c.path, c.sha256};
    if (st.refused.contains(id))
        return std::unexpected(Attempt{SpeechError::model_unavailable("not the shipped model"), Attempt::Kind::Other});
    const auto unreadable = [](std::error_code err) {
        return std::unexpected(Attempt{
            SpeechError::model_unavailable(fmt::format("the model file could not be read ({})", read_error_kind(err))),
            Attempt::Kind::Other});
    };
    const auto not_shipped = [&] {
        st.verified.erase(id);
        st.refused.insert(id);
        return std::unexpected(Attempt{SpeechError::model_unavailable("not the shipped model"), Attempt::Kind::Digest});
    };
    auto file = ModelFile::open(c.path, *st.random);
    if (!file) return unreadable(file.error());
    // The digest is proven before the library sees a byte, every time, even for a file that
    // matched before: the library trusts its input, and a file changed on disk since the last load
    // must not reach it unproven.
    auto checked = (*file)->check();
    if (!checked) return unreadable(checked.error());
    if (*checked != c.sha256) return not_shipped();
    st.verified.insert(id);

    (*file)->start_proof();
    auto model = st.library->load(**file);
    // And proven again over the very bytes the library read: only then is the model used.
    auto same = (*file)->proven();
    if (!same) return unreadable(same.error());
    if (!*same) return not_shipped();
    if (!model) {
        auto error = model.error().kind == LibraryLoadError::Kind::Refused
                         ? SpeechError::model_unavailable(model.error().text)
                         : SpeechError::engine(model.error().text);
        return std::unexpected(Attempt{std::move(error), Attempt::Kind::Load});
    }
    LoadedEngine engine{std::move(*model), engine_threads(st.processors), c.version, st.library};
    if (take_waiting && take_waiting()) return engine;

    DecodeSettings warm_up;
    warm_up.threads = kLanguageThreads;
    warm_up.language = "en";
    warm_up.audio_ctx = kLanguageAudioCtx;
    warm_up.max_tokens = 1;
    const std::vector<float> silence(kWarmUpSamples, 0.0f);
    if (auto r = engine.model->transcribe(WorkingState::Language, warm_up, silence); !r)
        return std::unexpected(Attempt{SpeechError::engine(r.error()), Attempt::Kind::Load});
    return engine;
}

}  // namespace

ProcessorFeatures ProcessorFeatures::detect() {
    ProcessorFeatures f;
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d)) {
        f.fma = c & (1u << 12);
        f.f16c = c & (1u << 29);
        const bool osxsave = c & (1u << 27);
        const bool avx = c & (1u << 28);
        if (osxsave && avx) {
            unsigned lo = 0, hi = 0;
            __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
            f.os_saves_avx = (lo & 0x6) == 0x6;  // SSE and AVX register state
        }
    }
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d)) f.avx2 = b & (1u << 5);
    return f;
}

int engine_threads(unsigned processors) {
    if (processors == 0) return 2;
    if (processors == 1) return 1;  // a second thread on one core would only take turns with the first
    return std::clamp(static_cast<int>(processors / 2), 2, 8);
}

std::expected<LoadedEngine*, SpeechError> load_engine(EngineState& st, const TakeWaiting& take_waiting) {
    if (!st.processor.can_run_engine()) return std::unexpected(SpeechError::unsupported_processor());
    if (st.engine) return &*st.engine;

    const auto started = st.clock->steady_now();
    SpeechError current = SpeechError::model_unavailable("no speech model on this PC");
    for (const auto& candidate : st.source->candidates()) {
        auto attempt = try_candidate(st, candidate, take_waiting);
        if (attempt) {
            const auto ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(st.clock->steady_now() - started).count();
            core::base::log_info(kTarget, "speech engine ready in {} ms (model version {})", ms, candidate.version);
            st.engine = std::move(*attempt);
            return &*st.engine;
        }
        const auto& failed = attempt.error();
        core::base::log_warn(kTarget, "speech model version {} not used: {}", candidate.version,
                             failed.error.display());
        if (failed.kind == Attempt::Kind::Digest) {
            st.source->reject(candidate);
        } else if (failed.kind == Attempt::Kind::Load) {
            if (++st.failures[candidate.version] >= kLoadFailuresBeforeReject) st.source->reject(candidate);
        }
        current = failed.error;
    }
    return std::unexpected(current);
}

}  // namespace velto::speech::engine
