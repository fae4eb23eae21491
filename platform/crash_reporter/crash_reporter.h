#pragma once
// A small crash reporter: events in the common error-tracking JSON form, a before-send callback
// that may keep an event back, a global scope with tags, capture of events, messages and panics,
// and a sender thread that posts each event to the project's store endpoint with libcurl.
//
// The endpoint address has the usual form <scheme>://<public key>@<host>[:port]/<path>/<project>;
// events go to <scheme>://<host>[:port]/<path>/api/<project>/store/. Only https is accepted, except
// for a loopback host (a local collector or a test).
#include <nlohmann/json.hpp>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/crash_capture.h"

namespace velto::platform::crash_reporter {

// The event record, in the reporter's JSON form: "event_id" (32 hex digits), "level", "platform",
// "timestamp", "release", "environment", "exception" {"values": [...]}, "threads", "message",
// "tags", and the other fields of that form.
using Event = nlohmann::json;

enum class Level { Debug, Info, Warning, Error, Fatal };

struct Dsn {
    std::string scheme;
    std::string public_key;
    std::string host;
    int port = 0;
    std::string path;  // between the host and the project, without a trailing "/"
    std::string project;
    std::string store_url() const;
};

// Reads an endpoint address; nothing when it is not of the form above.
std::optional<Dsn> parse_dsn(std::string_view text);

struct Options {
    std::string dsn;
    std::string release;
    std::string environment;
    // Runs for every event on the capturing thread; nothing keeps the event from being sent.
    std::function<std::optional<Event>(Event)> before_send;
    std::size_t max_breadcrumbs = 100;
    std::optional<std::string> server_name;
    bool default_integrations = true;
    bool panic_integration = false;  // every panic becomes an event
    bool attach_stacktrace = false;  // stack traces on message events
    double sample_rate = 1.0;
    std::chrono::milliseconds send_timeout{10'000};
};

class Client {
public:
    // Fails with "invalid value for DSN" when the address does not read.
    static std::expected<std::shared_ptr<Client>, std::string> init(Options options);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool is_enabled() const { return true; }
    const Options& options() const { return options_; }
    void set_tag(std::string key, std::string value);
    // Fills the scope's fields into the event, runs before-send and queues what it gives back.
    // Gives the event's id text (the UUID in lower case with hyphens).
    std::string capture_event(Event event);
    std::string capture_message(std::string text, Level level);
    // A panic (broken invariant): an event with one exception of type "panic" and the stack here.
    std::string capture_panic(std::string message, std::string location, std::string thread);
    // A crash nothing caught (platform/crash_capture.h): an event with its exception and stack.
    std::string capture_crash(const Crash& crash, std::string thread);
    // Waits until every queued event was sent (or given up); false when the time ran out first.
    bool flush(std::chrono::milliseconds timeout);

    struct Impl;

private:
    explicit Client(Options options);
    Options options_;
    std::unique_ptr<Impl> impl_;
};

// The process-wide client, once installed.
void bind_client(std::shared_ptr<Client> client);
std::shared_ptr<Client> current_client();

// A fresh random event id (32 lower-case hex digits) and its 36-character text with hyphens.
std::string new_event_id();
std::string event_id_text(const Event& event);

std::string_view level_name(Level level);

}  // namespace velto::platform::crash_reporter
