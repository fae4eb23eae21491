#include "core/update/fetch.h"

#include <charconv>
#include <cstdint>

#include <fmt/format.h>
#include <boost/url/parse.hpp>

#include "core/base/stop.h"
#include "core/base/url.h"
#include "core/net/http_client.h"

namespace velto::core::update {
namespace {

constexpr std::string_view kAwayFromHttps = "redirected away from https";

}  // namespace

bool is_https(boost::urls::url_view url) { return url.scheme_id() == boost::urls::scheme::https; }

std::expected<std::shared_ptr<const net::Client>, std::string> client(std::string_view app_version,
                                                                      ClientOptions options) {
    auto builder = net::builder("velto-windows/" + std::string(app_version));
    // Every fetch starts at an https address; a hop to anything else is refused before it is sent.
    builder.redirect_policy([](const std::vector<boost::urls::url>& visited, const boost::urls::url& next) {
        if (visited.size() > 9) return net::RedirectDecision{net::RedirectAction::Fail, "too many redirects"};
        if (!is_https(next)) return net::RedirectDecision{net::RedirectAction::Fail, std::string(kAwayFromHttps)};
        return net::RedirectDecision{};
    });
    if (options.trusted_authority_file) builder.ca_file(*options.trusted_authority_file);
    auto built = builder.build();
    if (!built) return std::unexpected(built.error().display());
    return std::shared_ptr<const net::Client>(std::move(*built));
}

std::expected<boost::urls::url, UpdateError> parse_address(const std::optional<boost::urls::url>& base,
                                                           std::string_view text) {
    const auto fail = [](std::string_view why) {
        return std::unexpected(UpdateError::feed("address: " + std::string(why)));
    };
    boost::urls::url url;
    if (base) {
        auto reference = boost::urls::parse_uri_reference(text);
        if (!reference) return fail(reference.error().message());
        if (auto resolved = boost::urls::resolve(*base, *reference, url); !resolved)
            return fail(resolved.error().message());
    } else {
        auto absolute = boost::urls::parse_absolute_uri(text);
        if (!absolute) return fail(absolute.error().message());
        url = *absolute;
    }
    // The address grammar takes any run of digits as a port; only 0 to 65535 name one.
    if (const std::string_view port = url.port(); !port.empty()) {
        std::uint64_t number = 0;
        const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
        if (ec != std::errc{} || end != port.data() + port.size() || number > 65'535)
            return fail("invalid port number");
    }
    return url;
}

std::expected<net::Response, UpdateError> get(const net::Client& client, const boost::urls::url& url,
                                              net::BodySink sink, std::size_t answer_limit,
                                              std::chrono::milliseconds time_limit, GetOptions options) {
    if (!is_https(url)) {
        const std::string host = url.has_authority() && !url.host().empty() ? std::string(url.host()) : "?";
        return std::unexpected(UpdateError::feed(host + " is not an https address"));
    }
    net::Request request("GET", std::string(url.buffer()));
    request.timeout(time_limit);
    request.max_body_bytes(answer_limit);
    request.stop_when(options.stop);
    request.body_sink(std::move(sink));
    if (options.on_success_head) {
        // The plan stays empty: the body still goes to the sink.
        request.on_head([look = std::move(options.on_success_head)](const net::Head& head) {
            if (head.status >= 200 && head.status <= 299) look(head);
            return net::BodyPlan{};
        });
    }
    auto reply = client.send(request);
    if (!reply) {
        const auto& error = reply.error();
        if (error.stage == net::Stage::Redirect && !error.chain.empty() && error.chain.front() == kAwayFromHttps)
            return std::unexpected(UpdateError::feed(std::string(kAwayFromHttps)));
        return std::unexpected(UpdateError::network(error.display()));
    }
    if (const auto final_url = base::parse_absolute_url(reply->url); !final_url || !is_https(*final_url))
        return std::unexpected(UpdateError::feed(std::string(kAwayFromHttps)));
    if (reply->status < 200 || reply->status > 299)
        return std::unexpected(UpdateError::network(fmt::format("HTTP {}", reply->status)));
    return std::move(*reply);
}

std::expected<std::string, UpdateError> get_limited(const net::Client& client, const boost::urls::url& url,
                                                    std::size_t limit, std::chrono::milliseconds time_limit,
                                                    core::base::StopToken stop, const BodyWatch* watch) {
    std::string body;
    bool too_large = false;
    // Whatever way the GET ends, the watch lets go of the body's bytes first.
    struct LetGo {
        const BodyWatch* watch;
        ~LetGo() {
            if (watch) watch->settle();
        }
    } const let_go{watch};
    auto reply = get(client, url,
                     [&](std::string_view piece) -> std::expected<void, std::string> {
                         if (body.size() + piece.size() > limit) {
                             too_large = true;
                             return std::unexpected(std::string("answer too large"));
                         }
                         if (watch && body.size() + piece.size() > body.capacity()) watch->settle();
                         body.append(piece);
                         if (watch) watch->grown(body);
                         return {};
                     },
                     limit, time_limit, {.stop = std::move(stop), .on_success_head = [&](const net::Head& head) {
                                             // Room for the whole body at once, so a big one is never held twice while
                                             // it grows.
                                             if (head.exact_length && *head.exact_length <= limit) {
                                                 if (watch) watch->settle();
                                                 body.reserve(static_cast<std::size_t>(*head.exact_length));
                                             }
                                         }});
    if (!reply) return std::unexpected(reply.error());
    if (too_large) return std::unexpected(UpdateError::not_accepted("answer too large"));
    if (reply->body_error) return std::unexpected(UpdateError::network(reply->body_error->display()));
    return body;
}

}  // namespace velto::core::update
