/*
 * Lets an ordinary browser show a velto window by serving the window's page through a local port
 * that stands in for the page's own origin. WebViewPort::open starts a Port; the browser comes in
 * at entry(), trades the token in that address for a cookie, and from then on gate() checks each
 * request before a route sees it. Paths under /__velto_view/ are answered here from the
 * WebViewHost, and the rest goes through pass_on to the upstream server, with origins, cookies and
 * policy rewritten both ways. HTML pages get the bridge script put in, which polls the host's
 * state and events and sends the page's calls back. load_first makes a window's first request
 * without a port.
 */
#include "platform/dev_shell/web_view.h"

#include <curl/curl.h>

#include <algorithm>
#include <thread>

#include <fmt/format.h>

#include "platform/cookie_header.h"
#include "platform/dev_shell/front_door.h"
#include "platform/dev_shell/host.h"
#include "platform/dev_shell/index_page.h"
#include "platform/dev_shell/named_task_queue.h"
#include "platform/exclusive_port.h"
#include "platform/json_limits.h"
#include "platform/process.h"
#include "platform/random.h"

namespace velto::platform::dev_shell {

namespace {

// The routes, entry() and the bridge script spell this path out themselves, so a change here has
// to be made in those places too.
constexpr std::string_view kPrefix = "/__velto_view/";
// How long the first load of an address velto sends a window to may take (on the shell's main thread).
constexpr long kFirstLoadSeconds = 10;

// The page's bridge to velto, first in every page: `window.__VELTO__` as a webview's bridge gives
// it (invoke, listen, emit), the layers over the window in frames, the navigations and scripts
// velto asks of the window, the window's end (the page then says that it is closed), and the page's
// own window.open and links to other origins, which go to velto as a webview's would. The numbers
// it starts from come with its address: what velto did before the page was served is not done again.
constexpr std::string_view kBridge = R"js((function () {
  if (window.top !== window || window.__VELTO__) return;
  const base = location.origin + "/__velto_view/";
  const start = new URL(document.currentScript.src).searchParams;
  let seq = Number(start.get("seq")), scripts = Number(start.get("scripts")), after = Number(start.get("events"));
  const listeners = new Map();
  let listening = false;
  function pollEvents() {
    fetch(base + "events?after=" + after).then(r => r.json()).then(list => {
      for (const e of list) {
        after = Math.max(after, e.seq);
        for (const h of (listeners.get(e.event) || []).slice()) {
          try { h({event: e.event, payload: e.payload}); } catch (err) { console.error(err); }
        }
      }
    }).catch(() => {}).then(() => setTimeout(pollEvents, 200));
  }
  const json = {"Content-Type": "application/json"};
  window.__VELTO__ = {
    invoke(command, args, options) {
      const raw = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
      const headers = raw ? {"Content-Type": "application/octet-stream"} : json;
      if (raw && options && options.headers)
        for (const [k, v] of Object.entries(options.headers)) headers[k] = String(v);
      return fetch(base + "invoke/" + encodeURIComponent(command), {
        method: "POST", headers, body: raw ? args : JSON.stringify(args || {})
      }).then(r => (r.headers.get("Content-Type") || "").startsWith("application/octet-stream")
        ? r.arrayBuffer() : r.json().then(a => { if ("error" in a) throw a.error; return a.ok; }));
    },
    listen(event, handler) {
      if (!listeners.has(event)) listeners.set(event, []);
      listeners.get(event).push(handler);
      if (!listening) { listening = true; pollEvents(); }
    },
    emit(event, payload) {
      return fetch(base + "emit/" + encodeURIComponent(event), {
        method: "POST", headers: json, body: JSON.stringify(payload === undefined ? null : payload)
      }).then(r => { if (!r.ok) throw new Error("the event was not taken"); });
    }
  };
  const frames = new Map();
  function place(layers) {
    const seen = new Set();
    for (const l of layers) {
      seen.add(l.label);
      let f = frames.get(l.label);
      if (!f) {
        f = document.createElement("iframe");
        f.src = base + "layer/" + encodeURIComponent(l.label);
        f.title = l.label;
        f.dataset.veltoLayer = l.label;
        Object.assign(f.style, {position: "fixed", border: "0", margin: "0", padding: "0", zIndex: "2147483647",
                                background: "transparent"});
        document.documentElement.appendChild(f);
        frames.set(l.label, f);
      }
      Object.assign(f.style, {left: l.left * 100 + "%", top: l.top * 100 + "%", width: l.width * 100 + "%",
                              height: l.height * 100 + "%", display: l.visible ? "block" : "none"});
    }
    for (const [label, f] of frames) if (!seen.has(label)) { f.remove(); frames.delete(label); }
  }
  // A window velto hides while this page is open says so over the page, which it covers whole (a
  // hidden window's page is not kept up to date: after a sign-out on it, it would still read as
  // signed in) and takes its clicks, as a hidden window takes none; the cover goes once velto shows
  // the window again.
  let wasShown = false, cover = null;
  function hidden(now) {
    if (!now) {
      wasShown = true;
      if (cover) { cover.remove(); cover = null; }
      return;
    }
    // Over the layers' frames too: last of the page's elements, which share its top layer.
    if (cover) {
      if (cover.nextSibling) document.documentElement.appendChild(cover);
      return;
    }
    if (!wasShown) return;
    // Styled through the object model: the page's content-security policy may refuse a style sheet.
    cover = document.createElement("velto-view-hidden");
    const dim = document.createElement("div"), line = document.createElement("div");
    dim.className = "dim";
    line.className = "line";
    line.setAttribute("role", "status");
    line.textContent = "velto hid this window.";
    Object.assign(dim.style, {position: "fixed", inset: "0", zIndex: "2147483647", background: "#4a4c52",
                              display: "flex", alignItems: "center", justifyContent: "center"});
    Object.assign(line.style, {padding: "1em 1.4em", borderRadius: "8px", font: "15px system-ui,sans-serif",
                               background: "#2b2d31", color: "#fff"});
    dim.append(line);
    cover.attachShadow({mode: "open"}).append(dim);
    document.documentElement.appendChild(cover);
  }
  let leaving = false;
  function pollState() {
    if (leaving) return;
    fetch(base + "state").then(r => {
      // The window is gone: the page goes as the window did, to the port's page that says so.
      if (r.status === 404) { leaving = true; location.assign(base + "go"); return null; }
      return r.ok ? r.json() : null;
    }).then(s => {
      if (!s) return;
      if (s.seq !== seq) { seq = s.seq; location.assign(base + "go"); return; }
      for (; scripts < s.scripts; scripts++) {
        const run = document.createElement("script");
        run.src = base + "script/" + scripts + ".js";
        document.documentElement.appendChild(run);
      }
      place(s.layers);
      hidden(s.visible === false);
    }).catch(() => {}).then(() => setTimeout(pollState, 200));
  }
  pollState();
  const post = (path, body) => fetch(base + path, {method: "POST", headers: json, body: JSON.stringify(body)});
  window.open = function (url) {
    post("new-window", {url: String(new URL(url === undefined ? "about:blank" : url, location.href))});
    return null;
  };
  document.addEventListener("click", function (event) {
    const link = event.target instanceof Element ? event.target.closest("a[href]") : null;
    if (!link || event.defaultPrevented || link.hasAttribute("download")) return;
    const to = new URL(link.href, location.href);
    if (to.origin === location.origin || to.protocol === "blob:" || to.protocol === "javascript:") return;
    event.preventDefault();
    post("navigate", {url: to.href});
  }, true);
})();
)js";

// Gives 32 hex digits for 16 random bytes, or an empty text when the system has none to give;
// Port::start() refuses to run on an empty one.
std::string random_token() {
    std::vector<std::byte> bytes(16);
    if (!system_random().fill(bytes)) return {};
    std::string out;
    // Two digits for each byte, so 10 becomes "0a" and the length stays the same.
    for (auto b : bytes) out += fmt::format("{:02x}", static_cast<unsigned>(b));
    return out;
}

// The port's host name: a name of the loopback address (a browser takes every name below
// "localhost" for it) made of a token of its own. The browser keeps the port's cookie for this name
// alone and sends it nowhere else; no page of another port learns the name, so none can make the
// browser come here with it.
std::string host_name_for(const std::string& token) { return token.empty() ? token : "v" + token + ".localhost"; }

// The dev shell's origin under the port's host name (http://127.0.0.1:<shell port> becomes
// http://<name>:<shell port>): the origin its layers' frames are shown at.
std::string layer_origin_for(const std::string& shell_origin, const std::string& name) {
    const auto colon = shell_origin.rfind(':');
    if (name.empty() || colon == std::string::npos || colon < std::string_view("http://").size()) return shell_origin;
    return "http://" + name + shell_origin.substr(colon);
}

// Goes through all the bytes whichever of them differ, so the time taken does not tell how much of
// a token was right. Two empty texts do not count as equal, so a missing token matches nothing.
bool same_text(std::string_view a, std::string_view b) {
    if (a.size() != b.size() || a.empty()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// bytes above 127 may have as plain char.
std::string lower(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Every whole occurrence of one origin in a text, written as another (a port's digits never run on).
std::string translate(std::string text, std::string_view from, std::string_view to) {
    // An empty text is found at every position, and the loop below would not end.
    if (from.empty()) return text;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
        const std::size_t end = at + from.size();
        if (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) {
            at = end;
            continue;
        }
        text.replace(at, from.size(), to);
        // Going on behind the inserted text keeps it from being searched again, which matters
        // should `to` contain `from`.
        at += to.size();
    }
    return text;
}

// The page's policy with room for what the dev shell adds: its own scripts and calls ('self') and
// the layers' frames (the dev shell's origin, reached through the port's own redirects). A
// directive the policy leaves to an open default is left alone; the page's framing rule stays as
// the application wrote it.
std::string widen_policy(std::string_view policy, std::string_view shell_origin) {
    std::vector<std::string> directives;
    bool has_default = false;
    // Splits at the semicolons. The last directive ends at the policy's size, and from = size + 1
    // then ends the loop; blank pieces between semicolons are dropped.
    for (std::size_t from = 0; from <= policy.size();) {
        auto end = policy.find(';', from);
        if (end == std::string_view::npos) end = policy.size();
        std::string d(policy.substr(from, end - from));
        const auto first = d.find_first_not_of(" \t");
        if (first != std::string::npos) {
            d = d.substr(first);
            while (!d.empty() && (d.back() == ' ' || d.back() == '\t')) d.pop_back();
            directives.push_back(d);
            // Remembered because a fetch directive that is missing falls back to default-src.
            // Without a default it is open, and adding one would narrow the policy instead of
            // widening it.
            if (lower(d).starts_with("default-src")) has_default = true;
        }
        from = end + 1;
    }
    // Adds sources to the first directive of that name, the one browsers obey when a name comes
    // twice. For example "default-src 'none'; script-src 'none'" ends as "default-src 'none';
    // script-src 'self'; connect-src 'self'; frame-src 'self' <shell origin>".
    const auto allow = [&](const std::string& name, const std::string& sources) {
        for (auto& d : directives)
            if (lower(d).starts_with(name + " ") || lower(d) == name) {
                // 'none' has a meaning only when it stands alone, so it has to go before another
                // source is added.
                if (d.find("'none'") != std::string::npos) d = name;
                d += " " + sources;
                return;
            }
        if (has_default) directives.push_back(name + " " + sources);
    };
    allow("script-src", "'self'");
    allow("connect-src", "'self'");
    allow("frame-src", "'self' " + std::string(shell_origin));
    std::string out;
    for (const auto& d : directives) out += (out.empty() ? "" : "; ") + d;
    return out;
}

// Puts the tags first in the page's head (or at its start when it has none).
std::string with_tags_first(std::string html, std::string_view tags) {
    std::size_t at = 0;
    for (std::size_t from = 0; (from = html.find('<', from)) != std::string::npos; ++from) {
        // The fifth character is compared too, so that "<header>" is not taken for the head. In
        // "<html><head><title>" the match starts at 6, its '>' is at 11 and the tags go in at 12.
        const auto name = lower(html.substr(from + 1, 5));
        if (name == "head>" || name == "head " || name == "head\n") {
            at = html.find('>', from) + 1;
            break;
        }
    }
    html.insert(at, tags);
    return html;
}

// What came back from upstream. Headers are a list, not a map, so that their order and repeated
// names such as several Set-Cookie lines survive; status stays 0 until the transfer has succeeded.
struct Answer {
    long status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// curl may call this many times for one body, so it appends. Returning any other number than size
// * count would make curl break off the transfer.
std::size_t take_body(char* data, std::size_t size, std::size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// curl calls this with one whole header line at a time, the status line and the closing blank line
// among them. A line without a colon is passed over, but its full length still has to be returned.
std::size_t take_header(char* data, std::size_t size, std::size_t count, void* out) {
    auto* answer = static_cast<Answer*>(out);
    std::string_view line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    // A new status line (after an interim 100) starts the headers again.
    if (line.starts_with("HTTP/")) {
        answer->headers.clear();
        return size * count;
    }
    const auto colon = line.find(':');
    if (colon != std::string_view::npos) {
        auto value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        answer->headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    return size * count;
}

// One request to the page's origin, as the browser sent it (no redirect followed, no proxy).
std::expected<Answer, std::string> fetch(const std::string& method, const std::string& url,
                                         const std::vector<std::string>& headers, const std::string& body,
                                         long seconds = 120) {
    // Blocks the calling thread until the answer is whole or the time is up. Any HTTP status, 404
    // and 500 included, counts as an answer; the error text is for requests that did not complete.
    CURL* curl = curl_easy_init();
    if (!curl) return std::unexpected(std::string("no HTTP client"));
    Answer answer;
    curl_slist* list = nullptr;
    for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
    // A name with nothing after the colon takes the header out: curl would otherwise add "Expect:
    // 100-continue" to some requests and wait for the interim reply.
    list = curl_slist_append(list, "Expect:");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
    // "*" matches every host, so proxy settings in the environment are passed over too.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, seconds);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
    // Keeps curl from using signals for its timeouts, which does not go with several threads
    // making requests at once.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    // HEAD needs curl's own no-body mode: sent as a custom method name, curl would wait for the
    // body that the Content-Length announces.
    if (method == "HEAD")
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    else if (method != "GET")
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    // These three methods get the body options even with nothing to send, so that the request
    // states a length of 0. The size is given explicitly because a body may hold zero bytes, and
    // curl does not copy the data, so `body` has to live until the transfer ends.
    if (!body.empty() || method == "POST" || method == "PUT" || method == "PATCH") {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, take_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, take_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &answer);
    const auto code = curl_easy_perform(curl);
    if (code == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
    // curl does not copy the header list either, so it can be freed only after the transfer.
    curl_slist_free_all(list);
    curl_easy_cleanup(curl);
    if (code != CURLE_OK) return std::unexpected(std::string(curl_easy_strerror(code)));
    return answer;
}

// Headers of one connection, or that the port sets itself; httplib's own notes of the addresses.
bool hop_header(const std::string& name) {
    // "cookie" is here because the browser's cookies hold this port's token, while pass_on sends
    // the window's own cookies instead. "accept-encoding" is here because pass_on edits the HTML
    // and needs it uncompressed. The content length is worked out anew by curl from the body.
    static const char* const kHop[] = {
        "host",       "cookie",     "connection",      "keep-alive",         "te",          "trailer",
        "upgrade",    "expect",     "content-length",  "transfer-encoding",  "remote_addr", "remote_port",
        "local_addr", "local_port", "accept-encoding", "proxy-authorization"};
    const auto n = lower(name);
    return std::find(std::begin(kHop), std::end(kHop), n) != std::end(kHop) || n.starts_with("proxy-");
}

void json_answer(httplib::Response& res, int status, const Json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

// The port of one window, known by its label. The host is held by reference and must outlive the
// port. Handlers run on the server's own threads and ask the host for the window's state on each
// request, so a window that has closed in the meantime is noticed there.
class Port final : public WebViewPort {
public:
    // The token and the host name are drawn separately: the name shows in each address of the
    // page, and must not give away the token.
    Port(WebViewHost& host, std::string label, std::string upstream, std::string shell_origin)
        : host_(host),
          label_(std::move(label)),
          upstream_(std::move(upstream)),
          shell_origin_(std::move(shell_origin)),
          token_(random_token()),
          name_(host_name_for(random_token())),
          layer_origin_(layer_origin_for(shell_origin_, name_)) {}

    // stop() makes listen_after_bind return, without which the join would wait for good. Each step
    // is checked because a start() that failed part of the way leaves the later members unset.
    ~Port() override {
        if (server_) server_->stop();
        if (thread_.joinable()) thread_.join();
        if (door_) door_->close();
        if (inner_) release_inner(*inner_);
    }

    // Sets up the server, binds it, runs it on its thread and only then opens the front door.
    // origin() and entry() depend on port_, so they are of use only after this has succeeded.
    std::expected<void, std::string> start() {
        if (token_.empty() || name_.empty())
            return std::unexpected(std::string("no random bytes for the view port's token"));
        server_ = std::make_unique<httplib::Server>();
        server_->new_task_queue = named_task_queue("shell-view");
        bind_exclusively(*server_);
        server_->set_payload_max_length(kPageMessageByteLimit);
        // Runs ahead of all routes, so the handlers below can take it that the host name, token
        // and origin were checked.
        server_->set_pre_routing_handler(
            [this](const httplib::Request& req, httplib::Response& res) { return gate(req, res); });
        // Must come before the ".*" patterns: httplib takes the first pattern that matches, and
        // the dev shell's own paths would otherwise be sent upstream.
        add_own_routes();
        const auto pass = [this](const httplib::Request& req, httplib::Response& res) { pass_on(req, res); };
        // httplib hands HEAD requests to the Get handlers as well, which is why pass_on deals with
        // that method.
        server_->Get(".*", pass);
        server_->Post(".*", pass);
        server_->Put(".*", pass);
        server_->Patch(".*", pass);
        server_->Delete(".*", pass);
        server_->Options(".*", pass);
        // Binding happens here and not on the thread, so a failure can still be returned to the
        // caller.
        auto inner = bind_inner(*server_);
        if (!inner) return std::unexpected(inner.error());
        inner_ = *inner;
        thread_ = std::thread([this] {
            set_thread_name("shell-view-srv");
            server_->listen_after_bind();
        });
        while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Opened once the inner server is running, so that the address the browser gets has
        // something behind it from the start. The door's port, not the inner one, is the port in
        // origin().
        auto door = FrontDoor::open(*inner_, {.body_limit = kPageMessageByteLimit});
        if (!door) return std::unexpected(door.error());
        door_ = std::move(*door);
        port_ = door_->port();
        return {};
    }

    std::string origin() const override { return fmt::format("http://{}:{}", name_, port_); }
    // The one address that carries the token; the open route turns it into a cookie, and later
    // addresses do without it.
    std::string entry() const override { return origin() + "/__velto_view/open?t=" + token_; }

private:
    // Registers the paths the dev shell answers itself. Apart from "open", they are reached only
    // with the port's cookie. A closed window is mostly reported as 404, which the bridge takes,
    // when it polls "state", as the sign to leave the page.
    void add_own_routes() {
        server_->Get("/__velto_view/open", [this](const httplib::Request& req, httplib::Response& res) {
            if (!same_text(req.get_param_value("t"), token_)) return gone(res, 403, "This address is not valid.");
            const auto url = host_.view_url(label_);
            if (!url) return closed(res);
            res.set_header("Set-Cookie",
                           fmt::format("{}={}; Path=/; HttpOnly; SameSite=Strict", cookie_name(), token_));
            if (*url != upstream_ && !url->starts_with(upstream_ + "/")) return go_on(res);
            host_.view_shown(label_, *url);
            const auto path = url->substr(upstream_.size());
            // The browser came from another site (the dev shell's list): a redirect would carry that
            // on, so the page goes on by itself and its request is one of this origin.
            go_from_here(res, path.empty() ? std::string("/") : path);
        });
        // Where the bridge sends the page when the state's seq has changed or the window is gone;
        // go_on tells the two apart.
        server_->Get("/__velto_view/go", [this](const httplib::Request&, httplib::Response& res) { go_on(res); });
        server_->Get("/__velto_view/bridge.js", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Cache-Control", "no-store");
            res.set_content(std::string(kBridge), "text/javascript; charset=utf-8");
        });
        server_->Get("/__velto_view/init.js", [this](const httplib::Request&, httplib::Response& res) {
            std::string all;
            // The line break ends a trailing line comment and the semicolon ends an unfinished
            // statement, so one script cannot run into the next. Mentions of the upstream origin
            // are changed to this port's, where the page really lives.
            for (const auto& s : host_.view_init_scripts(label_)) all += translate(s, upstream_, origin()) + "\n;\n";
            res.set_header("Cache-Control", "no-store");
            res.set_content(all, "text/javascript; charset=utf-8");
        });
        // Nine digits at most, so the number is at most 999999999 and fits an unsigned long of 32
        // bits; std::stoul therefore has no reason to throw.
        server_->Get(R"(/__velto_view/script/([0-9]{1,9})\.js)",
                     [this](const httplib::Request& req, httplib::Response& res) {
                         const auto script = host_.view_script(label_, std::stoul(req.matches[1]));
                         if (!script) return json_answer(res, 404, Json{{"error", "no such script"}});
                         res.set_content(translate(*script, upstream_, origin()), "text/javascript; charset=utf-8");
                     });
        server_->Get("/__velto_view/state", [this](const httplib::Request&, httplib::Response& res) {
            // Polled by the bridge about five times a second. It compares seq and scripts with its
            // own counts and lays out the layers' frames from this answer.
            const auto state = host_.view_state(label_);
            if (!state) return json_answer(res, 404, Json{{"error", "no such window"}});
            res.set_header("Cache-Control", "no-store");
            json_answer(res, 200, *state);
        });
        server_->Get("/__velto_view/events", [this](const httplib::Request& req, httplib::Response& res) {
            // A missing or unreadable number gives 0 rather than an exception, and so asks for the
            // events after 0.
            const auto after = std::strtoull(req.get_param_value("after").c_str(), nullptr, 10);
            json_answer(res, 200, host_.view_events(label_, after));
        });
        server_->Get(R"(/__velto_view/layer/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
            const auto address = host_.view_layer_address(label_, req.matches[1]);
            if (!address) return gone(res, 404, "velto closed this layer of its window.");
            // The dev shell answers the layer under the port's host name: the frame is of the page's
            // site (its own page cookie reaches it there) and of another origin (the page cannot look
            // into it).
            res.set_redirect(address->starts_with(shell_origin_ + "/")
                                 ? layer_origin_ + address->substr(shell_origin_.size())
                                 : *address,
                             303);
        });
        server_->Post(R"(/__velto_view/invoke/([^/]*))", [this](const httplib::Request& req, httplib::Response& res) {
            // A missing window is answered here; otherwise view_invoke is given the response and
            // the answer is left to it. It is told the origin the web application knows, not this
            // port's.
            if (!host_.view_url(label_)) return json_answer(res, 404, Json{{"error", "no such window"}});
            host_.view_invoke(label_, req.matches[1], page_origin(req), req, res);
        });
        server_->Post(R"(/__velto_view/emit/([A-Za-z0-9_.:-]+))",
                      [this](const httplib::Request& req, httplib::Response& res) {
                          if (!page_message_within_limits(req.body))
                              return json_answer(res, 413, Json{{"error", "the message is too large"}});
                          // The body is handed on as the page sent it, after the limits check
                          // above. False is reported as the window being gone.
                          if (!host_.view_emit(label_, req.matches[1], req.body))
                              return json_answer(res, 404, Json{{"error", "no such window"}});
                          json_answer(res, 200, Json{{"ok", true}});
                      });
        // Gives nothing unless the body is an object with a text under "url", which both routes
        // below answer with 400. They capture it by copy, because they run long after this
        // function has returned.
        const auto url_of = [](const httplib::Request& req) -> std::optional<std::string> {
            const auto body = parse_json(req.body);
            if (!body.is_object() || !body.value("url", Json()).is_string()) return std::nullopt;
            return body["url"].get<std::string>();
        };
        // The bridge has already cancelled the click when it posts here, so the page stays where
        // it is; should velto move the window, the page learns of it from the next state poll.
        server_->Post("/__velto_view/navigate", [this, url_of](const httplib::Request& req, httplib::Response& res) {
            const auto url = url_of(req);
            if (!url) return json_answer(res, 400, Json{{"error", "expected {\"url\": text}"}});
            json_answer(res, 200, Json{{"allowed", host_.view_link(label_, *url)}});
        });
        server_->Post("/__velto_view/new-window", [this, url_of](const httplib::Request& req, httplib::Response& res) {
            const auto url = url_of(req);
            if (!url) return json_answer(res, 400, Json{{"error", "expected {\"url\": text}"}});
            host_.view_new_window(label_, *url);
            // The answer is the same whatever became of the address, in line with the bridge's
            // window.open, which returns null to the page.
            json_answer(res, 200, Json{{"opened", false}});
        });
    }

    // Browsers keep cookies by host and not by port, so the port number is in the name.
    std::string cookie_name() const { return fmt::format("velto_view_{}", port_); }
    bool own_origin(const std::string& origin) const { return origin == this->origin(); }

    // The page's origin in the web application's terms: this port stands for it.
    std::string page_origin(const httplib::Request& req) const {
        // Another origin, or an empty text when the header is missing, is passed on unchanged for
        // the host to judge.
        const auto origin = req.get_header_value("Origin");
        return own_origin(origin) ? upstream_ : origin;
    }

    // Handled ends the request with the answer already written, and Unhandled lets it go on to the
    // routes. The checks run in order: host name, request target, token cookie, then the page the
    // request came from.
    httplib::Server::HandlerResponse gate(const httplib::Request& req, httplib::Response& res) {
        const auto refuse = [&res](int status, std::string_view error) {
            json_answer(res, status, Json{{"error", std::string(error)}});
            return httplib::Server::HandlerResponse::Handled;
        };
        // The port number alone is not enough: a request that names the loopback address instead
        // of this port's host name is refused. Host names ignore case, and name_ is in lower case
        // already.
        if (lower(req.get_header_value("Host")) != fmt::format("{}:{}", name_, port_)) return refuse(403, "wrong host");
        // Only a path of this origin is passed on: anything else would name another place to go.
        if (!req.target.starts_with('/')) return refuse(400, "the request target is not a path");
        // Let through before the cookie check because this is the route that sets the cookie; it
        // compares the token in its query itself. It is also reached from the dev shell's list,
        // another site, which from_own_page would refuse.
        if (req.path == "/__velto_view/open") return httplib::Server::HandlerResponse::Unhandled;
        const auto cookie = cookie_value(req.get_header_value("Cookie"), cookie_name());
        if (!cookie || !same_text(*cookie, token_)) {
            gone(res, 403,
                 "This page of velto's window opens from the window's address, which the dev shell's window "
                 "list gives.");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (!from_own_page(req)) return refuse(403, "wrong origin");
        return httplib::Server::HandlerResponse::Unhandled;
    }

    // A request of this origin's own pages: one the browser marks as of this origin, or a page the
    // person opens or reloads in the browser itself. Any other site's (another port's page among
    // them, its form posts too) is refused, and so is a client that does not say.
    bool from_own_page(const httplib::Request& req) const {
        // Browsers leave Origin out of plain GET requests to the same origin, so a missing one is
        // no reason to refuse; the Sec-Fetch headers then decide.
        if (req.has_header("Origin") && !own_origin(req.get_header_value("Origin"))) return false;
        const auto site = req.get_header_value("Sec-Fetch-Site");
        if (site == "same-origin") return true;
        // "none" is what a browser sends for an address the person typed or a bookmark.
        // "same-site" is refused: a layer's frame has this host name but the shell's port, and its
        // requests to this port are marked so.
        return site == "none" && req.method == "GET" && req.get_header_value("Sec-Fetch-Mode") == "navigate";
    }

    // Not stored, so that a reload asks again and finds the window if it has been opened since.
    void gone(httplib::Response& res, int status, std::string_view text) const {
        res.status = status;
        res.set_header("Cache-Control", "no-store");
        res.set_content(window_gone_page("velto's window", text), "text/html; charset=utf-8");
    }
    void closed(httplib::Response& res) const {
        gone(res, 404,
             fmt::format("velto's window \"{}\" is closed now. Once velto opens it again (\"Open velto\" in the "
                         "tray), reload this page, or open the window's address from the dev shell's window list.",
                         label_));
    }
    // A page that goes on to `path` of this origin at once.
    void go_from_here(httplib::Response& res, const std::string& path) const {
        res.status = 200;
        res.set_header("Cache-Control", "no-store");
        // The page needs nothing but its own markup, and the refresh is not a load this policy
        // governs.
        res.set_header("Content-Security-Policy", "default-src 'none'");
        // The address of the page now shown holds the token in its query; this keeps it out of the
        // next request's Referer.
        res.set_header("Referrer-Policy", "no-referrer");
        // The path stands inside two quoted attributes, so it has to be escaped. The link is there
        // for a browser that does not follow the refresh.
        res.set_content(fmt::format("<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                                    "<meta http-equiv=\"refresh\" content=\"0; url={}\"><title>velto's window</title>"
                                    "</head>\n<body><p><a href=\"{}\">Open velto's window</a></p></body></html>\n",
                                    html_escape(path), html_escape(path)),
                        "text/html; charset=utf-8");
    }
    // On to where the window is now: its view port's entry.
    void go_on(httplib::Response& res) const {
        // The entry carries the token of the port it belongs to, so the browser gets that port's
        // cookie on arrival. A 303 is followed with GET whatever the method of the request was.
        const auto entry = host_.view_entry(label_);
        if (!entry) return closed(res);
        res.set_redirect(*entry, 303);
    }

    // Asks the host about navigations first, then sends the request upstream in the web
    // application's terms, and translates the answer back into this port's.
    void pass_on(const httplib::Request& req, httplib::Response& res) {
        if (!host_.view_url(label_)) return closed(res);
        // Joining the two is enough because gate() lets through only targets that begin with '/';
        // without the slash, the target could change the host or port part of the address.
        const std::string url = upstream_ + req.target;
        // Only a document opened in the tab itself counts. Scripts, images, fetch calls and frames
        // skip the questions about the window's address below.
        const bool navigation = req.get_header_value("Sec-Fetch-Mode") == "navigate" &&
                                req.get_header_value("Sec-Fetch-Dest") == "document";
        // The window loaded this address when velto sent it there and went on: the browser follows.
        if (navigation && host_.view_went_on(label_, url)) return go_on(res);
        if (navigation) {
            // Two answers in one: no value means that the window is gone, and a value of false
            // means that velto refused the address.
            const auto verdict = host_.view_navigates(label_, url);
            if (!verdict) return closed(res);
            // A refused navigation leaves the page as it is, as a cancelled one does in a webview.
            if (!*verdict) {
                res.status = 204;
                return;
            }
        }
        std::vector<std::string> headers;
        for (const auto& [name, value] : req.headers) {
            if (hop_header(name)) continue;
            const auto n = lower(name);
            // The web application compares these two with its own origin, so it must see upstream_
            // where the browser wrote this port's.
            const bool names_origin = n == "origin" || n == "referer";
            headers.push_back(name + ": " + (names_origin ? translate(value, origin(), upstream_) : value));
        }
        // The window's cookies live with the host, not in the browser; the header the browser sent
        // was dropped above.
        if (const auto cookies = host_.view_cookies(label_, url); !cookies.empty())
            headers.push_back("Cookie: " + cookies);
        auto answer = fetch(req.method, url, headers, req.body);
        // Only a failed transfer comes here; an error status from upstream is passed on to the
        // browser further down.
        if (!answer) {
            res.status = 502;
            res.set_content(
                window_gone_page("velto's window", fmt::format("{} does not answer: {}.", upstream_, answer.error())),
                "text/html; charset=utf-8");
            return;
        }
        std::string type;
        for (auto& [name, value] : answer->headers) {
            const auto n = lower(name);
            // Kept by the host for later requests and not passed on, so the browser stores none of
            // the upstream's cookies from this header.
            if (n == "set-cookie") {
                host_.view_keep_cookie(label_, value, url);
                continue;
            }
            if (n == "content-type") type = value;
            // set_content gives the type at the end, and the connection and length headers belong
            // to httplib. The upstream's length would be wrong as well once the tags are put into
            // a page.
            if (n == "content-type" || n == "transfer-encoding" || n == "connection" || n == "content-length" ||
                n == "keep-alive")
                continue;
            // fetch() does not follow redirects, so the browser does; without the translation it
            // would leave this port for the upstream.
            if (n == "location") value = translate(value, upstream_, origin());
            if (n == "content-security-policy") value = widen_policy(value, layer_origin_);
            res.set_header(name, value);
        }
        // The port's host name is its own: no other origin learns it from a page's requests.
        if (!res.has_header("Referrer-Policy")) res.set_header("Referrer-Policy", "same-origin");
        res.status = static_cast<int>(answer->status);
        if (answer->status == 200 && lower(type).starts_with("text/html")) {
            // Read after the upstream has answered, so the numbers count what velto did up to now,
            // and the bridge starts from there without repeating it. If the window has gone in the
            // meantime, they are 0.
            const auto state = host_.view_state(label_).value_or(Json::object());
            answer->body =
                with_tags_first(std::move(answer->body),
                                fmt::format("<script src=\"{}bridge.js?seq={}&amp;scripts={}&amp;events={}\"></script>"
                                            "<script src=\"{}init.js\"></script>",
                                            kPrefix, state.value("seq", 0), state.value("scripts", 0),
                                            state.value("events", 0), kPrefix));
            res.set_header("Cache-Control", "no-store");
        }
        // A HEAD answer has no body, and an answer with neither body nor type, such as a 204 or
        // 304, should not be given a made-up type.
        if (req.method == "HEAD" || (answer->body.empty() && type.empty())) return;
        res.set_content(std::move(answer->body), type.empty() ? std::string("application/octet-stream") : type);
    }

    WebViewHost& host_;
    std::string label_;
    std::string upstream_;
    std::string shell_origin_;
    std::string token_;
    std::string name_;
    // Worked out from shell_origin_ and name_ when the port is built. Members are set up in the
    // order they are declared, so it must stay below both.
    std::string layer_origin_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    // Has a value only once binding has succeeded, which is how the destructor knows whether there
    // is an address to release.
    std::optional<InnerAddress> inner_;
    std::unique_ptr<FrontDoor> door_;
    int port_ = 0;
};

}  // namespace

bool viewable_origin(std::string_view origin) {
    for (std::string_view host : {std::string_view("http://127.0.0.1:"), std::string_view("http://localhost:")}) {
        if (!origin.starts_with(host)) continue;
        const auto port = origin.substr(host.size());
        return !port.empty() && port.size() <= 5 &&
               std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
    }
    return false;
}

std::expected<std::unique_ptr<WebViewPort>, std::string> WebViewPort::open(WebViewHost& host, std::string label,
                                                                           std::string upstream,
                                                                           std::string shell_origin) {
    // Has to come first, since `upstream` is moved from in the next statement.
    if (!viewable_origin(upstream)) return std::unexpected("the dev shell shows no pages of " + upstream);
    auto port = std::make_unique<Port>(host, std::move(label), std::move(upstream), std::move(shell_origin));
    // On failure the port is destroyed on return, and its destructor clears up as much as start()
    // had set up.
    if (auto started = port->start(); !started) return std::unexpected(started.error());
    return port;
}

// Makes the request look like a navigation in a tab. A redirect is reported and not followed, so
// the caller can deal with the cookies and the new address before it goes on.
std::expected<FirstLoad, std::string> load_first(const std::string& url, const std::string& cookies) {
    std::vector<std::string> headers{"Accept: text/html,*/*", "Sec-Fetch-Mode: navigate", "Sec-Fetch-Dest: document"};
    if (!cookies.empty()) headers.push_back("Cookie: " + cookies);
    // 10 seconds at most instead of the usual 120, as the calling thread waits for it.
    auto answer = fetch("GET", url, headers, {}, kFirstLoadSeconds);
    if (!answer) return std::unexpected(answer.error());
    FirstLoad load{answer->status, {}, {}};
    for (const auto& [name, value] : answer->headers) {
        // Header names ignore case, so "Set-Cookie" and "set-cookie" have to be treated alike.
        const auto n = lower(name);
        if (n == "set-cookie") load.set_cookies.push_back(value);
        if (n == "location") load.location = value;
    }
    return load;
}

// Title and text are plain text and are escaped here: callers put window labels and error messages
// into them, and must not escape them first or the entities would show.
std::string window_gone_page(std::string_view title, std::string_view text) {
    return fmt::format(
        "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>{}</title></head>\n"
        "<body style=\"font: 15px/1.5 system-ui, sans-serif; max-width: 36em; margin: 3em auto; padding: 0 1em\">\n"
        "<h1 style=\"font-size: 1.3em\">{}</h1>\n<p>{}</p>\n</body></html>\n",
        html_escape(title), html_escape(title), html_escape(text));
}

}  // namespace velto::platform::dev_shell
