#include "speech/models/model_feed.h"

#include <limits>

#include <fmt/format.h>

#include "core/base/encoding.h"
#include "core/base/stop.h"
#include "core/base/strict_json.h"
#include "core/base/try.h"
#include "core/base/utf8.h"
#include "core/store/file_ops.h"
#include "core/update/model_update.h"
#include "core/update/signature.h"
#include "platform/file.h"

namespace velto::speech::models {

namespace fs = std::filesystem;
using core::net::Request;

namespace {

constexpr std::size_t kWriteBuffer = 8'192;
constexpr auto kTimeLimit = std::chrono::duration_cast<std::chrono::milliseconds>(kRequestTimeLimit);

std::expected<std::string, UpdateError> get_limited(const core::net::Client& client, const boost::urls::url& url,
                                                    std::size_t limit, core::base::StopToken stop) {
    return core::update::get_limited(client, url, limit, kTimeLimit, std::move(stop));
}

bool is_utf8(std::string_view bytes) { return core::base::lossy_utf8(bytes) == bytes; }

// Streams the model into `file` through SHA-256, refusing more than `expected_bytes`. Writes go
// out in pieces of kWriteBuffer bytes.
std::expected<std::string, UpdateError> download_model(const core::net::Client& client, const boost::urls::url& url,
                                                       const fs::path& file, std::uint64_t expected_bytes,
                                                       core::base::StopToken stop) {
    auto out = platform::File::open(file, platform::OpenMode::CreateTruncate, 0644);
    if (!out) return std::unexpected(UpdateError::disk(fmt::format("model.bin: {}", out.error().message())));
    std::string pending;
    pending.reserve(kWriteBuffer);
    core::base::Sha256 digest;
    std::uint64_t total = 0;
    std::optional<UpdateError> failure;
    const auto write_pending = [&]() -> bool {
        if (auto ec = out->write_all(pending)) {
            failure = UpdateError::disk(fmt::format("model.bin: {}", ec.message()));
            return false;
        }
        pending.clear();
        return true;
    };
    auto reply =
        core::update::get(client, url,
                          [&](std::string_view piece) -> std::expected<void, std::string> {
                              total += piece.size();
                              if (total > expected_bytes) {
                                  failure = UpdateError::not_accepted("more data than the signed description allows");
                                  return std::unexpected(std::string("too long"));
                              }
                              digest.update(piece);
                              pending.append(piece);
                              if (pending.size() >= kWriteBuffer && !write_pending())
                                  return std::unexpected(std::string("write failed"));
                              return {};
                          },
                          kMetaLimit, kTimeLimit, {.stop = std::move(stop)});
    if (!reply) return std::unexpected(reply.error());
    if (failure) return std::unexpected(*failure);
    if (reply->body_error) return std::unexpected(UpdateError::network(reply->body_error->display()));
    if (!write_pending()) return std::unexpected(*failure);
    if (auto ec = out->close()) return std::unexpected(UpdateError::disk(fmt::format("model.bin: {}", ec.message())));
    if (total != expected_bytes)
        return std::unexpected(UpdateError::not_accepted("the model is shorter than the signed description says"));
    return core::base::hex_lower(digest.finish());
}

std::expected<void, UpdateError> write_whole(const fs::path& path, std::string_view bytes) {
    const auto fail = [&](std::error_code ec) {
        return std::unexpected(UpdateError::disk(fmt::format("{}: {}", path.filename().string(), ec.message())));
    };
    auto out = platform::File::open(path, platform::OpenMode::CreateTruncate, 0644);
    if (!out) return fail(out.error());
    if (auto ec = out->write_all(bytes)) return fail(ec);
    if (auto ec = out->close()) return fail(ec);
    return {};
}

}  // namespace

std::shared_ptr<const core::net::Client> client(std::string_view app_version, ClientOptions options) {
    auto built = core::update::client(app_version, std::move(options));
    if (!built) std::abort();  // a fixed set-up that cannot fail
    return *built;
}

std::expected<Feed, std::string> parse_feed(std::string_view text) {
    auto doc = core::base::parse_strict(text);
    if (!doc) return std::unexpected(doc.error().display());
    const auto [line, column] = core::base::line_column(text, text.size());
    const std::string where = fmt::format(" at line {} column {}", line, column);
    if (!doc->is_object()) return std::unexpected("invalid type: expected a speech model feed" + where);
    Feed feed;
    const auto number = [&](const char* key, std::uint64_t max) -> std::expected<std::uint64_t, std::string> {
        const auto it = doc->find(key);
        if (it == doc->end()) return std::unexpected(fmt::format("missing field `{}`{}", key, where));
        if (!it->is_number_unsigned() && !(it->is_number_integer() && it->get<std::int64_t>() >= 0))
            return std::unexpected(fmt::format("invalid type for `{}`: expected an unsigned integer{}", key, where));
        const auto v = it->get<std::uint64_t>();
        if (v > max) return std::unexpected(fmt::format("number too large for `{}`{}", key, where));
        return v;
    };
    const auto text_member = [&](const char* key,
                                 bool required) -> std::expected<std::optional<std::string>, std::string> {
        const auto it = doc->find(key);
        if (it == doc->end() || (!required && it->is_null())) {
            if (required) return std::unexpected(fmt::format("missing field `{}`{}", key, where));
            return std::optional<std::string>{};
        }
        if (!it->is_string())
            return std::unexpected(fmt::format("invalid type for `{}`: expected a string{}", key, where));
        return std::optional<std::string>(it->get<std::string>());
    };
    auto version = number("version", std::numeric_limits<std::uint64_t>::max());
    if (!version) return std::unexpected(version.error());
    auto api = number("speechApi", std::numeric_limits<std::uint32_t>::max());
    if (!api) return std::unexpected(api.error());
    auto manifest = text_member("manifestUrl", true);
    if (!manifest) return std::unexpected(manifest.error());
    auto sig = text_member("manifestSigUrl", false);
    if (!sig) return std::unexpected(sig.error());
    auto model = text_member("modelUrl", true);
    if (!model) return std::unexpected(model.error());
    feed.version = *version;
    feed.speechApi = static_cast<std::uint32_t>(*api);
    feed.manifestUrl = **manifest;
    feed.manifestSigUrl = *sig;
    feed.modelUrl = **model;
    return feed;
}

std::expected<ModelUpdateOutcome, UpdateError> update(std::optional<std::uint64_t> model_in_use,
                                                      const core::net::Client& client, std::string_view feed_url,
                                                      const fs::path& model_folder, std::string_view public_key,
                                                      core::base::StopToken stop) {
    using Kind = ModelUpdateOutcome::Kind;
    if (!model_in_use) return ModelUpdateOutcome{Kind::NoModel};
    auto feed_address = parse_address(std::nullopt, feed_url);
    if (!feed_address) return std::unexpected(feed_address.error());
    auto feed_text = get_limited(client, *feed_address, kFeedLimit, stop);
    if (!feed_text) return std::unexpected(feed_text.error());
    auto feed = parse_feed(*feed_text);
    if (!feed) return std::unexpected(UpdateError::feed("speech.json: " + feed.error()));

    const std::uint64_t rejected = core::update::read_rejected(model_folder);
    if (feed->version <= *model_in_use) return ModelUpdateOutcome{Kind::UpToDate};
    if (feed->version <= rejected) return ModelUpdateOutcome{Kind::Dropped, feed->version};
    if (feed->speechApi > core::update::kSpeechApi) return ModelUpdateOutcome{Kind::NeedsNewerApp, feed->speechApi};

    auto manifest_url = parse_address(*feed_address, feed->manifestUrl);
    if (!manifest_url) return std::unexpected(manifest_url.error());
    auto sig_url = parse_address(*feed_address, feed->manifestSigUrl.value_or(feed->manifestUrl + ".sig"));
    if (!sig_url) return std::unexpected(sig_url.error());
    auto model_url = parse_address(*feed_address, feed->modelUrl);
    if (!model_url) return std::unexpected(model_url.error());
    if (!core::update::is_https(*model_url))
        return std::unexpected(UpdateError::feed("the model is not at an https address"));

    auto meta_bytes = get_limited(client, *manifest_url, kMetaLimit, stop);
    if (!meta_bytes) return std::unexpected(meta_bytes.error());
    if (!is_utf8(*meta_bytes)) return std::unexpected(UpdateError::not_accepted("model.json is not text"));
    auto signature = get_limited(client, *sig_url, kSignatureLimit, stop);
    if (!signature) return std::unexpected(signature.error());
    if (!is_utf8(*signature)) return std::unexpected(UpdateError::not_accepted("signature is not text"));
    VELTO_TRY(core::update::verify_signature(public_key, *meta_bytes, *signature));
    auto meta = core::update::parse_meta(*meta_bytes);
    if (!meta) return std::unexpected(meta.error());
    if (meta->model_version != feed->version)
        return std::unexpected(UpdateError::not_accepted("the feed names another version than the signed description"));
    if (meta->model_version <= *model_in_use)
        return std::unexpected(UpdateError::not_accepted("the signed description is not newer"));
    if (meta->model_version <= rejected) return ModelUpdateOutcome{Kind::Dropped, meta->model_version};
    if (meta->speech_api > core::update::kSpeechApi) return ModelUpdateOutcome{Kind::NeedsNewerApp, meta->speech_api};

    const fs::path staged = model_folder / "tmp-update";
    (void)core::store::real_file_ops().remove_tree(staged);
    std::error_code ec;
    if ((ec = platform::create_folders(staged))) return std::unexpected(UpdateError::disk(ec.message()));
    auto staged_result = [&]() -> std::expected<void, UpdateError> {
        auto digest = download_model(client, *model_url, staged / "model.bin", meta->bytes, stop);
        if (!digest) return std::unexpected(digest.error());
        if (*digest != meta->sha256)
            return std::unexpected(UpdateError::not_accepted("the model is not the signed one (hash differs)"));
        if (auto w = write_whole(staged / "model.json", *meta_bytes); !w) return w;
        return write_whole(staged / "model.json.sig", *signature);
    }();
    if (!staged_result) {
        (void)core::store::real_file_ops().remove_tree(staged);
        return std::unexpected(staged_result.error());
    }
    VELTO_TRY(core::update::install(model_folder, staged));
    return ModelUpdateOutcome{Kind::Installed, meta->model_version};
}

}  // namespace velto::speech::models
