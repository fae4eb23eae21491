/*
 * Fetches one service path and passes the answer through the steps that keep it as an offline
 * copy. fetch_for_copy checks the address, sends the request with a size-limited sink, and records
 * whether the service was reached. The gathered bytes then go through read_answer_body and
 * gunzip_limited, which hold the same limit before and after decoding. Only the decoded, repaired
 * text reaches the store, the workspace and lock steps, and the caller.
 */
#include "core/bridge/copy_fetch.h"

#include <zlib.h>

#include <charconv>
#include <memory>

#include "core/base/ascii.h"
#include "core/base/url.h"
#include "core/base/utf8.h"
#include "core/bridge/copy_keys.h"
#include "core/bridge/offline_copies.h"
#include "core/bridge/relay.h"
#include "core/net/http_client.h"
#include "core/service/error.h"

namespace velto::core::bridge {
namespace {

constexpr std::size_t kInflatePiece = 64 * 1024;

bool answered_2xx(std::uint16_t status) { return status >= 200 && status <= 299; }

// The content-length the answer announces, whatever its encoding.
std::optional<std::uint64_t> announced_length(const net::Headers& headers) {
    const auto text = headers.get("content-length");
    if (!text) return std::nullopt;
    const auto digits = base::trim_ascii(*text);
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // The whole trimmed text must be one number that fits 64 bits: "12a", "-1" and an overflowing
    // value all count as no announcement, so they neither refuse the answer nor set its time
    // limit.
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return n;
}

// The URL of `path` under the API base: below "/v1/" of the same origin, or nothing.
std::optional<boost::urls::url> copy_url(const boost::urls::url& api_base, std::string_view path) {
    // A path starting with "//" would be resolved as a new host, not as a path of the API.
    if (!path.starts_with('/') || path.starts_with("//")) return std::nullopt;
    auto joined = base::resolve_url(api_base, path);
    // The checks look at the joined URL, since that is what will be sent with the session token.
    if (!joined || !joined->encoded_path().starts_with("/v1/")) return std::nullopt;
    if (base::url_origin(*joined) != base::url_origin(api_base)) return std::nullopt;
    return std::move(*joined);
}

}  // namespace

bool needs_time_zone(std::string_view path) { return path == "/v1/action-items" || path == "/v1/me/today"; }

std::expected<std::string, std::string> gunzip_limited(std::string_view data, std::size_t limit) {
    if (data.empty()) return std::string();
    z_stream z{};
    // Adding 16 to the window bits makes zlib accept a gzip wrapper only; raw deflate or zlib data
    // fails as not gzip.
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return std::unexpected(std::string("the decoder could not start"));
    // Calls inflateEnd on every way out below. It is made only after inflateInit2 has succeeded,
    // and after z, so it is run while z still exists.
    const std::unique_ptr<z_stream, int (*)(z_stream*)> ending(&z, inflateEnd);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    std::string out;
    char piece[kInflatePiece];
    for (;;) {
        z.next_out = reinterpret_cast<Bytef*>(piece);
        z.avail_out = sizeof piece;
        const int rc = inflate(&z, Z_NO_FLUSH);
        const std::size_t produced = sizeof piece - z.avail_out;
        // Tested before the append, so the output never holds more than the limit. With a limit of
        // 100000, a first piece of 65536 fits and a second of 34465 is refused.
        if (out.size() + produced > limit)
            return std::unexpected(fmt::format("the decoded body is larger than {} bytes", limit));
        out.append(piece, produced);
        if (rc == Z_STREAM_END) return out;
        // Z_BUF_ERROR with nothing produced means that no progress was possible, not that the data
        // is bad, so it falls through to the next test and is reported as an early end.
        if (rc != Z_OK && !(rc == Z_BUF_ERROR && produced == 0))
            return std::unexpected(fmt::format("the body is not gzip: {}", z.msg ? z.msg : "zlib error"));
        if (rc == Z_BUF_ERROR || (z.avail_in == 0 && produced == 0))
            return std::unexpected(std::string("the gzip body ends early"));
    }
}

std::expected<std::string, CopyFetchFailure> read_answer_body(std::optional<std::string_view> content_encoding,
                                                              std::string raw, std::size_t limit) {
    // Bounds the bytes as they arrived; gunzip_limited bounds the decoded size, which may be far
    // larger.
    if (raw.size() > limit) return std::unexpected(CopyFetchFailure::Refused);
    std::optional<std::string> encoding;
    if (content_encoding) {
        const bool printable = std::all_of(content_encoding->begin(), content_encoding->end(), [](char c) {
            const auto b = static_cast<unsigned char>(c);
            return b == '\t' || (b >= 0x20 && b <= 0x7E);
        });
        if (!printable) return std::unexpected(CopyFetchFailure::Refused);
        encoding = base::ascii_lower(*content_encoding);
    }
    // The name is compared in lower case and as a whole: "GZIP" is decoded, while a list such as
    // "gzip, br" is refused.
    if (!encoding || encoding->empty() || *encoding == "identity") return raw;
    if (*encoding != "gzip" && *encoding != "x-gzip") return std::unexpected(CopyFetchFailure::Refused);
    auto decoded = gunzip_limited(raw, limit);
    if (!decoded) return std::unexpected(CopyFetchFailure::Refused);
    return std::move(*decoded);
}

std::expected<CopyAnswer, CopyFetchFailure> fetch_for_copy(Bridge& bridge, base::Runtime& runtime,
                                                           std::string_view owner, std::string_view token,
                                                           std::string_view path,
                                                           std::optional<std::string_view> language) {
    // Returns before anything is sent, so after one failed fetch the following ones end here until
    // the offline window has passed.
    if (bridge.is_offline()) return std::unexpected(CopyFetchFailure::Offline);
    const auto url = copy_url(bridge.api_base(), path);
    if (!url) return std::unexpected(CopyFetchFailure::Refused);
    // No headers are given, so the key is path and query alone, without the "|" parts that a
    // workspace or organization header adds.
    const std::string key = read_key(*url, {});
    const std::string url_path(url->encoded_path());
    const auto time_zone = bridge.time_zone();
    // Without a known zone the two zone-dependent answers are still fetched and returned, but not
    // stored, as they were not shaped for the page's zone.
    const bool keeps = is_copied_path(url_path) && (time_zone || !needs_time_zone(url_path));

    HeaderList headers{{"accept", "application/json"}};
    if (time_zone) headers.emplace_back("x-mirt-timezone", *time_zone);
    if (language) headers.emplace_back("accept-language", std::string(*language));
    auto request = bridge.build_request(token, "GET", *url, headers, std::nullopt);
    if (request.build_error()) return std::unexpected(CopyFetchFailure::Refused);
    // Set after build_request, so it does not go through the allow-list of page headers. Together
    // with keeping the content encoding it leaves the decoding to read_answer_body.
    request.set_header("accept-encoding", "gzip");
    request.keep_content_encoding();

    // The body is gathered here, so that a body over the limit is told from a broken one.
    const std::size_t limit = bridge.answer_ceiling();
    // Shared with the handlers below, which hold their own references, and read here again once
    // send has returned.
    auto body = std::make_shared<std::string>();
    auto over = std::make_shared<bool>(false);
    auto deadline = std::make_shared<net::Deadline>();
    deadline->set_after(bridge.request_time_limit());
    request.head_deadline(deadline);
    request.on_head([body, over, limit, request_limit = bridge.request_time_limit()](const net::Head& head) {
        const auto announced = announced_length(head.headers);
        // An answer that announces more than the limit is refused before a byte of it is kept.
        if (announced && *announced > limit) *over = true;
        net::BodyPlan plan;
        plan.body_limit = body_limit("GET", announced, request_limit);
        plan.sink = [body, over, limit](std::string_view piece) -> std::expected<void, std::string> {
            // When the head already set the flag, the first piece is refused whatever its size.
            // Otherwise the test comes before the append, so the gathered body never passes the
            // limit.
            if (*over || body->size() + piece.size() > limit) {
                *over = true;
                return std::unexpected(std::string("the answer is larger than the limit"));
            }
            body->append(piece);
            return {};
        };
        return plan;
    });

    auto sent = bridge.client().send(request);
    if (!sent) {
        // A timeout says nothing about what blocked the connection, so it leaves the network-block
        // state alone; it still counts as a failure to reach the service.
        if (!sent.error().timed_out)
            service::set_network_block_state(service::block_number(net::network_block_kind(sent.error())));
        bridge.note_reachability(false);
        return std::unexpected(CopyFetchFailure::Offline);
    }
    // Any answer counts as reached, a 500 or an oversized one included, because it proves the
    // connection works.
    bridge.note_reachability(true);
    // Tested before body_error, since a sink that refuses a piece can end the body with an error
    // too; the other order could report an oversized answer as unreadable.
    if (*over) return std::unexpected(CopyFetchFailure::Refused);
    if (sent->body_error) return std::unexpected(CopyFetchFailure::Unreadable);
    const auto encoding = sent->headers.get("content-encoding");
    auto plain =
        read_answer_body(encoding ? std::optional<std::string_view>(*encoding) : std::nullopt, std::move(*body), limit);
    if (!plain) return std::unexpected(plain.error());

    const std::uint16_t status = sent->status;
    const HeaderList passed = reply_headers(sent->headers.entries());
    note_network_block(status, passed);
    std::string text = base::lossy_utf8(*plain);
    const std::optional<std::string> owner_id{std::string(owner)};
    // Answers outside 200 to 299 go back to the caller but never replace a stored copy here.
    if (keeps && answered_2xx(status)) {
        const auto content_type = header_value(passed, "content-type").value_or("");
        if (is_worth_copying(url_path, content_type, text))
            store_copy(bridge, runtime, key, content_type, text, owner_id, status);
    }
    // These two steps run for every status and get it as an argument, after the copy has been
    // stored.
    track_workspaces(bridge, runtime, owner_id, url_path, text, {}, status);
    unlock_shown_notes(bridge, runtime, owner_id, "GET", url_path, text, status);
    return CopyAnswer{status, std::move(text)};
}

}  // namespace velto::core::bridge
