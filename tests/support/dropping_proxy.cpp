/*
 * Runs an HTTP server on its own thread and replays each request to the target service through a
 * new client, then rebuilds the service's answer for the caller. Whether to cut is decided only
 * once the service has answered, so its work is done by then. The cut rule and its counters are
 * shared by the server's threads and the test's, under mu_.
 */
#include "tests/support/dropping_proxy.h"

#include <httplib.h>

#include <chrono>
#include <stdexcept>

#include "platform/exclusive_port.h"

namespace velto::test {
namespace {

std::string lower_name(std::string name) {
    for (auto& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return name;
}

}  // namespace

DroppingProxy::DroppingProxy(int target_port)
    : server_(std::make_unique<httplib::Server>()), target_port_(target_port) {
    auto handle = [this](const httplib::Request& in, httplib::Response& out) {
        httplib::Client service("127.0.0.1", target_port_);
        service.set_read_timeout(std::chrono::seconds(60));
        httplib::Headers headers;
        // The client writes its own headers for the new connection, so the caller's are left out.
        // Names starting with "remote_" or "local_" are ones httplib's server can add to a request
        // itself, such as REMOTE_ADDR.
        for (const auto& [name, value] : in.headers) {
            const std::string lower = lower_name(name);
            if (lower != "host" && lower != "content-length" && lower != "connection" && lower != "accept-encoding" &&
                !lower.starts_with("remote_") && !lower.starts_with("local_"))
                headers.emplace(name, value);
        }
        const auto type = in.get_header_value("content-type");
        auto answer = [&] {
            if (in.method == "GET") return service.Get(in.target, headers);
            if (in.method == "POST") return service.Post(in.target, headers, in.body, type);
            if (in.method == "PUT") return service.Put(in.target, headers, in.body, type);
            if (in.method == "PATCH") return service.Patch(in.target, headers, in.body, type);
            return service.Delete(in.target, headers, in.body, type);
        }();
        // With no answer from the service the caller gets 502, and no cut is used up.
        if (!answer) {
            out.status = 502;
            return;
        }
        bool cut = false;
        {
            std::lock_guard lk(mu_);
            // The path is compared without its query, though the query is forwarded:
            // "/items?page=2" matches "/items". With `times` 2, the first two matching answers are
            // cut, whatever their status, and the third passes.
            if (to_cut_ > 0 && in.method == method_ && in.path == path_) {
                --to_cut_;
                ++cut_;
                cut = true;
            }
        }
        out.status = answer->status;
        for (const auto& [name, value] : answer->headers) {
            const std::string lower = lower_name(name);
            if (lower != "content-length" && lower != "transfer-encoding" && lower != "connection" &&
                lower != "content-type" && lower != "keep-alive" && lower != "content-encoding")
                out.set_header(name, value);
        }
        const std::string content_type = answer->get_header_value("content-type");
        // A cut answer announces one byte more than its body holds, so that an empty one can be
        // cut too: 1 byte promised, none sent.
        if (!cut) {
            out.set_content(answer->body, content_type);
            return;
        }
        // The status line and headers go, then the connection closes before the body.
        out.set_content_provider(answer->body.size() + 1, content_type,
                                 [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
    };
    const std::string any = R"(.*)";
    server_->Get(any, handle);
    server_->Post(any, handle);
    server_->Put(any, handle);
    server_->Patch(any, handle);
    server_->Delete(any, handle);
    velto::platform::bind_exclusively(*server_);
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("the dropping proxy could not listen on 127.0.0.1");
    // Starts only after the port check, since a throw with the thread running would end the
    // program. The wait below matters to the destructor: stop() has no effect on a server that is
    // not yet running, and the join would then hang.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The handlers use this object's members, so the thread has to end before any of them is
// destroyed.
DroppingProxy::~DroppingProxy() {
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

std::string DroppingProxy::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

// Replaces the earlier rule along with any cuts it had left; the total from cut() goes on
// counting.
void DroppingProxy::cut_answers_to(std::string method, std::string path, int times) {
    std::lock_guard lk(mu_);
    method_ = std::move(method);
    path_ = std::move(path);
    to_cut_ = times;
}

int DroppingProxy::cut() const {
    std::lock_guard lk(mu_);
    return cut_;
}

}  // namespace velto::test
