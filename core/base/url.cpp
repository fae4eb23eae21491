#include "core/base/url.h"

#include <fmt/format.h>
#include <boost/url/parse.hpp>

#include "core/base/ascii.h"

namespace velto::core::base {
std::expected<boost::urls::url, std::string> parse_absolute_url(std::string_view text) {
    auto r = boost::urls::parse_absolute_uri(text);
    if (!r) return std::unexpected(fmt::format("'{}' is not an absolute URL: {}.", text, r.error().message()));
    return boost::urls::url(*r);
}

unsigned effective_port(boost::urls::url_view u) {
    if (u.has_port()) return u.port_number();
    const std::string scheme = ascii_lower(u.scheme());
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return 0;
}

std::string url_origin(boost::urls::url_view u) {
    const std::string scheme = ascii_lower(u.scheme());
    std::string out = scheme + "://" + ascii_lower(u.encoded_host_address());
    const unsigned port = effective_port(u);
    const bool default_port = (scheme == "http" && port == 80) || (scheme == "https" && port == 443);
    if (u.has_port() && !default_port) out += fmt::format(":{}", port);
    return out;
}

std::expected<boost::urls::url, std::string> resolve_url(boost::urls::url_view base, std::string_view reference) {
    auto ref = boost::urls::parse_uri_reference(reference);
    if (!ref) return std::unexpected(fmt::format("'{}' is not a URL reference: {}.", reference, ref.error().message()));
    boost::urls::url out;
    auto r = boost::urls::resolve(base, *ref, out);
    if (!r) return std::unexpected(fmt::format("'{}' could not be resolved: {}.", reference, r.error().message()));
    return out;
}

}  // namespace velto::core::base
