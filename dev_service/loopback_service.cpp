#include "dev_service/loopback_service.h"

#include <httplib.h>

#ifndef _WIN32
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "platform/exclusive_port.h"

namespace velto::dev_service {
namespace {
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Set on a connection's thread when the answer just given ends its connection: the request was
// refused by its head, and the body it announced was never read (the next bytes on the connection
// are that body, not a request).
#ifndef _WIN32
thread_local bool t_close_after_answer = false;
// The refusal of a request whose small body is read (and dropped) before it is answered, so that
// its connection goes on (and its client, which sent the body with its head, reads the answer
// instead of a reset); set by the head's check, answered in place of the routes.
thread_local std::optional<ScriptedResponse> t_refusal;
#endif

// A refused body up to this size is read and dropped; a larger one is never read.
constexpr std::size_t kRefusedBodyRead = 64 * 1024;
// How long a connection closed before its body was read still takes (and drops) what its client
// sends, so that the client reads the answer before the connection goes.
constexpr int kLingerMs = 500;

// The dev service runs on Linux; the Windows form of this service (the tests' fakes under wine)
// keeps the library's own connections, and is never given a gate.
#ifndef _WIN32
int poll_socket(socket_t sock, short events, int ms) {
    pollfd one{sock, events, 0};
    int ready = 0;
    while ((ready = ::poll(&one, 1, ms)) < 0 && errno == EINTR) {}
    return ready;
}
void close_socket(socket_t sock) {
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
}
constexpr int kSendFlags = MSG_NOSIGNAL;
using AddressLength = socklen_t;

int milliseconds_of(time_t sec, time_t usec) { return static_cast<int>(sec * 1000 + usec / 1000); }

// The numeric address and port of a socket's end (getpeername or getsockname).
template <typename Name>
void address_of(socket_t sock, Name name, std::string& ip, int& port) {
    sockaddr_storage address{};
    auto length = static_cast<AddressLength>(sizeof(address));
    if (name(sock, reinterpret_cast<sockaddr*>(&address), &length) != 0) return;
    std::array<char, NI_MAXHOST> host{};
    std::array<char, NI_MAXSERV> service{};
    if (getnameinfo(reinterpret_cast<sockaddr*>(&address), length, host.data(), static_cast<AddressLength>(host.size()),
                    service.data(), static_cast<AddressLength>(service.size()), NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return;
    ip = host.data();
    port = std::atoi(service.data());
}

// One connection's bytes, read through a buffer of its own, each wait within the server's time
// limits.
class ConnectionStream final : public httplib::Stream {
public:
    ConnectionStream(socket_t sock, int read_ms, int write_ms) : sock_(sock), read_ms_(read_ms), write_ms_(write_ms) {}

    bool buffered() const { return next_ < filled_; }
    bool is_readable() const override { return buffered() || poll_socket(sock_, POLLIN, read_ms_) > 0; }
    bool is_writable() const override { return poll_socket(sock_, POLLOUT, write_ms_) > 0; }
    ssize_t read(char* ptr, size_t size) override {
        if (!buffered()) {
            if (poll_socket(sock_, POLLIN, read_ms_) <= 0) return -1;
            const auto got = ::recv(sock_, buffer_.data(), static_cast<int>(buffer_.size()), 0);
            if (got <= 0) return got;
            next_ = 0;
            filled_ = static_cast<std::size_t>(got);
        }
        const std::size_t n = std::min(size, filled_ - next_);
        std::memcpy(ptr, buffer_.data() + next_, n);
        next_ += n;
        return static_cast<ssize_t>(n);
    }
    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable()) return -1;
        return ::send(sock_, ptr, static_cast<int>(std::min<size_t>(size, 1u << 30)), kSendFlags);
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        address_of(
            sock_, [](auto... a) { return ::getpeername(a...); }, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        address_of(
            sock_, [](auto... a) { return ::getsockname(a...); }, ip, port);
    }
    socket_t socket() const override { return sock_; }

private:
    socket_t sock_;
    int read_ms_;
    int write_ms_;
    std::array<char, 16384> buffer_{};
    std::size_t next_ = 0;
    std::size_t filled_ = 0;
};

// The plain server, whose connections end after an answer given to a request's head alone: the
// library would read the unread body that follows as the next request, a line of it as long as a
// stranger makes it. Otherwise its connections go as the library's do: up to its keep-alive count
// of requests, each waited for up to its keep-alive time, while the server runs.
class GatedServer final : public httplib::Server {
    bool process_and_close_socket(socket_t sock) override {
        ConnectionStream stream(sock, milliseconds_of(read_timeout_sec_, read_timeout_usec_),
                                milliseconds_of(write_timeout_sec_, write_timeout_usec_));
        bool ok = true;
        for (std::size_t left = keep_alive_max_count_; ok && left > 0; --left) {
            if (!next_request_comes(stream, sock)) break;
            bool closed = false;
            t_close_after_answer = false;
            ok = process_request(stream, left == 1, closed, nullptr);
            if (t_close_after_answer) {
                linger(sock);
                break;
            }
            if (closed) break;
        }
        close_socket(sock);
        return ok;
    }

    // The answer is out: the connection says it is done, and drops what the client still sends for
    // a moment, as a client that sends its whole body before it reads gets its answer that way.
    static void linger(socket_t sock) {
        ::shutdown(sock, SHUT_WR);
        std::array<char, 16384> dropped{};
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLingerMs);
        while (std::chrono::steady_clock::now() < until) {
            if (poll_socket(sock, POLLIN, 50) <= 0) continue;
            if (::recv(sock, dropped.data(), static_cast<int>(dropped.size()), 0) <= 0) return;
        }
    }

    // Whether the connection brings another request within the keep-alive time; a server that
    // stops waits no longer.
    bool next_request_comes(const ConnectionStream& stream, socket_t sock) const {
        if (stream.buffered()) return true;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(keep_alive_timeout_sec_);
        while (svr_sock_ != INVALID_SOCKET) {
            const int ready = poll_socket(sock, POLLIN, 50);
            if (ready != 0) return ready > 0;
            if (std::chrono::steady_clock::now() >= until) return false;
        }
        return false;
    }
};

#endif

// A request's head as the record and the gate see it: its body and form left out, its body size as
// its Content-Length says (0 without one).
RecordedRequest head_of(const httplib::Request& in) {
    RecordedRequest req;
    req.method = in.method;
    req.path = in.path;
    req.target = in.target;
    for (const auto& [k, v] : in.params) req.query[k] = v;
    for (const auto& [k, v] : in.headers) req.headers.emplace(lower(k), v);
    const std::string length = in.get_header_value("Content-Length");
    std::size_t declared = 0;
    if (std::from_chars(length.data(), length.data() + length.size(), declared).ec == std::errc())
        req.body_size = declared;
    req.remote_port = in.remote_port;
    req.remote_address = in.remote_addr;
    req.local_address = in.local_addr;
    req.local_port = in.local_port;
    return req;
}

// How long a port held by a connection and listened on by nobody is waited for.
constexpr auto kHeldPortWait = std::chrono::seconds(5);

// Whether a program accepts connections on the port (it need not answer).
bool someone_listens(int port) {
    httplib::Client probe("127.0.0.1", port);
    probe.set_connection_timeout(std::chrono::seconds(1));
    probe.set_read_timeout(std::chrono::seconds(1));
    const auto answer = probe.Get("/");
    return answer || answer.error() != httplib::Error::Connection;
}

void write_answer(const ScriptedResponse& r, httplib::Response& out) {
    out.status = r.status;
    for (const auto& [k, v] : r.headers) out.set_header(k, v);
    if (r.content_type.empty())
        out.body = r.body;  // no content type at all
    else
        out.set_content(r.body, r.content_type);
}

}  // namespace

std::optional<std::string> RecordedRequest::header(const std::string& name) const {
    auto it = headers.find(lower(name));
    if (it == headers.end()) return std::nullopt;
    return it->second;
}

LoopbackService::LoopbackService(std::optional<TlsFiles> tls) { start(std::move(tls), 0, 0); }

LoopbackService::LoopbackService(int port, std::size_t body_limit) { start(std::nullopt, port, body_limit); }

void LoopbackService::start(std::optional<TlsFiles> tls, int port, std::size_t body_limit) {
    if (tls) {
        server_ = std::make_unique<httplib::SSLServer>(tls->cert_pem_path.c_str(), tls->key_pem_path.c_str());
        tls_ = true;
    } else {
#ifdef _WIN32
        server_ = std::make_unique<httplib::Server>();
#else
        server_ = std::make_unique<GatedServer>();
#endif
    }
    if (!server_->is_valid()) throw std::runtime_error("the loopback service could not be set up");
    // The port is this service's alone: a second service on it fails here instead of sharing it.
    platform::bind_exclusively(*server_);
    // A body that velto relays from a page comes as the page writes it; velto itself waits 120 s for
    // a piece, and the service waits as long (the library's 5 s answered a slow page's upload with 400).
    server_->set_read_timeout(std::chrono::seconds(120));
    // A POST without a length and without chunks has no body (as `curl -X POST` sends it); the library
    // would otherwise wait for the client to close the connection.
    // Nothing larger than the limit is read: the library answers a longer chunked body with 413, and
    // the head's check below refuses a longer Content-Length before any of it comes.
    if (body_limit > 0) server_->set_payload_max_length(body_limit);
#ifdef _WIN32
    // The Windows form (the tests' fakes under wine) is given no gate: the library reads each body.
    server_->set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
        if (req.method == "POST" && !req.has_header("Content-Length") && !req.has_header("Transfer-Encoding"))
            // The request is the server's own (not const) object; the hook only sees it as const.
            const_cast<httplib::Request&>(req).headers.emplace("Content-Length", "0");
        return httplib::Server::HandlerResponse::Unhandled;
    });
#else
    // Every request's head passes the gate before its body is read: a refused one is answered at once
    // (its body, unread, costs nothing), and its connection ends with the answer; one whose body is
    // small (as a page's form sends it with its head) is answered once that body is read and dropped.
    // The record keeps the refused request's head.
    enum class BodyFirst : bool { No, Yes };
    const auto refused_head = [this, body_limit](const httplib::Request& req, httplib::Response& res,
                                                 BodyFirst small_body_first) -> std::optional<int> {
        const RecordedRequest head = head_of(req);
        std::optional<ScriptedResponse> refusal;
        if (body_limit > 0 && head.body_size > body_limit)
            refusal = ScriptedResponse::json(413, R"({"error":"payload_too_large"})");
        else
            refusal = refusal_of(head);
        if (!refusal) return std::nullopt;
        {
            std::lock_guard lk(mu_);
            record(head);
        }
        if (small_body_first == BodyFirst::Yes && head.body_size <= kRefusedBodyRead &&
            !req.has_header("Transfer-Encoding")) {
            t_refusal = std::move(refusal);
            return std::nullopt;
        }
        write_answer(*refusal, res);
        res.set_header("Connection", "close");
        t_close_after_answer = true;
        return refusal->status;
    };
    server_->set_pre_routing_handler([refused_head](const httplib::Request& req, httplib::Response& res) {
        t_refusal.reset();
        if (req.method == "POST" && !req.has_header("Content-Length") && !req.has_header("Transfer-Encoding"))
            // The request is the server's own (not const) object; the hook only sees it as const.
            const_cast<httplib::Request&>(req).headers.emplace("Content-Length", "0");
        return refused_head(req, res, BodyFirst::Yes) ? httplib::Server::HandlerResponse::Handled
                                                      : httplib::Server::HandlerResponse::Unhandled;
    });
    // A client that asks before it sends its body (Expect: 100-continue) hears the refusal instead,
    // and sends none.
    server_->set_expect_100_continue_handler([refused_head](const httplib::Request& req, httplib::Response& res) {
        return refused_head(req, res, BodyFirst::No).value_or(100);
    });
#endif
    auto handle = [this](const httplib::Request& in, httplib::Response& out) {
#ifndef _WIN32
        if (auto refusal = std::exchange(t_refusal, std::nullopt)) return write_answer(*refusal, out);
#endif
        RecordedRequest req = head_of(in);
        req.body_size = in.body.size();
        // The body moves, not copied: the request is the server's own object (the hook sees it as
        // const), and nothing reads its body after the handler, so an upload is held once.
        req.body = std::move(const_cast<httplib::Request&>(in).body);
        for (const auto& [name, f] : in.files)
            req.form.push_back({f.name, f.filename, f.content_type, f.content, f.content.size()});
        ScriptedResponse r = answer(req);
        if (r.delay.count() > 0) std::this_thread::sleep_for(r.delay);
        write_answer(r, out);
    };
    const std::string any = R"(.*)";
    server_->Get(any, handle);
    server_->Post(any, handle);
    server_->Put(any, handle);
    server_->Patch(any, handle);
    server_->Delete(any, handle);
    server_->Options(any, handle);
    errno = 0;
    if (port == 0) {
        port_ = server_->bind_to_any_port("127.0.0.1");
    } else if (server_->bind_to_port("127.0.0.1", port)) {
        port_ = port;
    }
    if (port_ <= 0) {
        int error = errno;
        if (port == 0) throw std::runtime_error("the loopback service could not listen on 127.0.0.1");
        const std::string where = "127.0.0.1:" + std::to_string(port);
        if (error == EADDRINUSE) {
            if (someone_listens(port)) throw PortInUse(where + " is in use by another program");
            // Nobody listens, yet the port is held: by a connection of another program from that port,
            // or by one that ended a moment ago and waits out its close (as a run just quit leaves
            // them). Such a hold ends by itself: the port is waited for a little.
            const auto until = std::chrono::steady_clock::now() + kHeldPortWait;
            while (port_ <= 0 && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                errno = 0;
                if (server_->bind_to_port("127.0.0.1", port)) port_ = port;
                error = errno;
            }
            if (port_ <= 0 && error == EADDRINUSE)
                throw PortInUse(where +
                                " is held by a connection that has not closed yet (nothing listens on it); try again "
                                "in a minute");
        }
        if (port_ <= 0)
            throw std::runtime_error("the loopback service could not listen on " + where +
                                     (error ? " (" + std::string(std::strerror(error)) + ")" : std::string()));
    }
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // The socket is bound and listening already; wait only until the accept loop runs.
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LoopbackService::~LoopbackService() { stop(); }

void LoopbackService::stop() {
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

std::string LoopbackService::base_url() const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

void LoopbackService::on(const std::string& method, const std::string& path, ScriptedResponse response) {
    on(method, path, std::vector<ScriptedResponse>{std::move(response)});
}

void LoopbackService::on(const std::string& method, const std::string& path, std::vector<ScriptedResponse> responses) {
    std::lock_guard lk(mu_);
    routes_[{method, path}] = Route{std::move(responses), 0, nullptr};
}

void LoopbackService::on(const std::string& method, const std::string& path, Handler handler) {
    std::lock_guard lk(mu_);
    routes_[{method, path}] = Route{{}, 0, std::move(handler)};
}

void LoopbackService::otherwise(Handler handler) {
    std::lock_guard lk(mu_);
    fallback_ = std::move(handler);
}

Handler LoopbackService::fallback() const {
    std::lock_guard lk(mu_);
    return fallback_;
}

void LoopbackService::after_each(AfterEach hook) {
    std::lock_guard lk(mu_);
    after_each_ = std::move(hook);
}

void LoopbackService::gate_heads(HeadGate gate) {
    std::lock_guard lk(mu_);
    head_gate_ = std::move(gate);
}

std::optional<ScriptedResponse> LoopbackService::refusal_of(const RecordedRequest& head) {
    HeadGate gate;
    {
        std::lock_guard lk(mu_);
        gate = head_gate_;
    }
    if (!gate) return std::nullopt;
    return gate(head);
}

void LoopbackService::record(const RecordedRequest& req) {
    // The record holds its own copy of what it keeps, no larger than that (a body cut to its head
    // keeps none of the rest's allocation).
    const auto kept = [this](const std::string& bytes) {
        if (!keep_bodies_) return std::string();
        return body_head_ ? bytes.substr(0, body_head_) : bytes;
    };
    RecordedRequest& r = requests_.emplace_back();
    r.method = req.method;
    r.path = req.path;
    r.target = req.target;
    r.query = req.query;
    r.headers = req.headers;
    r.body = kept(req.body);
    r.body_size = req.body_size;
    r.remote_port = req.remote_port;
    r.remote_address = req.remote_address;
    r.local_address = req.local_address;
    r.local_port = req.local_port;
    for (const auto& f : req.form)
        r.form.push_back({f.name, f.filename, f.content_type, kept(f.content), std::max(f.size, f.content.size())});
    if (keep_last_ && requests_.size() > keep_last_)
        requests_.erase(requests_.begin(), requests_.end() - static_cast<std::ptrdiff_t>(keep_last_));
}

ScriptedResponse LoopbackService::answer(const RecordedRequest& req) {
    Handler handler;
    AfterEach after;
    std::optional<ScriptedResponse> queued;
    {
        std::lock_guard lk(mu_);
        record(req);
        after = after_each_;
        auto it = routes_.find({req.method, req.path});
        if (it != routes_.end()) {
            Route& route = it->second;
            if (route.handler) {
                handler = route.handler;
            } else if (!route.queue.empty()) {
                const std::size_t i = std::min(route.next, route.queue.size() - 1);
                route.next++;
                queued = route.queue[i];
            }
        } else {
            handler = fallback_;
        }
    }
    ScriptedResponse r = queued    ? std::move(*queued)
                         : handler ? handler(req)
                                   : ScriptedResponse{404, R"({"error":"not scripted"})"};
    if (after) after(req, r);
    return r;
}

void LoopbackService::keep_bodies(bool keep) {
    std::lock_guard lk(mu_);
    keep_bodies_ = keep;
}

void LoopbackService::keep_body_head(std::size_t bytes) {
    std::lock_guard lk(mu_);
    body_head_ = bytes;
}

ScriptedResponse LoopbackService::route(const RecordedRequest& req) { return answer(req); }

void LoopbackService::keep_last(std::size_t count) {
    std::lock_guard lk(mu_);
    keep_last_ = count;
}

std::vector<RecordedRequest> LoopbackService::requests() const {
    std::lock_guard lk(mu_);
    return requests_;
}

std::vector<RecordedRequest> LoopbackService::requests_to(const std::string& method, const std::string& path) const {
    std::lock_guard lk(mu_);
    std::vector<RecordedRequest> out;
    for (const auto& r : requests_)
        if (r.method == method && r.path == path) out.push_back(r);
    return out;
}

std::vector<std::string> LoopbackService::bearer_tokens_to(const std::string& method, const std::string& path) const {
    std::vector<std::string> tokens;
    for (const auto& r : requests_to(method, path)) {
        const std::string value = r.header("authorization").value_or("");
        tokens.push_back(value.starts_with("Bearer ") ? value.substr(7) : std::string());
    }
    return tokens;
}

void LoopbackService::clear_requests() {
    std::lock_guard lk(mu_);
    requests_.clear();
}

}  // namespace velto::dev_service
