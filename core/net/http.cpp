/*
 * Sends HTTP requests through libcurl, one transfer per hop, and follows redirects in its own
 * loop. A request gathers its settings and keeps its first build error; Client::send turns it into
 * a Hop, has perform run it, and then either returns the reply or moves the hop on to the next
 * address. While a transfer runs, libcurl calls the on_ functions, which share one Transfer with
 * perform; it also records why a callback gave up, because libcurl itself reports only a general
 * code. A transfer that breaks off after the final status can still yield a Response, with the
 * failure in its body_error.
 */
#include "core/net/http.h"

#include <curl/curl.h>
#include <fmt/format.h>
#include <openssl/x509.h>

#include <algorithm>
#include <mutex>

#include "core/base/ascii.h"
#include "core/base/stop.h"
#include "core/base/url.h"
#include "platform/certificate_store.h"
#include "platform/network_state.h"

namespace velto::core::net {
namespace {

// Header lines are trimmed of spaces, tabs and line ends only.
constexpr std::string_view kHeaderBlanks = " \t\r\n";

// localhost (any case), 127.x.y.z or ::1.
bool is_loopback_address(std::string_view url) {
    // An address that does not parse counts as not loopback, so the usual proxy settings stay in
    // force for it.
    const auto parsed = core::base::parse_absolute_url(url);
    if (!parsed) return false;
    switch (parsed->host_type()) {
        case boost::urls::host_type::name:
            return base::equals_ignore_ascii_case(std::string_view(parsed->encoded_host()), "localhost");
        case boost::urls::host_type::ipv4: return parsed->host_ipv4_address().to_bytes()[0] == 127;
        case boost::urls::host_type::ipv6: return parsed->host_ipv6_address().is_loopback();
        default: return false;
    }
}

// Both perform and the pool's constructor may be the first user of libcurl, on different threads.
// call_once lets one of them do the setup while the others wait for it.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One hop of a request: what was sent and what came back.
struct Hop {
    std::string method;
    std::string url;
    std::vector<HeaderEntry> headers;
    // The pointers in a hop borrow from the request and from the locals of Client::send, so a hop,
    // or a copy of one, must not outlive that call.
    const std::optional<std::string>* body = nullptr;
    BodySource* source = nullptr;
    // What is left of the request's total time when this hop starts, not a fresh limit per hop.
    std::optional<std::chrono::milliseconds> timeout;
    const BodySink* sink = nullptr;
    core::base::StopToken stop;
    std::optional<std::size_t> max_body;
    const ConnectionPool* pool = nullptr;
    const Deadline* head_deadline = nullptr;
    const HeadHook* on_head = nullptr;
    // Whether the client's redirect rule may follow a redirect status.
    bool may_follow = false;
    bool keep_encoding = false;
};

// State of one transfer, shared by perform and the libcurl callbacks, which get its address as
// their user pointer. It must stay in place until curl_easy_perform returns.
struct Transfer {
    Response response;
    std::size_t max_body = 0;
    bool body_too_large = false;
    bool got_final_status = false;
    // Taken from the status line as it arrives, because on_write needs the status while the
    // transfer is still running.
    int final_status = 0;
    const BodySink* sink = nullptr;
    // A callback can only hand libcurl a number, so the reason for a refused write waits here for
    // perform.
    std::string sink_error;
    // Reading a string body.
    std::string_view pending;
    // When set, on_read takes the body from here and ignores the pending string.
    BodySource* source = nullptr;
    std::string source_error;
    core::base::StopToken stop;
    // The head: its limit, the hook told of it and the plan the hook answered.
    const Deadline* head_deadline = nullptr;
    const HeadHook* on_head = nullptr;
    bool may_follow = false;
    // Set when the final reply's head has ended. From then on the body deadline counts instead of
    // the head deadline.
    bool head_done = false;
    BodySink plan_sink;
    std::optional<std::chrono::steady_clock::time_point> body_deadline;
    // A stop and a missed deadline both end the transfer with CURLE_ABORTED_BY_CALLBACK; this flag
    // lets perform tell them apart.
    bool timed_out = false;
};

// Other 3xx statuses, such as 300 and 304, are left out, so they go back to the caller as ordinary
// replies.
bool is_redirect_status(std::uint16_t s) { return s == 301 || s == 302 || s == 303 || s == 307 || s == 308; }

// Used both for a stop noticed between hops and for one during a transfer, so the caller reads the
// same text.
constexpr std::string_view kGivenUp = "the request was given up";

// libcurl calls it about once a second while it waits, and more often while data moves.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    // A result other than 0 makes libcurl end the transfer with CURLE_ABORTED_BY_CALLBACK.
    if (t->stop.stop_requested()) return 1;
    const auto now = std::chrono::steady_clock::now();
    const bool head_late =
        !t->head_done && t->head_deadline && t->head_deadline->get() && now >= *t->head_deadline->get();
    // Without a body limit in the hook's plan there is no body deadline, and the body may take as
    // long as the request's timeout allows.
    const bool body_late = t->head_done && t->body_deadline && now >= *t->body_deadline;
    if (head_late || body_late) {
        t->timed_out = true;
        return 1;
    }
    return 0;
}

// Sends each piece of the body to one of three places, in this order: the sink from the hook's
// plan, the request's own sink, or the string in the response. Returning fewer bytes than were
// offered makes libcurl fail the transfer.
std::size_t on_write(char* data, std::size_t size, std::size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t len = size * n;
    // The plan's sink takes the body whatever the status is, as the hook has already seen the
    // status when it answers.
    if (t->plan_sink) {
        auto stored = t->plan_sink(std::string_view(data, len));
        if (!stored) {
            t->sink_error = std::move(stored.error());
            return 0;
        }
        return len;
    }
    // The request's sink gets only 2xx bodies. The text of a 404, for instance, is kept in the
    // response, where the caller can read it as an error message.
    if (t->sink && *t->sink && t->final_status >= 200 && t->final_status <= 299) {
        auto stored = (*t->sink)(std::string_view(data, len));
        if (!stored) {
            t->sink_error = std::move(stored.error());
            return 0;
        }
        return len;
    }
    // Checked before the append, so the stored body never grows past the limit. With a limit of 10
    // and 8 bytes held, a piece of 3 gives 11 and is refused whole; the 8 bytes stay.
    if (t->response.body.size() + len > t->max_body) {
        t->body_too_large = true;
        return 0;
    }
    t->response.body.append(data, len);
    return len;
}

// libcurl hands over one whole header line per call, with its line end. A line is a status line,
// the blank line that ends a head, or a name and value.
std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t len = size * n;
    std::string_view line(data, len);
    if (line.starts_with("HTTP/")) {
        // A new status line (after an interim 1xx reply): only the final reply's headers count.
        t->response.headers = Headers{};
        // The digits after the first space are the status: "HTTP/1.1 204 No Content" gives 2, 20,
        // 204. A line without a space leaves it at 0, which does not count as final.
        const auto sp = line.find(' ');
        int status = 0;
        if (sp != std::string_view::npos) {
            for (std::size_t i = sp + 1; i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])); ++i)
                status = status * 10 + (line[i] - '0');
        }
        // Interim replies such as 100 or 103 stay below 200, so their blank line does not end the
        // head we wait for.
        if (status >= 200) {
            t->got_final_status = true;
            t->final_status = status;
        }
        return len;
    }
    if (base::trim_ascii(line, kHeaderBlanks).empty()) {
        // The blank line ends a head; the final reply's is handed to the hook once.
        const auto status = static_cast<std::uint16_t>(t->final_status);
        // A redirect that send may follow is kept from the hook, since another hop can bring the
        // real reply. head_done then stays false, so the head deadline keeps running during the
        // redirect's body.
        if (t->got_final_status && !t->head_done && !(t->may_follow && is_redirect_status(status))) {
            t->head_done = true;
            if (t->on_head && *t->on_head) {
                // The hook runs inside the transfer, before any body byte reaches on_write, so its
                // sink sees the body from the start.
                BodyPlan plan =
                    (*t->on_head)(Head{status, t->response.headers, exact_body_length(t->response.headers)});
                t->plan_sink = std::move(plan.sink);
                // The limit counts from the end of the head, not from the start of the request: a
                // head at 12 s with a limit of 30 s puts the deadline at 42 s.
                if (plan.body_limit) t->body_deadline = std::chrono::steady_clock::now() + *plan.body_limit;
            }
        }
        return len;
    }
    // The first colon splits the line, so a value with colons of its own, such as an address in
    // Location, stays whole. A line without a colon is dropped.
    const auto colon = line.find(':');
    if (colon != std::string_view::npos)
        t->response.headers.add(base::ascii_lower(base::trim_ascii(line.substr(0, colon), kHeaderBlanks)),
                                std::string(base::trim_ascii(line.substr(colon + 1), kHeaderBlanks)));
    return len;
}

// Fills libcurl's buffer with the next part of the request body. Returning 0 tells libcurl that
// the body has ended.
std::size_t on_read(char* out, std::size_t size, std::size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t want = size * n;
    if (t->source) {
        auto r = t->source->read(out, want);
        if (!r) {
            t->source_error = r.error();
            return CURL_READFUNC_ABORT;
        }
        return *r;
    }
    // For 10 pending bytes and a buffer of 4, the calls give 4, 4, 2 and then 0. Only the view
    // shrinks; the string stays whole, so a later hop can send it again.
    const std::size_t k = std::min(want, t->pending.size());
    std::copy_n(t->pending.data(), k, out);
    t->pending.remove_prefix(k);
    return k;
}

// Results that arise while the name is looked up, the connection made or TLS set up. Send and
// receive errors are not listed, because they can also come after the request has gone out.
bool connect_stage_code(CURLcode code) {
    switch (code) {
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_PROXY:
        case CURLE_USE_SSL_FAILED:
        case CURLE_UNSUPPORTED_PROTOCOL: return true;
        default: return false;
    }
}

// Builds the error chain of a failed transfer from what libcurl reports, so that the chain reads
// like a layered error: the result code's text, then libcurl's detail message, then what the
// proxy and the TLS layer told. The added causes use fixed phrases that the network-block and
// TLS-refusal rules look for:
//   - a proxy CONNECT answered 407           -> "proxy authentication required (407)"
//   - a proxy CONNECT answered other non-2xx -> "unsuccessful tunnel (proxy answered N)"
//   - a certificate verify failure           -> "invalid peer certificate: unknown issuer (...)" for an
//                                               issuer that is not trusted, else "invalid peer certificate: ..."
//   - a TLS alert during the handshake       -> "received fatal alert: ..."
//   - a non-TLS or garbled handshake reply   -> "received corrupt message: ..."
//   - no shared protocol version or cipher   -> "peer is incompatible: ..."
Error transfer_error(CURL* h, CURLcode code, const char* errbuf, bool headers_arrived) {
    Error e;
    e.curl_code = static_cast<int>(code);
    e.chain.emplace_back(curl_easy_strerror(code));
    const std::string detail = errbuf ? std::string(errbuf) : std::string();
    // libcurl's detail message can repeat the text of the result code; the chain then keeps it
    // once.
    if (!detail.empty() && detail != e.chain.front()) e.chain.push_back(detail);

    long connect_code = 0;
    // Stays 0 when no proxy answered a CONNECT, for example on a direct connection.
    curl_easy_getinfo(h, CURLINFO_HTTP_CONNECTCODE, &connect_code);
    if (connect_code == 407)
        e.chain.emplace_back("proxy authentication required (407)");
    else if (connect_code != 0 && (connect_code < 200 || connect_code > 299))
        e.chain.push_back(fmt::format("unsuccessful tunnel (proxy answered {})", connect_code));

    long verify = 0;
    curl_easy_getinfo(h, CURLINFO_SSL_VERIFYRESULT, &verify);
    if (verify != 0 && verify != 1 /* X509_V_ERR_UNSPECIFIED: no verdict */) {
        const std::string what = X509_verify_cert_error_string(verify);
        // These results all mean that the chain could not be tied to a trusted issuer, as opposed
        // to, say, an expired certificate.
        const bool unknown_issuer =
            verify == X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT || verify == X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN ||
            verify == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY ||
            verify == X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE || verify == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT;
        e.chain.push_back(unknown_issuer ? fmt::format("invalid peer certificate: unknown issuer ({})", what)
                                         : fmt::format("invalid peer certificate: {}", what));
    }

    // Lower case serves the searches only; the chain gets the message as libcurl wrote it.
    const std::string ldetail = base::ascii_lower(detail);
    if (code == CURLE_SSL_CONNECT_ERROR || code == CURLE_RECV_ERROR || code == CURLE_SEND_ERROR) {
        // The order decides when a message fits several groups: one that speaks of an alert is
        // reported as an alert, even if it also names a protocol version.
        if (ldetail.find("alert") != std::string::npos)
            e.chain.push_back("received fatal alert: " + detail);
        else if (ldetail.find("wrong version number") != std::string::npos ||
                 ldetail.find("packet length too long") != std::string::npos ||
                 ldetail.find("record layer failure") != std::string::npos ||
                 ldetail.find("bad record mac") != std::string::npos)
            e.chain.push_back("received corrupt message: " + detail);
        else if (ldetail.find("no protocols available") != std::string::npos ||
                 ldetail.find("unsupported protocol") != std::string::npos ||
                 ldetail.find("no shared cipher") != std::string::npos ||
                 ldetail.find("version too low") != std::string::npos)
            e.chain.push_back("peer is incompatible: " + detail);
    }

    // Tested first: once the final status is in, the failure belongs to the body, whatever the
    // result code says.
    if (headers_arrived) {
        e.stage = Stage::Body;
    } else if (connect_stage_code(code) || connect_code != 0) {
        e.stage = Stage::Connect;
    } else if (code == CURLE_OPERATION_TIMEDOUT) {
        // A timeout code alone does not tell how far the transfer got, so the times of the
        // finished steps decide; 0 means the step was not reached.
        curl_off_t connected = 0, app_connected = 0;
        curl_easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &connected);
        curl_easy_getinfo(h, CURLINFO_APPCONNECT_TIME_T, &app_connected);
        char* scheme = nullptr;
        curl_easy_getinfo(h, CURLINFO_SCHEME, &scheme);
        const bool tls = scheme && base::ascii_lower(scheme) == "https";
        // An https request with its TCP connection made after 40 ms but no TLS time was still
        // connecting. With both times set it counts as Send.
        e.stage = (connected == 0 || (tls && app_connected == 0)) ? Stage::Connect : Stage::Send;
    } else {
        e.stage = Stage::Send;
    }
    return e;
}

// Frees the header list and the easy handle on every way out of perform. libcurl does not copy the
// list, so it has to live until the transfer is over.
struct CurlHandle {
    CURL* h = curl_easy_init();
    curl_slist* headers = nullptr;
    ~CurlHandle() {
        if (headers) curl_slist_free_all(headers);
        if (h) curl_easy_cleanup(h);
    }
};

// Runs a single hop on a new easy handle and blocks until it ends; a redirect comes back as a
// plain reply. After the transfer, the causes noted by the callbacks are sorted out around the
// general libcurl error.
std::expected<Response, Error> perform(const ClientConfig& config, const Hop& hop) {
    // A PC without a connection reaches no server, as its transport would fail to.
    if (!platform::network_state::has_connection())
        return std::unexpected(Error{
            Stage::Send, {"Couldn't connect to server", "the PC has no internet connection"}, CURLE_COULDNT_CONNECT});
    global_init();
    CurlHandle c;
    if (!c.h) return std::unexpected(Error::make(Stage::Build, "the HTTP client could not be set up"));
    CURL* h = c.h;
    char errbuf[CURL_ERROR_SIZE] = {0};
    Transfer t;
    // A request can lower the client's limit but not raise it: with 1000 in the config, a request
    // for 200 gets 200 and one for 5000 gets 1000.
    t.max_body = std::min(config.max_body_bytes, hop.max_body.value_or(config.max_body_bytes));
    t.response.url = hop.url;
    t.sink = hop.sink;
    t.stop = hop.stop;
    t.head_deadline = hop.head_deadline;
    t.on_head = hop.on_head;
    t.may_follow = hop.may_follow;

    curl_easy_setopt(h, CURLOPT_URL, hop.url.c_str());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    // Keeps libcurl from using signals for its timeouts, which would disturb a program with
    // several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // Client::send follows redirects itself; if libcurl did, the redirect policy and the removal
    // of credentials would be bypassed.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    // The sink or the response then gets the body bytes as the server encoded them, for instance
    // still compressed.
    if (hop.keep_encoding) curl_easy_setopt(h, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    // Without this, on_header would also see the proxy's answer to CONNECT and could take its 200
    // for the final status.
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (hop.pool) curl_easy_setopt(h, CURLOPT_SHARE, static_cast<CURLSH*>(hop.pool->share()));
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(config.connect_timeout.count()));
    // libcurl reads a timeout of 0 as no limit, so at least 1 ms is passed on.
    if (hop.timeout)
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<long long>(1, hop.timeout->count())));
    if (!config.user_agent.empty()) curl_easy_setopt(h, CURLOPT_USERAGENT, config.user_agent.c_str());
    if (config.ca_file) curl_easy_setopt(h, CURLOPT_CAINFO, config.ca_file->c_str());
    if (platform::use_system_certificate_store()) curl_easy_setopt(h, CURLOPT_SSL_OPTIONS, long{CURLSSLOPT_NATIVE_CA});
    // This PC's own loopback interface is never reached through a proxy: an empty proxy also
    // overrides the proxy variables of the environment.
    if (is_loopback_address(hop.url)) curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_write);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    // A hook alone is reason enough for the progress callback, since its plan may set a body
    // deadline. libcurl calls it only with NOPROGRESS set to 0.
    if (hop.stop.stop_possible() || hop.head_deadline || hop.on_head) {
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    }

    // A body that was set but holds no bytes still counts as a body, unlike one that was never
    // set.
    const bool has_body = (hop.body && hop.body->has_value()) || hop.source;
    bool has_content_type = false;
    for (const auto& hd : hop.headers) {
        if (base::equals_ignore_ascii_case(hd.name, "content-type")) has_content_type = true;
        // libcurl takes "Name:" with nothing after it as an order to leave the header out; "Name;"
        // sends the header with an empty value.
        const std::string line = hd.value.empty() ? hd.name + ";" : hd.name + ": " + hd.value;
        c.headers = curl_slist_append(c.headers, line.c_str());
    }
    // A POST without a body also goes this way and announces a size of 0.
    if (has_body || hop.method == "POST") {
        // libcurl would otherwise add a form content type and wait for "100 Continue".
        if (!has_content_type) c.headers = curl_slist_append(c.headers, "Content-Type:");
        c.headers = curl_slist_append(c.headers, "Expect:");
        curl_off_t size = 0;
        if (hop.source) {
            t.source = hop.source;
            size = static_cast<curl_off_t>(hop.source->size());
        } else if (hop.body && hop.body->has_value()) {
            // A view into the string that send owns; nothing is copied for the hop.
            t.pending = **hop.body;
            size = static_cast<curl_off_t>(t.pending.size());
        }
        // No data is given with the POST option, so libcurl fetches the body through on_read, and
        // the size set next lets it announce the length.
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, size);
        curl_easy_setopt(h, CURLOPT_READFUNCTION, on_read);
        curl_easy_setopt(h, CURLOPT_READDATA, &t);
        // Sent like a POST but under its own name, so PUT, PATCH or even a GET with a body share
        // this path.
        if (hop.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
    } else if (hop.method == "GET") {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (hop.method == "HEAD") {
        // Tells libcurl not to wait for a body; a HEAD reply may announce a length that never
        // follows.
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, c.headers);

    const CURLcode code = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    t.response.status = static_cast<std::uint16_t>(status);
    if (code == CURLE_OK) return std::move(t.response);
    // A stop wins over everything else: even if part of the body has arrived, the caller gets an
    // error and no response.
    if (code == CURLE_ABORTED_BY_CALLBACK && t.stop.stop_requested())
        return std::unexpected(Error{Stage::Send, {std::string(kGivenUp)}, code});
    if (code == CURLE_ABORTED_BY_CALLBACK && t.timed_out) {
        Error late{t.head_done ? Stage::Body : Stage::Send, {"operation timed out"}, code, true};
        // Without a complete head there is no reply worth returning. After it, the caller keeps
        // the status, the headers and what came of the body.
        if (!t.head_done) return std::unexpected(std::move(late));
        t.response.body_error = std::move(late);
        return std::move(t.response);
    }

    // A source that fails to read also ends the transfer through a callback, so its own text and
    // flag replace libcurl's general message. This holds even if the server has already answered.
    if (!t.source_error.empty()) {
        Error unread{Stage::Send, {"the request body could not be read", t.source_error}, code};
        unread.body_source_failed = true;
        return std::unexpected(std::move(unread));
    }
    const bool headers_arrived = t.got_final_status && status >= 200;
    Error e = transfer_error(h, code, errbuf, headers_arrived);
    e.timed_out = code == CURLE_OPERATION_TIMEDOUT;
    // libcurl only knows that a write failed; the sink's own reason is more useful and replaces
    // the whole chain.
    if (!t.sink_error.empty()) {
        e.chain = {"the reply body could not be stored", t.sink_error};
        e.stage = Stage::Body;
    }
    if (t.body_too_large) {
        e.chain = {fmt::format("the reply body is larger than {} bytes", config.max_body_bytes)};
        e.stage = Stage::Body;
    }
    // The reply has a final status, so the failure travels with it and the caller can still use
    // the status and headers.
    if (headers_arrived) {
        t.response.body_error = std::move(e);
        return std::move(t.response);
    }
    return std::unexpected(std::move(e));
}

// The hop as it goes to `to`: without the headers that only the home origin may receive when `to` is
// another origin.
Hop for_origin(const ClientConfig& config, const Hop& hop, const boost::urls::url& to) {
    if (config.home_only_headers.empty() || core::base::url_origin(to) == config.home_origin) return hop;
    // Only the copy loses the headers. The hop kept by send still has them, so a redirect that
    // leads back to the home origin sends them again.
    Hop out = hop;
    std::erase_if(out.headers, [&](const HeaderEntry& e) {
        return std::any_of(config.home_only_headers.begin(), config.home_only_headers.end(),
                           [&](const std::string& name) { return base::equals_ignore_ascii_case(e.name, name); });
    });
    return out;
}

}  // namespace

// libcurl asks for a lock per kind of shared data; one mutex each.
struct ConnectionPool::State {
    CURLSH* share = nullptr;
    // Indexed by curl_lock_data, so work on the name cache does not wait for work on the
    // connections.
    std::mutex locks[CURL_LOCK_DATA_LAST];
};

namespace {

// `user` is the pool's array of locks.
void lock_pool(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    // Shared and exclusive access are treated alike: each lock shuts out the other threads.
    static_cast<std::mutex*>(user)[data].lock();
}

void unlock_pool(CURL*, curl_lock_data data, void* user) { static_cast<std::mutex*>(user)[data].unlock(); }

}  // namespace

// Sets the lock functions and their user pointer before anything is shared. libcurl keeps the
// address of the locks, which stays fixed because State lives on the heap.
ConnectionPool::ConnectionPool() : state_(std::make_unique<State>()) {
    global_init();
    state_->share = curl_share_init();
    if (!state_->share) return;  // requests then go without the pool
    curl_share_setopt(state_->share, CURLSHOPT_LOCKFUNC, lock_pool);
    curl_share_setopt(state_->share, CURLSHOPT_UNLOCKFUNC, unlock_pool);
    curl_share_setopt(state_->share, CURLSHOPT_USERDATA, state_->locks);
    // Connections, looked-up names and TLS sessions are shared; cookies are not.
    curl_share_setopt(state_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(state_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(state_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

// Runs before state_ is destroyed, so the locks still exist while libcurl cleans up. No transfer
// may be using the share at that point.
ConnectionPool::~ConnectionPool() {
    if (state_->share) curl_share_cleanup(state_->share);
}

// Null when the share could not be created; send checks for this and leaves the pool out of the
// hop.
void* ConnectionPool::share() const { return state_->share; }

// Names are stored in lower case, which lets the lookups compare them directly. A repeated name
// adds another entry and replaces nothing.
void Headers::add(std::string name, std::string value) {
    entries_.emplace_back(base::ascii_lower(name), std::move(value));
}

// With repeated headers the first one to arrive wins; get_all returns the rest too.
std::optional<std::string> Headers::get(std::string_view name) const {
    const std::string n = base::ascii_lower(name);
    for (const auto& [k, v] : entries_)
        if (k == n) return v;
    return std::nullopt;
}

// Keeps the order of arrival, which suits headers that come several times, such as Set-Cookie. No
// match gives an empty list.
std::vector<std::string> Headers::get_all(std::string_view name) const {
    const std::string n = base::ascii_lower(name);
    std::vector<std::string> out;
    for (const auto& [k, v] : entries_)
        if (k == n) out.push_back(v);
    return out;
}

// Joins the chain from the outer cause to the inner one, as in "Couldn't connect to server: the PC
// has no internet connection".
std::string Error::display() const {
    std::string out;
    for (const auto& part : chain) {
        if (!out.empty()) out += ": ";
        out += part;
    }
    return out;
}

// For failures found outside a transfer, hence the libcurl code of 0.
Error Error::make(Stage stage, std::string text) { return Error{stage, {std::move(text)}, 0}; }

// Refuses control characters except the tab. A line end in a value would otherwise start a header
// line of its own.
bool valid_header_value(std::string_view value) {
    return std::none_of(value.begin(), value.end(), [](char ch) {
        // With a signed char, a byte such as 0xE9 would be negative and fall under 0x20; as
        // unsigned it passes.
        const auto b = static_cast<unsigned char>(ch);
        return (b < 0x20 && b != 0x09) || b == 0x7F;
    });
}

// Adds a header even if the name is already there; set_header replaces. A bad value does not
// interrupt the chain of calls: the first error is kept, and send returns it before any network
// use.
Request& Request::header(std::string name, std::string value, Secrecy secrecy) {
    if (!valid_header_value(value) && !build_error_)
        build_error_ = Error::make(Stage::Build, fmt::format("invalid value for header {}", name));
    headers_.push_back({std::move(name), std::move(value), secrecy == Secrecy::Secret});
    return *this;
}

// Removes every header of that name, in any case, and puts the new one at the end.
Request& Request::set_header(std::string name, std::string value, Secrecy secrecy) {
    remove_header(name);
    return header(std::move(name), std::move(value), secrecy);
}

Request& Request::remove_header(std::string_view name) {
    std::erase_if(headers_, [&](const HeaderEntry& e) { return base::equals_ignore_ascii_case(e.name, name); });
    return *this;
}

bool Request::has_header(std::string_view name) const { return header_value(name).has_value(); }

std::optional<std::string> Request::header_value(std::string_view name) const {
    for (const auto& e : headers_)
        if (base::equals_ignore_ascii_case(e.name, name)) return e.value;
    return std::nullopt;
}

// A request has one body: setting bytes drops a source, and setting a source drops the bytes, so
// the last call counts.
Request& Request::body(std::string bytes) {
    body_ = std::move(bytes);
    source_.reset();
    return *this;
}

Request& Request::body(std::shared_ptr<BodySource> source) {
    source_ = std::move(source);
    body_.reset();
    return *this;
}

// Covers the whole send with all its redirects, not each hop.
Request& Request::timeout(std::chrono::milliseconds t) {
    timeout_ = t;
    return *this;
}

Request& Request::body_sink(BodySink sink) {
    sink_ = std::move(sink);
    return *this;
}

Request& Request::stop_when(core::base::StopToken token) {
    stop_ = std::move(token);
    return *this;
}

Request& Request::max_body_bytes(std::size_t n) {
    max_body_ = n;
    return *this;
}

Request& Request::reuse_connections(std::shared_ptr<ConnectionPool> pool) {
    pool_ = std::move(pool);
    return *this;
}

// Shared with the caller, who can set or clear the deadline while the request is running.
Request& Request::head_deadline(std::shared_ptr<Deadline> deadline) {
    head_deadline_ = std::move(deadline);
    return *this;
}

Request& Request::on_head(HeadHook hook) {
    on_head_ = std::move(hook);
    return *this;
}

Request& Request::keep_content_encoding() {
    keep_encoding_ = true;
    return *this;
}

void Deadline::set(time_point at) { at_ns_.store(at.time_since_epoch().count()); }

void Deadline::clear() { at_ns_.store(kNone); }

// The time is held as a plain tick count of the steady clock, with kNone standing for no deadline.
std::optional<Deadline::time_point> Deadline::get() const {
    const auto ns = at_ns_.load();
    if (ns == kNone) return std::nullopt;
    return time_point(time_point::duration(ns));
}

// Without a deadline the answer is false.
bool Deadline::passed() const {
    const auto at = get();
    return at && std::chrono::steady_clock::now() >= *at;
}

// The body's length if the head states it reliably, otherwise nothing. A missing, empty or
// malformed Content-Length means unknown, not zero.
std::optional<std::uint64_t> exact_body_length(const Headers& headers) {
    // A content-encoded body is decoded on the way in: its announced length is not the body's.
    if (const auto encoding = headers.get("content-encoding");
        encoding && !base::equals_ignore_ascii_case(base::trim_ascii(*encoding), "identity"))
        return std::nullopt;
    const auto text = headers.get("content-length");
    if (!text) return std::nullopt;
    const auto digits = base::trim_ascii(*text);
    // Any number of 19 digits fits in 64 bits, so the sum below cannot overflow. Longer texts are
    // refused, even those that would fit.
    if (digits.empty() || digits.size() > 19) return std::nullopt;
    std::uint64_t n = 0;
    for (const char c : digits) {
        // Signs, inner blanks and lists such as "12, 12" make the length unknown.
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return n;
}

// Lets a caller report a problem found while preparing the request; an earlier error is kept.
Request& Request::fail(Error error) {
    if (!build_error_) build_error_ = std::move(error);
    return *this;
}

// Lists the method, the address and the request's own headers. Values marked secret are replaced,
// but the address is written in full; the body and the client's default headers do not appear.
std::string Request::debug_text() const {
    std::string out = method_ + " " + url_;
    for (const auto& h : headers_) out += "\n" + h.name + ": " + (h.sensitive ? std::string("<redacted>") : h.value);
    return out;
}

Client::Client(ClientConfig config) : config_(std::move(config)) {}

// Blocks until the last hop has ended. The request itself is not changed, though a body source it
// holds is rewound and read.
std::expected<Response, Error> Client::send(const Request& request) const {
    if (request.build_error_) return std::unexpected(*request.build_error_);
    auto first = core::base::parse_absolute_url(request.url_);
    if (!first) return std::unexpected(Error::make(Stage::Build, "the request address is not an absolute URL"));

    // Taken once before the first hop: with a timeout of 10 s and 4 s spent on the first hop, the
    // second has 6 s.
    const auto start = std::chrono::steady_clock::now();
    Hop hop;
    hop.method = request.method_;
    hop.url = request.url_;
    hop.sink = &request.sink_;
    hop.stop = request.stop_;
    hop.max_body = request.max_body_;
    if (request.pool_ && request.pool_->share()) hop.pool = request.pool_.get();
    hop.head_deadline = request.head_deadline_.get();
    hop.on_head = request.on_head_ ? &request.on_head_ : nullptr;
    hop.may_follow = static_cast<bool>(config_.redirect_policy);
    hop.keep_encoding = request.keep_encoding_;
    // Defaults first; a header the request sets itself replaces the default of that name.
    for (const auto& d : config_.default_headers)
        if (!request.has_header(d.name)) hop.headers.push_back(d);
    for (const auto& h : request.headers_) hop.headers.push_back(h);
    // Own copies, because a redirect to GET drops the body while the request must keep it.
    std::optional<std::string> body = request.body_;
    std::shared_ptr<BodySource> source = request.source_;
    // The addresses requested so far, with the current one at the back. The loop has no redirect
    // limit of its own; the policy gets this list and has to end long chains or circles.
    std::vector<boost::urls::url> visited{*first};

    for (;;) {
        if (hop.stop.stop_requested()) return std::unexpected(Error::make(Stage::Send, std::string(kGivenUp)));
        // Set anew for each hop, because a redirect to GET may have emptied the body and the
        // source.
        hop.body = &body;
        hop.source = source.get();
        if (request.timeout_) {
            const auto spent =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
            if (spent >= *request.timeout_) {
                auto late = Error::make(Stage::Send, "operation timed out");
                late.timed_out = true;
                return std::unexpected(std::move(late));
            }
            hop.timeout = *request.timeout_ - spent;
        }
        // Every hop sends the body from its start (a redirect that keeps it, a source used before).
        if (source) {
            if (auto r = source->rewind(); !r) {
                Error unread{Stage::Send, {"the request body could not be read", r.error()}, 0};
                unread.body_source_failed = true;
                return std::unexpected(std::move(unread));
            }
        }
        auto reply = perform(config_, for_origin(config_, hop, visited.back()));
        if (!reply) return reply;
        // A redirect whose body broke off is not followed; the caller gets it with its error.
        if (!is_redirect_status(reply->status) || reply->body_error || !config_.redirect_policy) return reply;
        const auto location = reply->headers.get("location");
        // A redirect without a usable target is handed back as it is, not turned into an error.
        if (!location) return reply;
        auto next = core::base::resolve_url(visited.back(), *location);
        if (!next) return reply;
        // The policy decides before anything is sent to the new address. Stop returns the redirect
        // reply itself; Fail turns it into an error.
        const auto decision = config_.redirect_policy(visited, *next);
        if (decision.action == RedirectAction::Stop) return reply;
        if (decision.action == RedirectAction::Fail)
            return std::unexpected(Error::make(Stage::Redirect, decision.error_text));

        // 303, and 301/302 after a POST, continue as a GET without the body; 307 and 308 resend it.
        const bool to_get =
            reply->status == 303 || ((reply->status == 301 || reply->status == 302) && hop.method == "POST");
        if (to_get) {
            // A HEAD stays a HEAD, since the caller asked for no body.
            if (hop.method != "HEAD") hop.method = "GET";
            body.reset();
            source.reset();
            // These headers describe the body that was just dropped and would be false on the new
            // request.
            std::erase_if(hop.headers, [](const HeaderEntry& e) {
                return base::equals_ignore_ascii_case(e.name, "content-type") ||
                       base::equals_ignore_ascii_case(e.name, "content-length");
            });
        }
        // Credentials never follow a redirect to another origin.
        if (core::base::url_origin(*next) != core::base::url_origin(visited.back())) {
            std::erase_if(hop.headers, [](const HeaderEntry& e) {
                return base::equals_ignore_ascii_case(e.name, "authorization") ||
                       base::equals_ignore_ascii_case(e.name, "cookie") ||
                       base::equals_ignore_ascii_case(e.name, "proxy-authorization") ||
                       base::equals_ignore_ascii_case(e.name, "www-authenticate");
            });
        }
        // Copied before the next line moves the address away.
        hop.url = std::string(next->buffer());
        visited.push_back(std::move(*next));
    }
}

// As with a request, a bad value is only noted here; build reports the first one.
ClientBuilder& ClientBuilder::user_agent(std::string ua) {
    if (!valid_header_value(ua) && !error_)
        error_ = Error::make(Stage::Build, "the user agent is not a valid header value");
    config_.user_agent = std::move(ua);
    return *this;
}

ClientBuilder& ClientBuilder::connect_timeout(std::chrono::milliseconds t) {
    config_.connect_timeout = t;
    return *this;
}

ClientBuilder& ClientBuilder::default_headers(std::vector<HeaderEntry> headers) {
    config_.default_headers = std::move(headers);
    return *this;
}

// Without a policy, redirects are not followed and come back as ordinary replies.
ClientBuilder& ClientBuilder::redirect_policy(RedirectPolicy policy) {
    config_.redirect_policy = std::move(policy);
    return *this;
}

// The upper bound for bodies kept in memory; bodies that go to a sink are not counted.
ClientBuilder& ClientBuilder::max_body_bytes(std::size_t n) {
    config_.max_body_bytes = n;
    return *this;
}

// The origin has to be written as url_origin writes it, because the two are compared as they
// stand. The listed names match in any case.
ClientBuilder& ClientBuilder::home_only_headers(std::string origin, std::vector<std::string> names) {
    config_.home_origin = std::move(origin);
    config_.home_only_headers = std::move(names);
    return *this;
}

ClientBuilder& ClientBuilder::ca_file(std::string path) {
    config_.ca_file = std::move(path);
    return *this;
}

// The client gets its own copy of the settings, so the builder can be changed and used again
// without affecting clients already built.
std::expected<std::shared_ptr<const Client>, Error> ClientBuilder::build() const {
    if (error_) return std::unexpected(*error_);
    return std::make_shared<const Client>(config_);
}

}  // namespace velto::core::net
