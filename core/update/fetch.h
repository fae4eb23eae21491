#pragma once
// Fetching the signed updates' files (screens pack, speech model): https only, also after every
// redirect; a status outside 200 to 299 is an error; small files are read whole up to a limit, big
// ones stream to a sink. Every call blocks for its request (run it on the run time's blocking pool).
#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/url/url.hpp>
#include <boost/url/url_view.hpp>

#include "core/base/stop.h"
#include "core/net/http.h"
#include "core/update/update_error.h"

namespace velto::core::update {

struct ClientOptions {
    // Trust only the authorities in this PEM file instead of the system's; for tests against a
    // loopback https server, never set by the application.
    std::optional<std::string> trusted_authority_file;
};

// The HTTP client of one update run: user agent "velto-windows/<version>", the shared builder's
// settings, never following a redirect away from https. Fails with the builder's text.
std::expected<std::shared_ptr<const net::Client>, std::string> client(std::string_view app_version,
                                                                      ClientOptions options = {});

// The address the text names, relative to the base when there is one; Feed "address: {why}".
std::expected<boost::urls::url, UpdateError> parse_address(const std::optional<boost::urls::url>& base,
                                                           std::string_view text);

bool is_https(boost::urls::url_view url);

// What a GET may add: a stop (the transfer is given up within about a second), and a look at the
// head of a 2xx answer before its body comes (its exact length, say).
struct GetOptions {
    core::base::StopToken stop;
    std::function<void(const net::Head& head)> on_success_head;
};

// GET of an https address, its 2xx body handed to `sink` piece by piece (a failure while reading it
// is left in the reply's body_error). The body of any other answer is read up to `answer_limit`.
std::expected<net::Response, UpdateError> get(const net::Client& client, const boost::urls::url& url,
                                              net::BodySink sink, std::size_t answer_limit,
                                              std::chrono::milliseconds time_limit, GetOptions options = {});

// A look at a body read whole while it grows: `grown` after each piece, given the body so far, whose
// bytes stay where they are until `settle` is called; `settle` is called before the body moves to a
// bigger buffer and before the GET returns (the body is then handed back or dropped).
struct BodyWatch {
    std::function<void(std::string_view body)> grown;
    std::function<void()> settle;
};

// GET of an https address whose body is read whole (held once: room for a body of known length is
// made at its head): NotAccepted "answer too large" past `limit`.
std::expected<std::string, UpdateError> get_limited(const net::Client& client, const boost::urls::url& url,
                                                    std::size_t limit, std::chrono::milliseconds time_limit,
                                                    core::base::StopToken stop = {}, const BodyWatch* watch = nullptr);

}  // namespace velto::core::update
