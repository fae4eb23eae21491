#include "core/screens/screen_update.h"

#include <zlib.h>

#include <fmt/format.h>

#include "core/base/record.h"
#include "core/base/stop.h"
#include "core/base/utf8.h"
#include "core/screens/installed.h"
#include "core/screens/screens.h"
#include "core/store/file_ops.h"
#include "core/update/signature.h"
#include "platform/file.h"

namespace velto::core::screens {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kInflateBuffer = 32'768;
constexpr std::size_t kWriteBuffer = 8'192;
constexpr auto kTimeLimit = std::chrono::duration_cast<std::chrono::milliseconds>(kRequestTimeLimit);
constexpr std::string_view kChecksum = "corrupt gzip stream does not have a matching checksum";

struct FeedRecord {
    std::uint64_t version = 0;
    std::uint32_t screensApi = 0;
    std::string indexUrl;
    std::optional<std::string> indexSigUrl;
    std::string packUrl;
    std::optional<std::uint64_t> packBytes;
    static constexpr auto fields() {
        using namespace core::base;
        return std::tuple{
            required("version", &FeedRecord::version),   required("screensApi", &FeedRecord::screensApi),
            required("indexUrl", &FeedRecord::indexUrl), optional("indexSigUrl", &FeedRecord::indexSigUrl),
            required("packUrl", &FeedRecord::packUrl),   optional("packBytes", &FeedRecord::packBytes)};
    }
};

// The unpacked pack's way to disk: refuses any byte past the index's size, and writes through a
// buffer of kWriteBuffer bytes.
class PackWriter {
public:
    PackWriter(platform::File file, std::uint64_t allowed) : file_(std::move(file)), allowed_(allowed) {
        buffer_.reserve(kWriteBuffer);
    }
    std::expected<void, std::string> put(std::string_view block) {
        if (block.size() > allowed_) return std::unexpected(std::string("more data than the index allows"));
        allowed_ -= block.size();
        while (!block.empty()) {
            const auto n = std::min(block.size(), kWriteBuffer - buffer_.size());
            buffer_.append(block.substr(0, n));
            block.remove_prefix(n);
            if (buffer_.size() == kWriteBuffer)
                if (auto ec = drain()) return std::unexpected(ec.message());
        }
        return {};
    }
    std::error_code finish() {
        if (auto ec = drain()) return ec;
        return file_.close();
    }

private:
    std::error_code drain() {
        auto ec = file_.write_all(buffer_);
        buffer_.clear();
        return ec;
    }
    platform::File file_;
    std::uint64_t allowed_;
    std::string buffer_;
};

// A gzip stream (RFC 1952: header, deflate data, CRC-32 and length checked by the decoder) unpacked
// piece by piece into the writer.
class Unpacker {
public:
    explicit Unpacker(PackWriter& out) : out_(out), buffer_(kInflateBuffer, '\0') {
        ok_ = inflateInit2(&z_, 16 + MAX_WBITS) == Z_OK;
    }
    ~Unpacker() {
        if (ok_) inflateEnd(&z_);
    }
    Unpacker(const Unpacker&) = delete;
    Unpacker& operator=(const Unpacker&) = delete;

    std::expected<void, std::string> write(std::string_view piece) {
        if (!ok_) return std::unexpected(std::string("the decoder could not start"));
        z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
        z_.avail_in = static_cast<uInt>(piece.size());
        while (z_.avail_in > 0 && !ended_) {
            z_.next_out = reinterpret_cast<Bytef*>(buffer_.data());
            z_.avail_out = static_cast<uInt>(buffer_.size());
            const int rc = inflate(&z_, Z_NO_FLUSH);
            const auto produced = buffer_.size() - z_.avail_out;
            if (produced > 0)
                if (auto put = out_.put(std::string_view(buffer_.data(), produced)); !put) return put;
            if (rc == Z_STREAM_END) {
                ended_ = true;
            } else if (rc != Z_OK && !(rc == Z_BUF_ERROR && produced == 0)) {
                return std::unexpected(error_text(rc));
            }
        }
        return {};
    }
    // The stream must have ended with its trailer; `unpacked_all` tells a cut trailer from cut data.
    std::expected<void, std::string> finish(bool unpacked_all) const {
        if (ended_) return {};
        if (unpacked_all) return std::unexpected(std::string(kChecksum));
        return std::unexpected(std::string("deflate decompression error: the stream ends early"));
    }
    std::uint64_t unpacked() const { return z_.total_out; }

private:
    std::string error_text(int rc) const {
        const std::string message = z_.msg ? z_.msg : fmt::format("zlib error {}", rc);
        if (message == "incorrect data check" || message == "incorrect length check") return std::string(kChecksum);
        if (message == "incorrect header check" || message == "unknown compression method" ||
            message == "unknown header flags set" || message == "header crc mismatch")
            return "invalid gzip header: " + message;
        return "corrupt deflate stream: " + message;
    }

    PackWriter& out_;
    std::string buffer_;
    z_stream z_{};
    bool ok_ = false;
    bool ended_ = false;
};

// Streams the pack at `url` into `file`, unpacked; NotAccepted for anything wrong with its bytes.
std::expected<void, UpdateError> download_pack(const net::Client& client, const boost::urls::url& url,
                                               const fs::path& file, std::uint64_t size, core::base::StopToken stop) {
    auto opened = platform::File::open(file, platform::OpenMode::CreateTruncate, 0644);
    if (!opened) return std::unexpected(UpdateError::disk(opened.error().message()));
    PackWriter writer(std::move(*opened), size);
    Unpacker unpacker(writer);
    std::uint64_t received = 0;
    std::optional<UpdateError> failure;
    auto reply = update::get(client, url,
                             [&](std::string_view piece) -> std::expected<void, std::string> {
                                 received += piece.size();
                                 if (received > kPackLimit) {
                                     failure = UpdateError::not_accepted("download too large");
                                     return std::unexpected(std::string("download too large"));
                                 }
                                 if (auto wrote = unpacker.write(piece); !wrote) {
                                     failure = UpdateError::not_accepted("pack does not unpack: " + wrote.error());
                                     return std::unexpected(wrote.error());
                                 }
                                 return {};
                             },
                             kFeedLimit, kTimeLimit, {.stop = stop});
    if (!reply) return std::unexpected(reply.error());
    if (failure) return std::unexpected(*failure);
    if (reply->body_error) return std::unexpected(UpdateError::network(reply->body_error->display()));
    if (auto finished = unpacker.finish(unpacker.unpacked() == size); !finished)
        return std::unexpected(UpdateError::not_accepted("pack does not unpack: " + finished.error()));
    if (auto ec = writer.finish()) return std::unexpected(UpdateError::disk(ec.message()));
    std::error_code ec;
    const auto length = fs::file_size(file, ec);
    if (ec) return std::unexpected(UpdateError::disk(ec.message()));
    if (length != size) return std::unexpected(UpdateError::not_accepted("the pack is shorter than the index says"));
    return {};
}

std::expected<void, UpdateError> write_whole(const fs::path& path, std::string_view bytes) {
    auto out = platform::File::open(path, platform::OpenMode::CreateTruncate, 0644);
    if (!out) return std::unexpected(UpdateError::disk(out.error().message()));
    if (auto ec = out->write_all(bytes)) return std::unexpected(UpdateError::disk(ec.message()));
    if (auto ec = out->close()) return std::unexpected(UpdateError::disk(ec.message()));
    return {};
}

// The download into the temporary folder, its checks and the install.
std::expected<UpdateOutcome, UpdateError> install(const net::Client& client, const boost::urls::url& pack_url,
                                                  const fs::path& screens, std::string_view index,
                                                  std::string_view signature, const IndexSummary& summary,
                                                  core::base::StopToken stop) {
    const auto temp = screens / fmt::format("tmp-{}", summary.pack_version);
    const auto final_folder = screens / fmt::format("v{}", summary.pack_version);
    auto& ops = store::real_file_ops();
    (void)ops.remove_tree(temp);
    std::error_code ec;
    if ((ec = platform::create_folders(temp))) return std::unexpected(UpdateError::disk(ec.message()));
    auto staged = [&]() -> std::expected<void, UpdateError> {
        if (auto got = download_pack(client, pack_url, temp / "pack.bin", summary.size, stop); !got) return got;
        if (auto checked = check_pack(index, temp / "pack.bin"); !checked)
            return std::unexpected(UpdateError::not_accepted(checked.error()));
        if (auto w = write_whole(temp / "index.json", index); !w) return w;
        if (auto w = write_whole(temp / "index.json.sig", signature); !w) return w;
        (void)ops.remove_tree(final_folder);
        if (auto moved = platform::replace_by_rename(temp, final_folder))
            return std::unexpected(UpdateError::disk(moved.message()));
        return {};
    }();
    if (!staged) {
        (void)ops.remove_tree(temp);
        return std::unexpected(staged.error());
    }
    return UpdateOutcome{UpdateOutcome::Kind::Installed, summary.pack_version};
}

}  // namespace

std::expected<Feed, std::string> read_feed(std::string_view text) {
    auto record = base::from_text<FeedRecord>(text);
    if (!record) return std::unexpected(record.error().display());
    return Feed{record->version,
                record->screensApi,
                std::move(record->indexUrl),
                std::move(record->indexSigUrl),
                std::move(record->packUrl),
                record->packBytes};
}

std::expected<std::shared_ptr<const net::Client>, std::string> client(std::string_view app_version,
                                                                      update::ClientOptions options) {
    return update::client(app_version, std::move(options));
}

std::expected<UpdateOutcome, UpdateError> update_screens(const net::Client& client, const boost::urls::url& feed_url,
                                                         const fs::path& screens, std::string_view public_key,
                                                         std::uint64_t current_version, core::base::StopToken stop) {
    using Kind = UpdateOutcome::Kind;
    auto feed_text = update::get_limited(client, feed_url, kFeedLimit, kTimeLimit, stop);
    if (!feed_text) return std::unexpected(feed_text.error());
    auto feed = read_feed(*feed_text);
    if (!feed) return std::unexpected(UpdateError::feed("screens.json: " + feed.error()));
    if (feed->version <= current_version) return UpdateOutcome{Kind::UpToDate};
    if (feed->screens_api > kScreensApi) return UpdateOutcome{Kind::NeedsNewerApp, feed->screens_api};

    auto index_url = update::parse_address(feed_url, feed->index_url);
    if (!index_url) return std::unexpected(index_url.error());
    auto sig_url = update::parse_address(feed_url, feed->index_sig_url.value_or(feed->index_url + ".sig"));
    if (!sig_url) return std::unexpected(sig_url.error());
    auto pack_url = update::parse_address(feed_url, feed->pack_url);
    if (!pack_url) return std::unexpected(pack_url.error());

    auto index = update::get_limited(client, *index_url, kIndexLimit, kTimeLimit, stop);
    if (!index) return std::unexpected(index.error());
    if (!base::is_valid_utf8(*index)) return std::unexpected(UpdateError::not_accepted("index is not text"));
    auto signature = update::get_limited(client, *sig_url, update::kSignatureLimit, kTimeLimit, stop);
    if (!signature) return std::unexpected(signature.error());
    if (!base::is_valid_utf8(*signature)) return std::unexpected(UpdateError::not_accepted("signature is not text"));
    if (auto signed_ok = update::verify_signature(public_key, *index, *signature); !signed_ok)
        return std::unexpected(signed_ok.error());
    const auto summary = index_summary(*index);
    if (!summary) return std::unexpected(UpdateError::not_accepted("index: " + summary.error().display()));
    if (summary->pack_version != feed->version)
        return std::unexpected(UpdateError::not_accepted("the feed names another version than the signed index"));
    if (summary->pack_version <= current_version)
        return std::unexpected(UpdateError::not_accepted("the signed index is not newer"));
    if (summary->screens_api > kScreensApi) return UpdateOutcome{Kind::NeedsNewerApp, summary->screens_api};
    if (summary->size < 1 || summary->size > kPackLimit || feed->pack_bytes.value_or(0) > kPackLimit)
        return std::unexpected(UpdateError::not_accepted("pack size"));
    return install(client, *pack_url, screens, *index, *signature, *summary, stop);
}

}  // namespace velto::core::screens
