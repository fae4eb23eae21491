/*
 * Turns panics, crashes and plain messages into JSON events and posts them over HTTP to the
 * collector a DSN names. Client::init parses the DSN and starts one sender thread; the capture
 * calls complete an event on the caller's thread, queue its text and return an id without waiting
 * for the network. The sender takes one report at a time, tries it once and drops it whatever the
 * outcome. One mutex guards the queue and the tags. Destroying a client discards what is still
 * queued, so flush has to come first when those reports matter.
 */
#include "platform/crash_reporter/crash_reporter.h"

#include <curl/curl.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "platform/certificate_store.h"
#include "platform/crash_capture.h"
#include "platform/process.h"
#include "platform/random.h"

namespace velto::platform::crash_reporter {
namespace {

bool is_loopback(std::string_view host) {
    return host == "127.0.0.1" || host == "localhost" || host == "[::1]" || host == "::1";
}

// Wall-clock time since the epoch with millisecond precision: 1500 ms becomes 1.5.
double now_seconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count() / 1000.0;
}

std::mutex& hub_mutex() {
    static std::mutex mu;
    return mu;
}
// The hub's pointer is never freed, so a client still bound at exit does not get its destructor
// run, and its queue is not waited for. Access it only with hub_mutex held.
std::shared_ptr<Client>& hub_client() {
    static auto* c = new std::shared_ptr<Client>();  // outlives static destructors
    return *c;
}

}  // namespace

std::string_view level_name(Level level) {
    switch (level) {
        case Level::Debug: return "debug";
        case Level::Info: return "info";
        case Level::Warning: return "warning";
        case Level::Error: return "error";
        case Level::Fatal: return "fatal";
    }
    // Reached only by a value outside the enumeration, for instance one cast from an integer.
    return "error";
}

// Expects a parsed Dsn, whose path has no trailing slash. Host h, port 8443, path "/base" and
// project "42" give h:8443/base/api/42/store/ after the scheme; with https and port 443 the port
// is left out.
std::string Dsn::store_url() const {
    std::string hostport = host;
    const bool default_port = (scheme == "https" && port == 443) || (scheme == "http" && port == 80);
    if (!default_port) hostport += fmt::format(":{}", port);
    return fmt::format("{}://{}{}/api/{}/store/", scheme, hostport, path, project);
}

std::optional<Dsn> parse_dsn(std::string_view text) {
    Dsn d;
    auto sep = text.find("://");
    if (sep == std::string_view::npos) return std::nullopt;
    d.scheme = std::string(text.substr(0, sep));
    if (d.scheme != "https" && d.scheme != "http") return std::nullopt;
    std::string_view rest = text.substr(sep + 3);
    auto at = rest.find('@');
    auto slash = rest.find('/');
    // The '@' must come before the first '/', otherwise it belongs to the path and there is no
    // key.
    if (at == std::string_view::npos || slash == std::string_view::npos || at > slash) return std::nullopt;
    std::string_view key = rest.substr(0, at);
    if (auto colon = key.find(':'); colon != std::string_view::npos)
        key = key.substr(0, colon);  // an old secret part is not used
    if (key.empty()) return std::nullopt;
    for (char c : key)
        if (!std::isalnum(static_cast<unsigned char>(c))) return std::nullopt;
    d.public_key = std::string(key);
    std::string_view hostport = rest.substr(at + 1, slash - at - 1);
    std::string_view path = rest.substr(slash);
    if (hostport.empty()) return std::nullopt;
    d.port = d.scheme == "https" ? 443 : 80;
    // The last colon starts a port unless the text ends in ']': "[::1]" is a bare IPv6 host, while
    // "[::1]:8080" splits into "[::1]" and 8080. The brackets stay in the host, as the URL needs
    // them.
    if (auto colon = hostport.rfind(':'); colon != std::string_view::npos && hostport.back() != ']') {
        std::string_view p = hostport.substr(colon + 1);
        // Five digits at most keep v at 99999 or less, so the sum cannot overflow before the range
        // check.
        if (p.empty() || p.size() > 5) return std::nullopt;
        int v = 0;
        for (char c : p) {
            if (c < '0' || c > '9') return std::nullopt;
            v = v * 10 + (c - '0');
        }
        if (v <= 0 || v > 65535) return std::nullopt;
        d.port = v;
        hostport = hostport.substr(0, colon);
    }
    for (char c : hostport)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '[' || c == ']' || c == ':'))
            return std::nullopt;
    d.host = std::string(hostport);
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    // With trailing slashes gone, the last segment is the project: "/base/42/" gives path "/base"
    // and project "42", "/42" gives an empty path. A path of slashes alone is empty by now and
    // finds no slash.
    auto last = path.rfind('/');
    if (last == std::string_view::npos) return std::nullopt;
    d.project = std::string(path.substr(last + 1));
    d.path = std::string(path.substr(0, last));
    if (d.project.empty()) return std::nullopt;
    for (char c : d.project)
        if (!std::isalnum(static_cast<unsigned char>(c))) return std::nullopt;
    // Reports must not travel in the clear, except to a collector on this machine.
    if (d.scheme == "http" && !is_loopback(d.host)) return std::nullopt;
    return d;
}

// Gives 32 lower-case hex digits without dashes.
std::string new_event_id() {
    std::array<std::byte, 16> b{};
    if (!system_random().fill(b)) {
        // Ids only need to be unique enough to tell reports apart.
        auto t = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        // The eight clock bytes are used twice; the XOR with i * 37 makes the halves differ. Bytes
        // 1 and 9 hold the same clock byte, XORed with 37 and with 77 (333 cut to eight bits).
        for (std::size_t i = 0; i < 16; ++i) b[i] = static_cast<std::byte>((t >> ((i % 8) * 8)) ^ (i * 37));
    }
    // These two lines set the version 4 and variant bits of a random UUID, in the fallback case
    // too.
    b[6] = (b[6] & std::byte{0x0f}) | std::byte{0x40};
    b[8] = (b[8] & std::byte{0x3f}) | std::byte{0x80};
    std::string out;
    for (auto x : b) out += fmt::format("{:02x}", static_cast<unsigned>(x));
    return out;
}

// The id in the dashed 8-4-4-4-12 form. An id that does not have 32 characters once dashes are
// removed comes back lower-cased but ungrouped, and a missing or non-string one as empty text.
std::string event_id_text(const Event& event) {
    std::string hex;
    if (auto it = event.find("event_id"); it != event.end() && it->is_string()) hex = it->get<std::string>();
    std::string clean;
    for (char c : hex)
        if (c != '-') clean += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (clean.size() != 32) return clean;
    return clean.substr(0, 8) + "-" + clean.substr(8, 4) + "-" + clean.substr(12, 4) + "-" + clean.substr(16, 4) + "-" +
           clean.substr(20);
}

// `mu` guards queue, in_flight, stopping and tags. `dsn` is written before the sender starts and
// only read afterwards, so it needs no lock. The sender and flush callers wait on the same `cv`,
// which is why wake-ups use notify_all.
struct Client::Impl {
    Dsn dsn;
    std::mutex mu;
    std::condition_variable cv;
    std::deque<std::string> queue;
    std::size_t in_flight = 0;
    bool stopping = false;
    nlohmann::json tags = nlohmann::json::object();
    std::thread sender;

    void send_loop(std::chrono::milliseconds timeout) {
        CURL* curl = curl_easy_init();
        const std::string url = dsn.store_url();
        const std::string auth = fmt::format(
            "X-Sentry-Auth: Sentry sentry_version=7, sentry_client=velto-reporter/1.0, sentry_key={}", dsn.public_key);
        for (;;) {
            std::string body;
            {
                std::unique_lock lk(mu);
                cv.wait(lk, [&] { return stopping || !queue.empty(); });
                // An empty queue here means the wait ended because of `stopping`.
                if (queue.empty()) break;
                body = std::move(queue.front());
                queue.pop_front();
                // Counted under the same lock as the pop; otherwise flush could see an empty queue
                // and nothing in flight while this report is still unsent.
                ++in_flight;
            }
            // Without a curl handle reports are still taken off the queue and dropped, so flush
            // can finish.
            if (curl) {
                // Clears the options of the previous report but keeps open connections for reuse.
                curl_easy_reset(curl);
                curl_slist* headers = nullptr;
                headers = curl_slist_append(headers, "Content-Type: application/json");
                headers = curl_slist_append(headers, auth.c_str());
                curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
                curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
                // curl does not copy the body; `body` must stay unchanged until the transfer is
                // over.
                curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
                curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
                // Also bounds how long the destructor can wait for this transfer; curl takes zero
                // as no limit.
                curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
                // Keeps curl from using signals for timeouts, which does not suit a program with
                // several threads.
                curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
                // A redirect is not followed, so the report and its key go only to the DSN's host.
                curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
                curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https,http");
                if (use_system_certificate_store())
                    curl_easy_setopt(curl, CURLOPT_SSL_OPTIONS, long{CURLSSLOPT_NATIVE_CA});
                // Discards the answer, which curl would otherwise write to standard output.
                // Returning the full size tells curl to go on; the plus sign turns the lambda into
                // the plain function pointer a variadic call needs.
                curl_easy_setopt(
                    curl, CURLOPT_WRITEFUNCTION, +[](char*, size_t s, size_t n, void*) { return s * n; });
                curl_easy_perform(curl);  // a report that cannot be sent is given up, like any reporter does
                curl_slist_free_all(headers);
            }
            {
                std::lock_guard lk(mu);
                --in_flight;
            }
            cv.notify_all();
        }
        if (curl) curl_easy_cleanup(curl);
    }
};

Client::Client(Options options) : options_(std::move(options)), impl_(std::make_unique<Impl>()) {}

// Drops the queued reports, then waits for the one being sent. The join must precede the release
// of `impl_`, since the sender works on it through a raw pointer.
Client::~Client() {
    {
        std::lock_guard lk(impl_->mu);
        impl_->stopping = true;
        impl_->queue.clear();
    }
    impl_->cv.notify_all();
    if (impl_->sender.joinable()) impl_->sender.join();
}

// A bad DSN returns before any thread exists. The DSN is stored before the thread starts because
// send_loop builds its URL from it at once.
std::expected<std::shared_ptr<Client>, std::string> Client::init(Options options) {
    auto dsn = parse_dsn(options.dsn);
    if (!dsn) return std::unexpected(std::string("invalid value for DSN"));
    static std::once_flag curl_once;
    std::call_once(curl_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::shared_ptr<Client> c(new Client(std::move(options)));
    c->impl_->dsn = *dsn;
    c->impl_->sender = std::thread([impl = c->impl_.get(), t = c->options_.send_timeout] {
        platform::set_thread_name("velto-reporter");
        impl->send_loop(t);
    });
    return c;
}

void Client::set_tag(std::string key, std::string value) {
    std::lock_guard lk(impl_->mu);
    impl_->tags[std::move(key)] = std::move(value);
}

// Fills in only what the event lacks, so the caller's own fields win over the client's options.
// The id comes back even when the event is dropped by sampling, by before_send or because the
// client is stopping.
std::string Client::capture_event(Event event) {
    if (!event.is_object()) event = Event::object();
    if (!event.contains("event_id") || !event["event_id"].is_string()) event["event_id"] = new_event_id();
    if (!event.contains("timestamp")) event["timestamp"] = now_seconds();
    if (!event.contains("platform")) event["platform"] = "native";
    if (!event.contains("level")) event["level"] = "error";
    if (!event.contains("release") && !options_.release.empty()) event["release"] = options_.release;
    if (!event.contains("environment") && !options_.environment.empty()) event["environment"] = options_.environment;
    if (options_.server_name && !event.contains("server_name")) event["server_name"] = *options_.server_name;
    {
        std::lock_guard lk(impl_->mu);
        auto& tags = event["tags"];
        if (!tags.is_object()) tags = nlohmann::json::object();
        // A tag already on the event wins over the client's tag of the same name.
        for (const auto& [k, v] : impl_->tags.items())
            if (!tags.contains(k)) tags[k] = v;
    }
    if (options_.max_breadcrumbs == 0) event.erase("breadcrumbs");
    // Taken before before_send runs, so a callback that changes the id does not change the one
    // returned.
    const std::string id = event_id_text(event);
    if (options_.sample_rate < 1.0) {
        std::array<std::byte, 4> r{};
        if (system_random().fill(r)) {
            // 24 random bits divided by 2^24 give x from 0 to just under 1. At a rate of 0.25 the
            // values 0 to 4194303 are kept and 4194304, exactly 0.25, is dropped; a rate of 0
            // drops every draw. If no random bytes come, the event is kept.
            const double x =
                static_cast<double>(std::to_integer<unsigned>(r[0]) | (std::to_integer<unsigned>(r[1]) << 8) |
                                    (std::to_integer<unsigned>(r[2]) << 16)) /
                double(1 << 24);
            if (x >= options_.sample_rate) return id;
        }
    }
    std::optional<Event> kept = std::move(event);
    // Called on the capturing thread without the lock held, so the callback may itself call
    // set_tag.
    if (options_.before_send) kept = options_.before_send(std::move(*kept));
    if (!kept) return id;
    // Invalid UTF-8 is replaced instead of making dump throw, which matters for texts taken from a
    // failing program.
    std::string body = kept->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    {
        std::lock_guard lk(impl_->mu);
        if (impl_->stopping) return id;
        impl_->queue.push_back(std::move(body));
    }
    impl_->cv.notify_all();
    return id;
}

std::string Client::capture_message(std::string text, Level level) {
    Event e = Event::object();
    e["message"] = std::move(text);
    e["level"] = std::string(level_name(level));
    return capture_event(std::move(e));
}

namespace {

// An event of one uncaught error with its stack (innermost frame last, as the event form wants).
Event fatal_event(std::string type, std::string value, std::string mechanism, const std::vector<std::uintptr_t>& frames,
                  std::string thread) {
    nlohmann::json list = nlohmann::json::array();
    // Walks backwards because the stack arrives innermost first: frames 0x10, 0x20 are listed as
    // "0x20", "0x10".
    for (auto it = frames.rbegin(); it != frames.rend(); ++it)
        list.push_back({{"instruction_addr", fmt::format("{:#x}", *it)}});
    Event e = Event::object();
    e["level"] = "fatal";
    e["exception"] = {
        {"values", nlohmann::json::array({{{"type", std::move(type)},
                                           {"value", std::move(value)},
                                           {"mechanism", {{"type", std::move(mechanism)}, {"handled", false}}},
                                           {"stacktrace", {{"frames", std::move(list)}}}}})}};
    e["threads"] = {
        {"values", nlohmann::json::array({{{"name", std::move(thread)}, {"crashed", true}, {"current", true}}})}};
    return e;
}

}  // namespace

// Must run on the panicking thread, as the stack is taken here. It only queues the report; flush
// before ending the process.
std::string Client::capture_panic(std::string message, std::string location, std::string thread) {
    Event e = fatal_event("panic", std::move(message), "panic", stack_here(), std::move(thread));
    e["extra"] = {{"location", std::move(location)}};
    return capture_event(std::move(e));
}

// Uses the frames recorded at the fault, not the stack of this call.
std::string Client::capture_crash(const Crash& crash, std::string thread) {
    return capture_event(fatal_event(crash.type, crash.value, "unhandled_exception", crash.frames, std::move(thread)));
}

// True once nothing is queued or being sent, which includes reports that were given up; false if
// the time runs out first. Events captured meanwhile by other threads are waited for too.
bool Client::flush(std::chrono::milliseconds timeout) {
    std::unique_lock lk(impl_->mu);
    return impl_->cv.wait_for(lk, timeout, [&] { return impl_->queue.empty() && impl_->in_flight == 0; });
}

// A null pointer unbinds. If the hub held the last reference to the former client, that client's
// destructor runs here, with its wait for a report being sent.
void bind_client(std::shared_ptr<Client> client) {
    std::lock_guard lk(hub_mutex());
    hub_client() = std::move(client);
}

// Returns a shared copy, which keeps the client alive even if another is bound meanwhile; null
// when none is bound.
std::shared_ptr<Client> current_client() {
    std::lock_guard lk(hub_mutex());
    return hub_client();
}

}  // namespace velto::platform::crash_reporter
