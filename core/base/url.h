#pragma once
// URL handling on Boost.URL: parsing that reports a sentence on failure, and the origin of a URL.
#include <boost/url/param.hpp>
#include <boost/url/url.hpp>
#include <boost/url/url_view.hpp>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace velto::core::base {

// An absolute URL (with a scheme); anything else is an error naming the text's problem.
std::expected<boost::urls::url, std::string> parse_absolute_url(std::string_view text);

// Whether the host the parser read is the whole host part. Boost.URL 1.81 reads the host of
// "http://127.0.0.1.example.test/" as the IPv4 address 127.0.0.1 and the rest as the path, while a
// transport connects to the whole name: such an address must never pass a host check. After an
// authority the path is empty or starts with "/"; anything else is that misreading.
bool host_is_whole(boost::urls::url_view u);

// The query's parameters, decoded as the URL's own params() decodes them ("+" a space). Boost.URL
// 1.81's params() of a URL whose query is empty and followed by a fragment ("x://a?#f") walks past
// the query's end and crashes (and its readers of a query's text read past that text's end): every
// reader of an outside address takes them here, a copy of the URL's own
// parameters of every other query (an empty one has none).
std::vector<boost::urls::param> query_params(boost::urls::url_view u);

// "scheme://host[:port]" with the scheme and host lower-cased and a default port left out.
std::string url_origin(boost::urls::url_view u);

// The port, or the scheme's default port (80 for http, 443 for https), or 0 when neither is known.
unsigned effective_port(boost::urls::url_view u);

// Resolves a reference (such as a Location header) against a base URL.
std::expected<boost::urls::url, std::string> resolve_url(boost::urls::url_view base, std::string_view reference);

// Every "%" followed by two hexadecimal digits decoded to its byte; every other byte (a lone "%"
// too) kept; the result read as UTF-8 with each invalid sequence replaced by U+FFFD.
std::string percent_decode(std::string_view text);

// A form value (application/x-www-form-urlencoded): A-Z, a-z, 0-9, "*", "-", "." and "_" stay, a
// space becomes "+", every other byte "%XX" (upper-case hexadecimal).
std::string form_encode(std::string_view text);

}  // namespace velto::core::base
