#pragma once
// The HTTP client every web call goes through, on libcurl. Redirects are followed by our own loop
// (libcurl's automatic following is off) so that a caller's redirect rule decides each hop. The
// client is shared by copies and safe to use from many threads at once; each send is one blocking
// call, meant for the run time's blocking pool.
#include <atomic>
#include <boost/url/url.hpp>
#include <chrono>
#include <climits>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/stop.h"

namespace velto::core::net {

// Reply headers: names lower-cased, in the order received.
class Headers {
public:
    void add(std::string name, std::string value);
    // The first value of the header (name in any case).
    std::optional<std::string> get(std::string_view name) const;
    std::vector<std::string> get_all(std::string_view name) const;
    const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }

private:
    std::vector<std::pair<std::string, std::string>> entries_;
};

// A secret header (a token, a developer session) is kept out of every debug text and log line.
enum class Secrecy : bool { Plain, Secret };

struct HeaderEntry {
    std::string name;
    std::string value;
    // Kept out of every debug text and log line.
    bool sensitive = false;
};

// Where a request failed, which decides how the failure reads to the error rules.
enum class Stage {
    Build,     // the request could not be built (a header value, a URL)
    Connect,   // while the connection (proxy tunnel, TLS handshake included) was being set up
    Send,      // after connecting, before the reply's status and headers arrived
    Body,      // while reading the reply body
    Redirect,  // the redirect rule refused to go on
};

// A failed request: the failure's display text followed by the texts of its causes, most general
// first, as the error-chain rules read them.
struct Error {
    Stage stage = Stage::Send;
    std::vector<std::string> chain;
    // libcurl's result code, 0 when the failure is our own.
    int curl_code = 0;
    // A time limit ran out (the whole request's, the head's or the body's), as opposed to a failure
    // of the transport.
    bool timed_out = false;
    // The request's own body source failed; nothing is known of the transport.
    bool body_source_failed = false;

    // The chain joined by ": " (the request's address is never part of it).
    std::string display() const;
    static Error make(Stage stage, std::string text);
};

// A body that is read piece by piece, so that large files are streamed from disk.
class BodySource {
public:
    virtual ~BodySource() = default;
    virtual std::uint64_t size() const = 0;
    // Starts reading from the beginning again (a redirect that keeps the body resends it).
    virtual std::expected<void, std::string> rewind() = 0;
    // Fills up to out_size bytes; 0 only at the end.
    virtual std::expected<std::size_t, std::string> read(char* out, std::size_t out_size) = 0;
};

// Takes a success reply's body piece by piece instead of keeping it in memory; an error text stops
// the transfer.
using BodySink = std::function<std::expected<void, std::string>(std::string_view piece)>;

// A point on the steady clock that a running request is held to. It may be set, moved or cleared
// while the request runs: the head limit of a request whose body comes from a pipe starts only
// when the body has ended. Safe to use from many threads at once.
class Deadline {
public:
    using time_point = std::chrono::steady_clock::time_point;
    void set(time_point at);
    void set_after(std::chrono::milliseconds d) { set(std::chrono::steady_clock::now() + d); }
    void clear();
    std::optional<time_point> get() const;
    bool passed() const;

private:
    static constexpr std::int64_t kNone = INT64_MAX;
    std::atomic<std::int64_t> at_ns_{kNone};
};

// What the caller learns of the final reply as soon as its status and headers are in, before its
// body is read.
struct Head {
    std::uint16_t status = 0;
    const Headers& headers;
    // The body's exact length, when the reply gives it in advance (a content-length of a reply that
    // is not content-encoded).
    std::optional<std::uint64_t> exact_length;
};
// Where the body of that reply goes: to the sink (piece by piece, whatever the status; the
// response's body stays empty) or, with no sink, into memory; and how long reading it may take,
// counted from the head.
struct BodyPlan {
    BodySink sink;
    std::optional<std::chrono::milliseconds> body_limit;
};
using HeadHook = std::function<BodyPlan(const Head& head)>;

// The exact length the headers give for the body, as Head::exact_length reads it.
std::optional<std::uint64_t> exact_body_length(const Headers& headers);

// Keeps the connections of a series of requests open between them (the parts of one upload), so
// that each request after the first to an origin reuses a connection already made instead of
// opening one. Safe to use from many threads at once; connections close when the last request
// holding the pool is done with it.
class ConnectionPool {
public:
    ConnectionPool();
    ~ConnectionPool();
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;
    // libcurl's share handle (CURLSH*), for the transfer that uses the pool.
    void* share() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

class Request {
public:
    Request() = default;
    Request(std::string method, std::string url) : method_(std::move(method)), url_(std::move(url)) {}

    // Adds a header. A value holding a control character other than tab leaves the request with a
    // build error, which its sending reports instead of sending.
    Request& header(std::string name, std::string value, Secrecy secrecy = Secrecy::Plain);
    // Replaces every header of that name.
    Request& set_header(std::string name, std::string value, Secrecy secrecy = Secrecy::Plain);
    Request& remove_header(std::string_view name);
    bool has_header(std::string_view name) const;
    std::optional<std::string> header_value(std::string_view name) const;
    Request& body(std::string bytes);
    Request& body(std::shared_ptr<BodySource> source);
    Request& timeout(std::chrono::milliseconds t);
    Request& fail(Error error);
    // A 2xx reply's body goes to the sink (the response's body stays empty); other replies are
    // read as usual. A sink's error is the reply's body_error.
    Request& body_sink(BodySink sink);
    const BodySink& sink() const { return sink_; }
    // Once the token is requested, the transfer is given up (its connection closed) within about
    // a second, and the send fails with "the request was given up".
    Request& stop_when(core::base::StopToken token);
    const core::base::StopToken& stop_token() const { return stop_; }
    // The most bytes of a reply body this request reads into memory, whatever the reply's status
    // (redirects and errors too); below the client's own limit. A longer body is a body_error.
    Request& max_body_bytes(std::size_t n);
    // Sends the request over a connection of the pool when one to its origin is open, and leaves its
    // connection there for the next request.
    Request& reuse_connections(std::shared_ptr<ConnectionPool> pool);
    // The reply's status and headers must have arrived by the deadline (none while it is clear);
    // otherwise the request fails as timed out. Checked about once a second while the transfer
    // waits, never while a body source or sink holds the transfer.
    Request& head_deadline(std::shared_ptr<Deadline> deadline);
    // Called once, on the sending thread, with the head of the reply that ends the request (one the
    // client's redirect rule may follow does not); its plan decides where the body goes.
    Request& on_head(HeadHook hook);
    // The reply body comes as the service sent it, content encoding and all (its content-encoding
    // header says which), for a caller that decodes and limits it itself.
    Request& keep_content_encoding();

    const std::string& method() const { return method_; }
    const std::string& url() const { return url_; }
    const std::vector<HeaderEntry>& headers() const { return headers_; }
    const std::optional<std::string>& body_bytes() const { return body_; }
    const std::shared_ptr<BodySource>& body_source() const { return source_; }
    std::optional<std::chrono::milliseconds> timeout() const { return timeout_; }
    const std::optional<Error>& build_error() const { return build_error_; }
    // Method, address and headers, with sensitive values shown as "<redacted>".
    std::string debug_text() const;

private:
    friend class Client;
    std::string method_ = "GET";
    std::string url_;
    std::vector<HeaderEntry> headers_;
    std::optional<std::string> body_;
    std::shared_ptr<BodySource> source_;
    std::optional<std::chrono::milliseconds> timeout_;
    std::optional<Error> build_error_;
    BodySink sink_;
    core::base::StopToken stop_;
    std::optional<std::size_t> max_body_;
    std::shared_ptr<ConnectionPool> pool_;
    std::shared_ptr<Deadline> head_deadline_;
    HeadHook on_head_;
    bool keep_encoding_ = false;
};

struct Response {
    std::uint16_t status = 0;
    Headers headers;
    std::string body;
    // A failure while the body was being read, after the status and headers had arrived.
    std::optional<Error> body_error;
    // The address that gave this reply (the last one followed).
    std::string url;
};

enum class RedirectAction { Follow, Stop, Fail };
struct RedirectDecision {
    RedirectAction action = RedirectAction::Follow;
    std::string error_text;  // for Fail
};
// Given the addresses visited so far (the first request's and every followed target, in order)
// and the next one, decides the redirect.
using RedirectPolicy =
    std::function<RedirectDecision(const std::vector<boost::urls::url>& visited, const boost::urls::url& next)>;

// True when a value can be sent as a header value: no control bytes other than tab.
bool valid_header_value(std::string_view value);

// The largest reply body read into memory; a longer one fails the request.
inline constexpr std::size_t kDefaultMaxBodyBytes = 64u * 1024u * 1024u;

struct ClientConfig {
    std::string user_agent;
    std::chrono::milliseconds connect_timeout{15'000};
    std::vector<HeaderEntry> default_headers;
    RedirectPolicy redirect_policy;  // empty: never follow
    std::size_t max_body_bytes = kDefaultMaxBodyBytes;
    // A PEM bundle of authorities to trust instead of the system's (tests, pinned feeds).
    std::optional<std::string> ca_file;
    // Headers (by name, any case) that only `home_origin` receives: on every hop of a request, also
    // the first, they are left out for any other origin.
    std::string home_origin;
    std::vector<std::string> home_only_headers;
};

class Client {
public:
    explicit Client(ClientConfig config);
    // Sends the request and follows redirects by the client's rule; blocks until the whole reply
    // is read or the request fails.
    std::expected<Response, Error> send(const Request& request) const;
    const ClientConfig& config() const { return config_; }

private:
    ClientConfig config_;
};

class ClientBuilder {
public:
    ClientBuilder& user_agent(std::string ua);
    ClientBuilder& connect_timeout(std::chrono::milliseconds t);
    ClientBuilder& default_headers(std::vector<HeaderEntry> headers);
    ClientBuilder& redirect_policy(RedirectPolicy policy);
    ClientBuilder& max_body_bytes(std::size_t n);
    ClientBuilder& ca_file(std::string path);
    ClientBuilder& home_only_headers(std::string origin, std::vector<std::string> names);
    std::expected<std::shared_ptr<const Client>, Error> build() const;

private:
    ClientConfig config_;
    std::optional<Error> error_;
};

}  // namespace velto::core::net
