#pragma once
// A scripted HTTP service on 127.0.0.1, at a free port or a given one. Its owner scripts answers
// per method and path and reads back every request it received (method, path, query, headers,
// body). The development service (dev_service.h) is one set of such answers; tests script their
// own, or start from the development service's and replace some.
//
// A service may gate requests by their head (gate_heads): a request its gate refuses is answered
// before its body is read, and its connection is closed after the answer, so that the body it
// carries costs nothing; a body limit (given at the start) refuses larger bodies with 413.
//
// Locks: one mutex around the routes and the record; handlers run on the server's threads without
// it, so a handler may script routes or read the record.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace velto::dev_service {

// One field of a multipart/form-data request as the service read it.
struct FormField {
    std::string name;
    std::string filename;
    std::string content_type;
    std::string content;
    // The field's whole size: the record may keep only the head of its content.
    std::size_t size = 0;
};

struct RecordedRequest {
    std::string method;
    std::string path;    // without the query
    std::string target;  // path with the query as sent
    std::map<std::string, std::string> query;
    std::multimap<std::string, std::string> headers;  // names lower-cased
    std::string body;                                 // in the record: empty when bodies are not kept
    std::size_t body_size = 0;
    // The client's port: requests that came over one connection share it.
    int remote_port = 0;
    // The client's address, and the service's own address and port of the connection.
    std::string remote_address;
    std::string local_address;
    int local_port = 0;
    // The fields of a multipart/form-data request (its body is then left empty), by name.
    std::vector<FormField> form;

    // The first value of the header (name in any case), or nothing.
    std::optional<std::string> header(const std::string& name) const;
    bool has_header(const std::string& name) const { return header(name).has_value(); }
};

struct ScriptedResponse {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
    std::chrono::milliseconds delay{0};

    static ScriptedResponse json(int status, std::string body) { return {status, std::move(body)}; }
};

using Handler = std::function<ScriptedResponse(const RecordedRequest&)>;
// A request's head (its method, path, query and headers; no body, body_size as its Content-Length
// says) to the answer that refuses it, or nothing to let it through.
using HeadGate = std::function<std::optional<ScriptedResponse>(const RecordedRequest&)>;

struct TlsFiles {
    std::string cert_pem_path;
    std::string key_pem_path;
};

// The given port cannot be had: another program (or another service) listens on it, "127.0.0.1:4000
// is in use by another program"; or nothing listens, but a connection still holds it after a few
// seconds' wait (one of another program's from that port, or one that ended lately and waits out its
// close): "127.0.0.1:4000 is held by a connection that has not closed yet (nothing listens on it);
// try again in a minute".
struct PortInUse : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class LoopbackService {
public:
    // Plain HTTP, or HTTPS with the given certificate and key, on a free port.
    explicit LoopbackService(std::optional<TlsFiles> tls = std::nullopt);
    // Plain HTTP on the given port (0: a free one); throws when the port cannot be had (PortInUse when
    // something listens on it already, or holds it still after a few seconds). A body larger than `body_limit` bytes
    // (0: no limit) is refused with 413 and never kept.
    explicit LoopbackService(int port, std::size_t body_limit = 0);
    ~LoopbackService();
    LoopbackService(const LoopbackService&) = delete;
    LoopbackService& operator=(const LoopbackService&) = delete;

    int port() const { return port_; }
    // Stops answering: its port refuses connections from now on, as an unreachable service does.
    void stop();
    // "http://127.0.0.1:PORT" (or https).
    std::string base_url() const;

    // Answers to METHOD PATH (exact path, query ignored). A queue: each request takes the next
    // answer and the last one repeats.
    void on(const std::string& method, const std::string& path, ScriptedResponse response);
    void on(const std::string& method, const std::string& path, std::vector<ScriptedResponse> responses);
    void on(const std::string& method, const std::string& path, Handler handler);
    // Answers every request that no route matches (by default 404 with a JSON body).
    void otherwise(Handler handler);
    // That handler (empty when none is set): a test may wrap it.
    Handler fallback() const;
    // Called after each request is answered, with its answer, on the thread that answered it (never
    // for a request that the head gate refused).
    using AfterEach = std::function<void(const RecordedRequest&, const ScriptedResponse&)>;
    void after_each(AfterEach hook);
    // Asks the gate about every request once its head is read, before its body is: a request it
    // refuses gets the gate's answer at once, its body unread, and its connection is closed after
    // the answer (plain HTTP on Linux; over TLS, and in the Windows form, the connection stays). The record keeps its
    // head only, and no route nor after_each hook sees it.
    void gate_heads(HeadGate gate);

    // Whether request bodies (and a form's fields) are kept in the record (large uploads in
    // benchmarks need not be). The handlers see every body whole either way.
    void keep_bodies(bool keep);
    // The record keeps only the first `bytes` of each body and form field (its body_size stays
    // whole); 0: all.
    void keep_body_head(std::size_t bytes);
    // Answers the request as if it had come over the network (recorded like one): for a second
    // server that hands some of its requests to this one.
    ScriptedResponse route(const RecordedRequest& req);
    // The record keeps only the last `count` requests (a service that runs for hours); 0: all.
    void keep_last(std::size_t count);

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests_to(const std::string& method, const std::string& path) const;
    // The bearer tokens those requests carried, in order ("" for a request without one).
    std::vector<std::string> bearer_tokens_to(const std::string& method, const std::string& path) const;
    void clear_requests();

private:
    void start(std::optional<TlsFiles> tls, int port, std::size_t body_limit);
    // The gate's answer to a request's head; nothing when there is no gate or it lets it through.
    std::optional<ScriptedResponse> refusal_of(const RecordedRequest& head);
    // Keeps the request in the record, as much of it as the record keeps; with the lock held.
    void record(const RecordedRequest& req);
    struct Route {
        std::vector<ScriptedResponse> queue;
        std::size_t next = 0;
        Handler handler;
    };
    ScriptedResponse answer(const RecordedRequest& req);

    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    bool tls_ = false;
    mutable std::mutex mu_;
    std::map<std::pair<std::string, std::string>, Route> routes_;
    Handler fallback_;
    AfterEach after_each_;
    HeadGate head_gate_;
    std::vector<RecordedRequest> requests_;
    bool keep_bodies_ = true;
    std::size_t body_head_ = 0;
    std::size_t keep_last_ = 0;
};

}  // namespace velto::dev_service
