/*
 * Finds a running velto's shell from a line of its output, then talks to it over HTTP on the
 * loopback address, opening a new connection for each request. Two kinds of token are in use: the
 * printed control token goes with the shell's own routes, while a call made as a window's page
 * first fetches the window list and takes the page's root and token from that window's address. A
 * missing answer or an unknown window gives a reply with status 0. The constructor alone sets the
 * port and control token, so check ok() before any other call.
 */
#include "tests/support/dev_shell_client.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <thread>

namespace velto::test {

namespace {
// How long a call waits for velto's answer: what the shell does on the way (a recording of two
// minutes made and encoded on the simulated recorder, say) takes several times as long on a busy
// machine, and only an answer that never comes is a fault.
constexpr std::chrono::seconds kAnswerWait{120};

// A route under a window's page address, and the page's token.
std::optional<std::pair<std::string, std::string>> page_target(const std::optional<std::string>& address,
                                                               const std::string& route) {
    if (!address) return std::nullopt;
    // The first group ends at the slash after the window's id and the rest of the path is skipped.
    // With the route "events", a page at /window/3f/index.html?token=ab12 gives
    // "/window/3f/events" and "ab12".
    static const std::regex re(R"(http://127\.0\.0\.1:\d+(/window/[0-9a-f]+/)[^?]*\?token=([0-9a-f]+))");
    std::smatch m;
    if (!std::regex_search(*address, m, re)) return std::nullopt;
    return std::pair{std::string(m[1]) + route, std::string(m[2])};
}

// An empty command is allowed: the path then ends in "invoke/", which window_request cuts back to
// the window's root.
std::optional<std::pair<std::string, std::string>> invoke_target(const std::optional<std::string>& address,
                                                                 const std::string& command) {
    return page_target(address, "invoke/" + command);
}

}  // namespace

DevShellClient::DevShellClient(ChildProcess& child) {
    auto line = child.read_line_starting("velto dev shell: ");
    // Without the line, or when it holds no address of the form below, port_ stays 0 and ok() is
    // false.
    if (!line) return;
    std::smatch m;
    static const std::regex re(R"(http://127\.0\.0\.1:(\d+)/shell/\?token=([0-9a-f]+))");
    if (std::regex_search(*line, m, re)) {
        port_ = std::stoi(m[1]);
        control_token_ = m[2];
        address_ = m[0];
    }
}

// Any method but "GET" goes out as a POST with the body marked as JSON; a GET leaves the body out.
// The token is the caller's choice, which is how the same code serves control calls, page calls
// and calls with no token.
ShellReply DevShellClient::raw(const std::string& method, const std::string& target, const std::string& token,
                               const std::string& body) {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(kAnswerWait);
    httplib::Headers h;
    if (!token.empty()) h.emplace("X-Velto-Token", token);
    // What a page the shell served sends with every call.
    h.emplace("Origin", "http://127.0.0.1:" + std::to_string(port_));
    httplib::Result r = method == "GET" ? c.Get(target, h) : c.Post(target, h, body, "application/json");
    ShellReply out;
    if (!r) return out;
    out.status = r->status;
    // Only the start of the type is compared, so parameters after it do no harm. Other answers are
    // parsed with exceptions off: text that is not JSON, an empty body included, becomes a
    // discarded value instead of a throw.
    if (r->get_header_value("Content-Type").starts_with("application/octet-stream"))
        out.bytes = r->body;
    else
        out.body = nlohmann::json::parse(r->body, nullptr, false);
    return out;
}

// Unlike raw, this sends no Origin and keeps the body unparsed.
ShellPage DevShellClient::page(const std::string& path) {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(kAnswerWait);
    auto r = c.Get(path, {{"X-Velto-Token", control_token_}});
    ShellPage out;
    if (!r) return out;
    out.status = r->status;
    out.body = r->body;
    // The client's headers may repeat a name and ignore its case; this map does neither. The last
    // of several equal names stays, and a lookup must spell the name as the shell sent it.
    for (const auto& [k, v] : r->headers) out.headers[k] = v;
    return out;
}

ShellPage DevShellClient::window_request(const std::string& window_label, const std::string& method,
                                         const std::string& path, const std::string& body) {
    ShellPage out;
    // The empty command gives "/window/3f/invoke/", say. Taking off "invoke/" and one slash more
    // leaves "/window/3f", so `path` has to bring its own leading slash: "/settings" becomes
    // "/window/3f/settings".
    const auto target = invoke_target(window_address(window_label), "");
    if (!target) return out;
    // "/window/<id>/invoke/" without its last part is the window's root.
    const std::string root = target->first.substr(0, target->first.size() - std::string("invoke/").size() - 1);
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(kAnswerWait);
    httplib::Headers h{{"X-Velto-Token", target->second}, {"Origin", "http://127.0.0.1:" + std::to_string(port_)}};
    // A request built by hand can carry any method, where raw knows just GET and POST.
    httplib::Request req;
    req.method = method;
    req.path = root + path;
    req.headers = h;
    req.body = body;
    // This is the type a browser's fetch gives a plain string body when the page names none.
    if (!body.empty()) req.set_header("Content-Type", "text/plain;charset=UTF-8");
    auto r = c.send(req);
    if (!r) return out;
    out.status = r->status;
    out.body = r->body;
    for (const auto& [k, v] : r->headers) out.headers[k] = v;
    return out;
}

// The request is written straight to a socket so that its headers are exactly the ones below, with
// no Content-Length added by a client library.
ShellReply DevShellClient::bare_post(const std::string& path, std::chrono::milliseconds limit) {
    ShellReply out;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return out;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port_));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const std::string request = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                                "\r\nX-Velto-Token: " + control_token_ + "\r\nConnection: close\r\n\r\n";
    std::string answer;
    // A send that takes only part of the request counts as a failure, and the reply keeps status
    // 0. MSG_NOSIGNAL turns a connection closed by the other side into an error here; SIGPIPE
    // would end the test program.
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 &&
        send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        // One deadline covers the whole answer, so bytes trickling in do not extend it. The answer
        // is complete only when the shell closes the connection, as "Connection: close" asks; one
        // still open at the deadline is dropped even if its text has arrived.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{fd, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
                answer.clear();  // too late: no answer
                break;
            }
            char buf[4096];
            const ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            answer.append(buf, static_cast<std::size_t>(n));
        }
    }
    close(fd);
    // "HTTP/1.1 200 OK\r\n...\r\n\r\n<body>"
    if (answer.size() < 12 || !answer.starts_with("HTTP/1.1 ")) return out;
    // The status follows the nine characters of "HTTP/1.1 ", so "HTTP/1.1 404 Not Found" gives
    // 404; the size check above guarantees its three digits' places.
    out.status = std::atoi(answer.substr(9, 3).c_str());
    if (auto body = answer.find("\r\n\r\n"); body != std::string::npos)
        out.body = nlohmann::json::parse(answer.substr(body + 4), nullptr, false);
    return out;
}

int DevShellClient::click_tray(const std::string& item) {
    int status = 0;
    // 100 tries with 100 ms between them make the 10 s, with the requests' own time on top. Only
    // 404 is tried again: any other status, 0 for no answer too, ends the wait at once, and an
    // item that never turns up returns 404.
    for (int i = 0; i < 100; ++i) {
        status = control("POST", "/shell/tray/menu/" + item).status;
        if (status != 404) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return status;
}

ShellReply DevShellClient::control(const std::string& method, const std::string& path, const std::string& body) {
    return raw(method, path, control_token_, body);
}

bool DevShellClient::open_window(const std::string& label, const std::string& url) {
    return raw("POST", "/shell/windows", control_token_, nlohmann::json{{"label", label}, {"url", url}}.dump())
               .status == 200;
}

// A failed request gives an empty array, so callers can loop over the result unchecked, but cannot
// tell a failure from a shell without windows.
nlohmann::json DevShellClient::windows() {
    auto r = control("GET", "/shell/windows");
    return r.status == 200 ? r.body : nlohmann::json::array();
}

// The list is fetched anew each time, so a window opened or closed since the last call is seen.
// Each entry needs a "label", and the matching one an "address" that is a string.
std::optional<std::string> DevShellClient::window_address(const std::string& label) {
    for (const auto& w : windows())
        if (w["label"] == label) return w["address"].get<std::string>();
    return std::nullopt;
}

// Makes two requests: the window list with the control token, then the command with the page's own
// token.
ShellReply DevShellClient::invoke(const std::string& window_label, const std::string& command,
                                  const nlohmann::json& args) {
    const auto target = invoke_target(window_address(window_label), command);
    if (!target) return {};
    return raw("POST", target->first, target->second, args.dump());
}

ShellReply DevShellClient::window_route(const std::string& window_label, const std::string& method,
                                        const std::string& route, const std::string& body) {
    const auto target = page_target(window_address(window_label), route);
    if (!target) return {};
    return raw(method, target->first, target->second, body);
}

std::vector<nlohmann::json> DevShellClient::event_payloads(const std::string& window_label, const std::string& event) {
    std::vector<nlohmann::json> out;
    // The loop's range is a member of the temporary reply, which keeps that reply alive until the
    // loop ends. An unknown window leaves the body null, which iterates as empty; entries that are
    // not objects are passed over, and an event without a payload counts as an empty object.
    for (const auto& e : window_route(window_label, "GET", "events").body)
        if (e.is_object() && e.value("event", "") == event) out.push_back(e.value("payload", nlohmann::json::object()));
    return out;
}

ShellReply DevShellClient::invoke_bytes(const std::string& window_label, const std::string& command,
                                        const std::string& bytes, const std::map<std::string, std::string>& headers) {
    const auto target = invoke_target(window_address(window_label), command);
    if (!target) return {};
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(kAnswerWait);
    httplib::Headers h{{"X-Velto-Token", target->second}, {"Origin", "http://127.0.0.1:" + std::to_string(port_)}};
    // These are added beside the two above, not put in their place: a name given again here is
    // sent twice.
    for (const auto& [k, v] : headers) h.emplace(k, v);
    auto r = c.Post(target->first, h, bytes, "application/octet-stream");
    ShellReply out;
    if (!r) return out;
    out.status = r->status;
    out.body = nlohmann::json::parse(r->body, nullptr, false);
    return out;
}

}  // namespace velto::test
