/*
 * Parses and resolves URLs with Boost.URL, reads ports and origins from them, and converts
 * percent-encoded and form text. parse_absolute_url and resolve_url both finish in
 * within_port_range, so a URL they return has no port above 65535. effective_port and url_origin
 * accept any view, so they read the port through written_port again and handle an excessive one
 * themselves. percent_decode and form_encode work on plain bytes and need no parsed URL.
 */
#include "core/base/url.h"

#include <fmt/format.h>
#include <boost/url/parse.hpp>
#include <optional>

#include "core/base/ascii.h"
#include "core/base/utf8.h"

namespace velto::core::base {
namespace {

constexpr unsigned long kPortLimit = 65535;

// The port as written, when one is written: Boost.URL keeps only its low 16 bits in port_number(),
// so a port above the limit is read from its text (kPortLimit + 1 stands for every such port).
std::optional<unsigned long> written_port(boost::urls::url_view u) {
    if (!u.has_port() || u.port().empty()) return std::nullopt;
    unsigned long value = 0;
    for (const char c : u.port()) {
        value = value * 10 + static_cast<unsigned long>(c - '0');
        // Leaving at the first excess keeps a long run of digits from overflowing value: "70000"
        // passes 7, 70, 700 and 7000, then returns 65536.
        if (value > kPortLimit) return kPortLimit + 1;
    }
    return value;
}

// A URL without a port passes as 0. The text is used only to quote the input in the error.
std::expected<boost::urls::url, std::string> within_port_range(boost::urls::url u, std::string_view text) {
    if (written_port(u).value_or(0) > kPortLimit)
        return std::unexpected(fmt::format("'{}' has a port above {}.", text, kPortLimit));
    return u;
}

}  // namespace

std::expected<boost::urls::url, std::string> parse_absolute_url(std::string_view text) {
    auto r = boost::urls::parse_absolute_uri(text);
    if (!r) return std::unexpected(fmt::format("'{}' is not an absolute URL: {}.", text, r.error().message()));
    if (!host_is_whole(*r))
        return std::unexpected(fmt::format("'{}' is not an absolute URL: its host is not followed by a path.", text));
    // The parse result is a view into the caller's text; the copy made here owns its characters
    // and can outlive it.
    return within_port_range(boost::urls::url(*r), text);
}

bool host_is_whole(boost::urls::url_view u) {
    if (!u.has_authority()) return true;
    const auto path = u.encoded_path();
    return path.empty() || path.front() == '/';
}

unsigned effective_port(boost::urls::url_view u) {
    // A written port wins over the scheme's default, and one out of range gives 0 instead of a
    // truncated number.
    if (const auto port = written_port(u)) return *port > kPortLimit ? 0 : static_cast<unsigned>(*port);
    const std::string scheme = ascii_lower(u.scheme());
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return 0;
}

std::string url_origin(boost::urls::url_view u) {
    const std::string scheme = ascii_lower(u.scheme());
    // encoded_host() keeps the brackets of an IPv6 literal, as the text form of an origin needs.
    std::string out = scheme + "://" + ascii_lower(u.encoded_host());
    const auto port = written_port(u);
    if (!port) return out;
    if (*port > kPortLimit) return out + ":" + std::string(u.port());  // never equal to a real origin
    const bool default_port = (scheme == "http" && *port == 80) || (scheme == "https" && *port == 443);
    // The port is printed from its number, so ":08080" and ":8080" give the same origin.
    if (!default_port) out += fmt::format(":{}", *port);
    return out;
}

std::expected<boost::urls::url, std::string> resolve_url(boost::urls::url_view base, std::string_view reference) {
    auto ref = boost::urls::parse_uri_reference(reference);
    if (!ref) return std::unexpected(fmt::format("'{}' is not a URL reference: {}.", reference, ref.error().message()));
    boost::urls::url out;
    auto r = boost::urls::resolve(base, *ref, out);
    if (!r) return std::unexpected(fmt::format("'{}' could not be resolved: {}.", reference, r.error().message()));
    return within_port_range(std::move(out), reference);
}

std::vector<boost::urls::param> query_params(boost::urls::url_view u) {
    std::vector<boost::urls::param> params;
    if (u.encoded_query().empty()) return params;
    // Each parameter is copied into owned strings, so the result doesn't depend on the storage
    // behind u.
    for (const auto& param : u.params(boost::urls::encoding_opts(true))) params.emplace_back(param);
    return params;
}

std::string percent_decode(std::string_view text) {
    const auto hex = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // i + 2 must still be an index in the text, so a cut-off escape such as "%4" at the end is
        // kept as written.
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            bytes.push_back(static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2])));
            // Together with the loop's own step this passes the whole escape, and decoded bytes
            // are not read again: "%2541" becomes "%41", not "A".
            i += 2;
            continue;
        }
        bytes.push_back(text[i]);
    }
    // UTF-8 is checked only once all bytes are in place, since one character may span several
    // escapes, as "%C3%A9" does.
    return lossy_utf8(bytes);
}

std::string form_encode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        // Bytes from 0x80 up may be negative as char; unsigned, they format as two hexadecimal
        // digits, so U+00E9 becomes "%C3%A9".
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
            c == '.' || c == '_')
            out.push_back(ch);
        else if (c == ' ')
            out.push_back('+');
        else
            out += fmt::format("%{:02X}", c);
    }
    return out;
}

}  // namespace velto::core::base
