#pragma once
// A web window of the dev shell shown to a person's browser. A webview shows the web application at
// its own origin with velto's bridge and initialisation scripts in every page; a browser cannot be
// given scripts of velto's in a page of another origin, so the dev shell passes the window's pages
// on from an origin of its own: one loopback port per web window and page origin (the view port),
// whose every page carries the bridge (`window.__VELTO__`) and the window's initialisation scripts,
// and which sends each request on to the page's origin with the window's own cookie jar.
//
// Safety: only pages of this machine are passed on (http://127.0.0.1 or http://localhost at a
// port). The view port listens on 127.0.0.1 behind the dev shell's front door under a host name of
// its own, made of a random token below "localhost" (a browser takes every such name for the
// loopback address): every request of its pages carries the name, and the browser keeps the port's
// cookie for that name alone, so no other program on this machine receives either, and no page of
// another port can address the view port by it. Only a browser that came in through the window's
// dev shell address (which carries the shell's token) holds the cookie: the entry address carries a
// token of the port's own, which the first answer turns into an HttpOnly, SameSite=Strict cookie
// and takes out of the address. Every other request must come from the port's own pages (the
// browser says so in its fetch metadata, and an Origin it names is the port's), with a request
// target that is a path of the page's origin; a request another site starts (a navigation, a form
// post, a call) is refused. The page's cookies stay in the window's jar: the browser never sees
// them, and the web application's own framing rule stays in its policy. Layers (velto's own pages
// laid over the window) show in frames of the dev shell's port under the view port's host name (of
// the page's site, so that the shell's page cookie reaches them, and of another origin, so that the
// page cannot look into them); their addresses reach the frames only through redirects, so the
// page never reads the shell's token.
//
// Threads: the port's server answers on its own threads; the host's calls come from them.
#include <httplib.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/json_object.h"

namespace velto::platform {
using Json = nlohmann::ordered_json;
}  // namespace velto::platform

namespace velto::platform::dev_shell {

// What a view port asks of the shell about its window, by the window's label.
class WebViewHost {
public:
    virtual ~WebViewHost() = default;
    // The window's current address; none while no web window has the label.
    virtual std::optional<std::string> view_url(const std::string& label) = 0;
    // The Cookie header the window's profile sends to the address (empty: none).
    virtual std::string view_cookies(const std::string& label, const std::string& url) = 0;
    // A Set-Cookie text of an answer from the address, for the window's profile.
    virtual void view_keep_cookie(const std::string& label, const std::string& set_cookie, const std::string& url) = 0;
    // The page starts a top-level navigation to the address: whether it goes ahead (none: no window).
    virtual std::optional<bool> view_navigates(const std::string& label, const std::string& url) = 0;
    // Whether the window loaded the address itself when velto sent it there, and went on from it
    // (the browser then goes where the window is now); waits while that load is under way.
    virtual bool view_went_on(const std::string& label, const std::string& url) = 0;
    // The page follows a link to another origin: whether the window goes there.
    virtual bool view_link(const std::string& label, const std::string& url) = 0;
    // The window's address as the page begins to show it now (no new navigation).
    virtual void view_shown(const std::string& label, const std::string& url) = 0;
    // A command of the page, from `origin` (the page's own origin, in the web application's terms).
    virtual void view_invoke(const std::string& label, const std::string& command, const std::string& origin,
                             const httplib::Request& req, httplib::Response& res) = 0;
    virtual bool view_emit(const std::string& label, const std::string& event, const std::string& body) = 0;
    // The events emitted to the window after `after`: [{"seq", "event", "payload"}].
    virtual Json view_events(const std::string& label, std::uint64_t after) = 0;
    // {"seq" (navigations velto asked for), "scripts" (scripts velto ran), "events" (the last event's
    // seq), "layers": [{"label", "visible", "left", "top", "width", "height"} (fractions)]}.
    virtual std::optional<Json> view_state(const std::string& label) = 0;
    virtual std::optional<std::string> view_script(const std::string& label, std::size_t index) = 0;
    virtual std::vector<std::string> view_init_scripts(const std::string& label) = 0;
    // The dev shell address of the window's layer; none when it has no such layer.
    virtual std::optional<std::string> view_layer_address(const std::string& label, const std::string& layer) = 0;
    // Where the browser goes to show the window's current address: an entry of a view port.
    virtual std::optional<std::string> view_entry(const std::string& label) = 0;
    virtual void view_new_window(const std::string& label, const std::string& url) = 0;
};

// Whether the dev shell passes pages of this origin on: http at 127.0.0.1 or localhost with a port.
bool viewable_origin(std::string_view origin);

class WebViewPort {
public:
    // Opens a port for the window's pages of `upstream` (a viewable origin). `shell_origin` is the
    // dev shell's own origin, where the layers' pages are.
    static std::expected<std::unique_ptr<WebViewPort>, std::string> open(WebViewHost& host, std::string label,
                                                                         std::string upstream,
                                                                         std::string shell_origin);
    virtual ~WebViewPort() = default;
    // http://v<token>.localhost:<port> (the port listens on 127.0.0.1).
    virtual std::string origin() const = 0;
    // The address a browser comes in through: it gets the port's cookie, and then the window's page.
    virtual std::string entry() const = 0;
};

// The first request of a navigation velto asks of a web window, sent at once as a webview sends it
// (a browser may show the window much later, when what the address carries, such as a hand-over's
// short-lived binding cookie, is gone): a GET of a viewable address with the window's cookies, no
// redirect followed. Its status, the Set-Cookie texts and the Location it answered.
struct FirstLoad {
    long status = 0;
    std::vector<std::string> set_cookies;
    std::string location;
};
std::expected<FirstLoad, std::string> load_first(const std::string& url, const std::string& cookies);

// The small page a browser gets for an address of a window that is not there (or not shown here).
std::string window_gone_page(std::string_view title, std::string_view text);

}  // namespace velto::platform::dev_shell
