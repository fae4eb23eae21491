#include "dev_service/loopback_service.h"

#include <httplib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/exclusive_port.h"

namespace velto::dev_service {
namespace {
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}
}  // namespace

std::optional<std::string> RecordedRequest::header(const std::string& name) const {
    auto it = headers.find(lower(name));
    if (it == headers.end()) return std::nullopt;
    return it->second;
}

LoopbackService::LoopbackService(std::optional<TlsFiles> tls) { start(std::move(tls), 0); }

LoopbackService::LoopbackService(int port) { start(std::nullopt, port); }

void LoopbackService::start(std::optional<TlsFiles> tls, int port) {
    if (tls) {
        server_ = std::make_unique<httplib::SSLServer>(tls->cert_pem_path.c_str(), tls->key_pem_path.c_str());
        tls_ = true;
    } else {
        server_ = std::make_unique<httplib::Server>();
    }
    if (!server_->is_valid()) throw std::runtime_error("the loopback service could not be set up");
    // The port is this service's alone: a second service on it fails here instead of sharing it.
    platform::bind_exclusively(*server_);
    // A body that velto relays from a page comes as the page writes it; velto itself waits 120 s for
    // a piece, and the service waits as long (the library's 5 s answered a slow page's upload with 400).
    server_->set_read_timeout(std::chrono::seconds(120));
    // A POST without a length and without chunks has no body (as `curl -X POST` sends it); the library
    // would otherwise wait for the client to close the connection.
    server_->set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
        if (req.method == "POST" && !req.has_header("Content-Length") && !req.has_header("Transfer-Encoding"))
            // The request is the server's own (not const) object; the hook only sees it as const.
            const_cast<httplib::Request&>(req).headers.emplace("Content-Length", "0");
        return httplib::Server::HandlerResponse::Unhandled;
    });
    auto handle = [this](const httplib::Request& in, httplib::Response& out) {
        RecordedRequest req;
        req.method = in.method;
        req.path = in.path;
        req.target = in.target;
        for (const auto& [k, v] : in.params) req.query[k] = v;
        for (const auto& [k, v] : in.headers) req.headers.emplace(lower(k), v);
        req.body_size = in.body.size();
        req.remote_port = in.remote_port;
        req.remote_address = in.remote_addr;
        req.local_address = in.local_addr;
        req.local_port = in.local_port;
        req.body = in.body;
        for (const auto& [name, f] : in.files) req.form.push_back({f.name, f.filename, f.content_type, f.content});
        ScriptedResponse r = answer(req);
        if (r.delay.count() > 0) std::this_thread::sleep_for(r.delay);
        out.status = r.status;
        for (const auto& [k, v] : r.headers) out.set_header(k, v);
        if (r.content_type.empty())
            out.body = r.body;  // no content type at all
        else
            out.set_content(r.body, r.content_type);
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
        const int error = errno;
        if (port == 0) throw std::runtime_error("the loopback service could not listen on 127.0.0.1");
        const std::string where = "127.0.0.1:" + std::to_string(port);
        if (error == EADDRINUSE) throw PortInUse(where + " is in use by another program");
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

void LoopbackService::after_each(std::function<void(const RecordedRequest&)> hook) {
    std::lock_guard lk(mu_);
    after_each_ = std::move(hook);
}

ScriptedResponse LoopbackService::answer(const RecordedRequest& req) {
    Handler handler;
    std::function<void(const RecordedRequest&)> after;
    std::optional<ScriptedResponse> queued;
    {
        std::lock_guard lk(mu_);
        requests_.push_back(req);
        if (!keep_bodies_)
            requests_.back().body.clear();
        else if (body_head_ && requests_.back().body.size() > body_head_)
            requests_.back().body.resize(body_head_);
        if (keep_last_ && requests_.size() > keep_last_)
            requests_.erase(requests_.begin(), requests_.end() - static_cast<std::ptrdiff_t>(keep_last_));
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
    if (after) after(req);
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
