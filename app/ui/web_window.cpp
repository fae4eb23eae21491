/*
 * Decides which addresses belong to the web application, the API or the shell's own pages, turns
 * page titles into title-bar text, and keeps the process-wide state of the web window. The address
 * checks reduce an address to scheme, host and port and compare those, so a path or letter case in
 * the host never affects an origin match. The state lives in one record set that the getters copy
 * from and the setters replace, so callers hold no lock while they work with a value. Giving up
 * the window clears part of that state, closes the window and leaves the return to the home page
 * to a background task. Closing the layer likewise hides it at once and destroys it later, with a
 * counter telling whether it was reopened in between.
 */
#include "app/ui/web_window.h"

#include <algorithm>
#include <deque>
#include <mutex>

#include <boost/url/parse.hpp>
#include <boost/url/pct_string_view.hpp>
#include <nlohmann/json.hpp>

#include "app/state/runtime.h"
#include "app/state/shell_life.h"
#include "app/state/subsystems.h"
#include "app/ui/home_window.h"
#include "app/ui/indicator.h"
#include "app/usage/usage.h"
#include "core/auth/login_pages.h"
#include "core/base/ascii.h"
#include "core/base/graphemes.h"
#include "core/base/log.h"
#include "core/base/unicode.h"
#include "core/base/utf8.h"
#include "core/service/config.h"
#include "platform/environment.h"

namespace velto::app::ui {
namespace {

// An origin: a tuple of scheme, host and port, or opaque (equal to nothing else).
struct Origin {
    bool opaque = true;
    std::string scheme;
    std::string host;
    unsigned port = 0;
};

// Zero doubles as "not a scheme with an origin here": origin_of turns such an address (about:,
// data:, file:) into an opaque origin.
unsigned default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return 0;
}

// A blob: address has the origin of the address written inside it, so that one is parsed and
// judged instead. `depth` allows this step once: a blob inside a blob arrives with depth 1, finds
// no default port for its scheme and ends up opaque. The port is filled in when it is not written,
// so https on host h and https on h:443 compare as the same.
Origin origin_of(boost::urls::url_view u, int depth = 0) {
    const auto scheme = core::base::ascii_lower(u.scheme());
    if (scheme == "blob" && depth == 0) {
        const std::string written = u.path();
        auto inner = boost::urls::parse_uri(written);
        if (!inner) return {};
        return origin_of(*inner, 1);
    }
    if (default_port(scheme) == 0 || !u.has_authority() || u.encoded_host().empty()) return {};
    return Origin{false, scheme, core::base::ascii_lower(u.encoded_host()),
                  u.has_port() ? static_cast<unsigned>(u.port_number()) : default_port(scheme)};
}

// Two opaque origins are not the same even when their fields match, so this is not reflexive: an
// about: page does not match itself.
bool same(const Origin& a, const Origin& b) {
    return !a.opaque && !b.opaque && a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

std::optional<boost::urls::url> parse(std::string_view text) {
    auto u = boost::urls::parse_uri(text);
    if (!u) return std::nullopt;
    return boost::urls::url(*u);
}

// Each copy and each store is atomic on its own, but a copy followed by a store is not: another
// thread may store in between, and the later store wins.
template <class T>
struct Slot {
    std::mutex mu;
    T value{};
    T copy() {
        std::lock_guard lk(mu);
        return value;
    }
    void store(T v) {
        std::lock_guard lk(mu);
        value = std::move(v);
    }
};

// Process-wide records, kept for the whole process: tasks may reach them while it ends.
struct Records {
    Slot<std::optional<std::string>> owner;
    Slot<std::optional<PendingHandover>> handover;
    Slot<std::optional<std::string>> last_address;
    // Whether the focus was gained (true) or lost (false), with the steady time of that change;
    // empty until the first change is noted.
    Slot<std::optional<std::pair<bool, core::base::Clock::steady_time>>> focus;
    std::mutex downloads_mu;
    std::deque<std::string> downloads;
    std::atomic<bool> opening{false};
    std::atomic<std::uint64_t> layer{0};
    // True while a fall-back task of give_up_web_window waits for the window to go, so that a
    // second call does not start another.
    std::atomic<bool> falling_back{false};
};

Records& records() {
    // Created on first use, which the language makes thread-safe, and never deleted, so no
    // destructor takes the mutexes away from a task still running at exit.
    static auto* r = new Records();
    return *r;
}

// The shell's asset host and scheme (pages of the application's own scheme).
constexpr std::string_view kAssetHost = "velto.localhost";
constexpr std::string_view kAssetScheme = "velto";

}  // namespace

bool is_local_path(std::string_view text) {
    if (text.empty() || text[0] != '/' || text.starts_with("//")) return false;
    // Only the part before the query or fragment is searched: "/a?x=@b" passes, "/a@b" does not.
    // The backslash matters because browsers read it as a slash in web addresses, so "/\h" could
    // otherwise act like "//h" and name another host.
    const auto head = text.substr(0, std::min(text.find_first_of("?#"), text.size()));
    if (head.find_first_of("@\\") != std::string_view::npos) return false;
    // char_at moves `i` on by one whole character, so the loop has no step of its own. The two
    // ranges are the ASCII control characters with DEL, and the C1 controls, which take two bytes
    // in UTF-8 and would be missed by a byte-wise test.
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = core::base::char_at(text, i, &i);
        if (c < 32 || (c >= 127 && c <= 159)) return false;
    }
    return true;
}

bool is_app_asset_url(boost::urls::url_view url) {
    const auto host = core::base::ascii_lower(url.encoded_host());
    if (host == kAssetHost) return true;
    return core::base::ascii_lower(url.scheme()) == kAssetScheme && host == "localhost";
}

bool same_origin(std::optional<boost::urls::url_view> a, boost::urls::url_view b) {
    return a && same(origin_of(*a), origin_of(b));
}

// The slash in the second test keeps neighbours out: "/sign-in/x" is a sign-in page,
// "/sign-in-help" is not.
bool is_sign_in_page(boost::urls::url_view url, boost::urls::url_view origin) {
    if (!same_origin(url, origin)) return false;
    const auto path = url.encoded_path();
    return path == "/sign-in" || path.starts_with("/sign-in/");
}

// The fragment is cut off before the query is looked for, because a "?" after the "#" belongs to
// the fragment: "/p#a?b" has no query and the fragment "a?b". A part that is given but empty
// differs from a missing one: "/p?" sets an empty query, while "/p" removes the one `url` had.
boost::urls::url set_path_query_fragment(boost::urls::url_view url, std::string_view text) {
    boost::urls::url out(url);
    std::optional<std::string_view> fragment;
    if (const auto hash = text.find('#'); hash != std::string_view::npos) {
        fragment = text.substr(hash + 1);
        text = text.substr(0, hash);
    }
    std::optional<std::string_view> query;
    if (const auto q = text.find('?'); q != std::string_view::npos) {
        query = text.substr(q + 1);
        text = text.substr(0, q);
    }
    // An in-app path is address text: its escapes stay as they are ("%20" is a space, not "%" and
    // "20"); a part with a broken escape is taken as plain text and escaped.
    const auto escaped = [](std::string_view part) { return boost::urls::make_pct_string_view(part); };
    // Fails only for a broken escape, and then the plain setter escapes the percent sign: "/a%20b"
    // stays as it is, "/100%" becomes "/100%25".
    if (const auto path = escaped(text))
        out.set_encoded_path(*path);
    else
        out.set_path(text);
    // Boost.URL writes the path "/" alone as "/./": the same address, but not the one asked for.
    if (text == "/") out.normalize_path();
    if (!query)
        out.remove_query();
    else if (const auto q = escaped(*query))
        out.set_encoded_query(*q);
    else
        out.set_query(*query);
    if (!fragment)
        out.remove_fragment();
    else if (const auto f = escaped(*fragment))
        out.set_encoded_fragment(*f);
    else
        out.set_fragment(*fragment);
    return out;
}

// The text must equal what the browser reports as location.origin, which leaves out a scheme's
// default port: https on port 443 gives no port, on 8443 it gives ":8443". Dumping the origin as
// JSON yields a quoted and escaped literal that the script can hold.
std::optional<std::string> shell_flag_script(boost::urls::url_view url) {
    const auto o = origin_of(url);
    if (o.opaque) return std::nullopt;
    std::string origin = o.scheme + "://" + o.host;
    if (o.port != default_port(o.scheme)) origin += ":" + std::to_string(o.port);
    return "if (location.origin === " + nlohmann::json(origin).dump() + ") window.__VELTO_SHELL__ = \"windows\";";
}

// The two names are added even when they repeat a host already in the list, so the result has two
// to four entries and may hold duplicates.
std::vector<std::string> sign_in_hosts(boost::urls::url_view a, boost::urls::url_view b, std::string_view name_a,
                                       std::string_view name_b) {
    std::vector<std::string> out;
    for (const auto& u : {a, b})
        if (u.has_authority() && !u.encoded_host().empty()) out.push_back(core::base::ascii_lower(u.encoded_host()));
    out.push_back(core::base::ascii_lower(name_a));
    out.push_back(core::base::ascii_lower(name_b));
    return out;
}

bool is_top_level_label(std::string_view text) {
    return text.size() >= 2 && std::all_of(text.begin(), text.end(),
                                           [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

namespace {

// What shows as nothing in a title bar although it is no white space: the braille pattern with no
// dots (U+2800), which fonts draw as an empty cell.
bool looks_blank(char32_t c) { return core::base::is_white_space(c) || c == 0x2800; }

std::string title_or_product(std::string_view page_title) {
    const std::string product(kProductName);
    // The page's title goes into the title bar through the cleaner of the tray's and the notices'
    // titles: no control characters, no line breaks, no marks that turn the text around, nothing
    // invisible (a title of only such characters is none).
    const std::string shown = core::base::without_controls(page_title);
    const auto t = core::base::trim_where(shown, looks_blank);
    if (t.empty()) return product;
    for (std::size_t i = 0; i < t.size();)
        if (core::base::is_white_space(core::base::char_at(t, i, &i))) return std::string(t);
    // The lower-cased copy serves only the tests; what is returned keeps the page's own capitals.
    const auto l = core::base::ascii_lower(t);
    for (const auto prefix : {"about:", "data:", "blob:", "file:"})
        if (l.starts_with(prefix)) return product;
    const std::string a = l.starts_with("http://") || l.starts_with("https://") ? l : "https://" + l;
    const auto u = boost::urls::parse_uri(a);
    if (!u) return std::string(t);
    switch (u->host_type()) {
        case boost::urls::host_type::name: {
            const auto host = u->encoded_host();
            if (host == "localhost") return product;
            const auto dot = host.rfind('.');
            if (dot != std::string_view::npos && is_top_level_label(host.substr(dot + 1))) return product;
            return std::string(t);
        }
        case boost::urls::host_type::ipv4:
        case boost::urls::host_type::ipv6: {
            std::string_view written(a);
            written.remove_prefix(written.find("://") + 3);
            std::size_t end = 0;
            if (written.starts_with('['))
                end = std::min(written.find(']') + 1, written.size());
            else
                end = std::min(written.find_first_of("/?#:"), written.size());
            return written.substr(0, end) == u->encoded_host() ? product : std::string(t);
        }
        default: return std::string(t);
    }
}

}  // namespace

// Both limits are needed: one grapheme cluster can be built from many code points, so counting
// clusters alone would not bound the length.
std::string window_title(std::string_view page_title) {
    return core::base::shorten_to_clusters(title_or_product(page_title), kLongestWindowTitle,
                                           kLongestWindowTitleCodePoints);
}

// A blob: address counts by the origin inside it, so a file a web application page builds for
// itself is allowed, while a data: address is opaque and refused.
bool download_allowed(boost::urls::url_view url, boost::urls::url_view web_base, boost::urls::url_view api_base) {
    const auto o = origin_of(url);
    if (o.opaque) return false;
    if (same(o, origin_of(web_base)) || same(o, origin_of(api_base))) return true;
    const auto local = parse(kLocalOrigin);
    return local && same(o, origin_of(*local));
}

bool is_browser_address(boost::urls::url_view url) {
    const auto scheme = core::base::ascii_lower(url.scheme());
    return scheme == "http" || scheme == "https" || scheme == "mailto";
}

// The scheme is tested first because the origin comparison alone would also accept the page's
// ordinary addresses. Passing depth 1 makes a nested blob opaque, so it matches no page.
bool is_blob_of_origin(boost::urls::url_view url, boost::urls::url_view page) {
    if (core::base::ascii_lower(url.scheme()) != "blob") return false;
    const std::string written = url.path();
    const auto inner = boost::urls::parse_uri(written);
    if (!inner) return false;
    return same(origin_of(*inner, 1), origin_of(page));
}

// Without the application state or a session there is nobody to judge the target, and the answer
// is false. A current address that does not parse is treated like having no current page.
bool judge_sign_in_navigation(platform::App& app, boost::urls::url_view origin,
                              const std::vector<std::string>& allowed_hosts, boost::urls::url_view target,
                              bool with_current) {
    auto state = app.state().try_get<state::AppState>();
    if (!state || !state->session) return false;
    std::optional<boost::urls::url> current;
    if (with_current)
        if (const auto text = app.current_url(kWebWindowLabel)) current = parse(*text);
    using Kind = core::auth::NavigationKind;
    // The sign-in test has to come before the same-origin test: a sign-in page also has the same
    // origin, so the other way round FromSignInPage would never be chosen.
    const Kind kind = !current                            ? Kind::NoCurrentPage
                      : is_sign_in_page(*current, origin) ? Kind::FromSignInPage
                      : same_origin(*current, origin)     ? Kind::SameOrigin
                                                          : Kind::CrossOrigin;
    // This view points into `current`, which therefore has to outlive the call below.
    std::optional<boost::urls::url_view> current_view;
    if (current) current_view = *current;
    return state->session->judge_login_page(target, kind, current_view, allowed_hosts);
}

std::optional<std::string> web_window_owner() { return records().owner.copy(); }
void set_web_window_owner(std::optional<std::string> user_id) { records().owner.store(std::move(user_id)); }

std::optional<PendingHandover> pending_handover() { return records().handover.copy(); }
void set_pending_handover(std::optional<PendingHandover> handover) { records().handover.store(std::move(handover)); }

std::optional<std::string> last_web_window_address() { return records().last_address.copy(); }
void set_last_web_window_address(std::optional<std::string> address) {
    records().last_address.store(std::move(address));
}

void note_app_focus(bool focused, core::base::Clock& clock) {
    records().focus.store(std::pair{focused, clock.steady_now()});
}

// With the focus lost at 100 s and the question asked at 160 s the answer is 60000 ms. Noting a
// loss again restarts the count, since each note replaces the stored time.
std::optional<std::chrono::milliseconds> time_since_app_focus(core::base::Clock& clock) {
    const auto focus = records().focus.copy();
    if (!focus) return std::nullopt;
    if (focus->first) return std::chrono::milliseconds(0);
    const auto now = clock.steady_now();
    if (now < focus->second) return std::chrono::milliseconds(0);
    return std::chrono::duration_cast<std::chrono::milliseconds>(now - focus->second);
}

// The same address may be listed more than once, and each entry needs its own take_download. When
// a 33rd entry comes in, the oldest goes, and taking that one later reports false unless it is
// listed again.
void note_download(std::string url) {
    auto& r = records();
    std::lock_guard lk(r.downloads_mu);
    if (r.downloads.size() >= kMaxDownloads) r.downloads.pop_front();
    r.downloads.push_back(std::move(url));
}

bool take_download(std::string_view url) {
    auto& r = records();
    std::lock_guard lk(r.downloads_mu);
    const auto it = std::find(r.downloads.begin(), r.downloads.end(), url);
    if (it == r.downloads.end()) return false;
    r.downloads.erase(it);
    return true;
}

std::atomic<bool>& web_window_opening() { return records().opening; }
std::atomic<std::uint64_t>& layer_generation() { return records().layer; }

boost::urls::url web_base(const state::AppState& state) {
    return core::service::web_url(state.environment, platform::system_environment());
}
boost::urls::url api_base(const state::AppState& state) {
    return core::service::api_base_url(state.environment, platform::system_environment());
}

// Looks at the window list of this moment; the window may open or close right after the answer.
bool window_exists(platform::App& app, std::string_view label) {
    const auto windows = app.windows();
    return std::any_of(windows.begin(), windows.end(), [&](const platform::WindowInfo& w) { return w.label == label; });
}

// Can be called repeatedly: each call clears the records and closes the window if it exists, but
// only the call that turns `falling_back` from false to true starts the task.
void give_up_web_window(platform::App& app) {
    set_last_web_window_address(std::nullopt);
    set_pending_handover(std::nullopt);
    if (window_exists(app, kWebWindowLabel)) {
        (void)app.hide_window(kWebWindowLabel);
        (void)app.close_window(kWebWindowLabel);
    }
    if (records().falling_back.exchange(true)) return;
    auto state = app.state().try_get<state::AppState>();
    auto live = state::LiveApp::of(app);
    // The task outlives this call, so it captures the `live` handle and the state rather than the
    // `app` reference.
    state::command_runtime().spawn([live, state] {
        auto& clock = state::command_runtime().clock();
        // Looks up to 20 times, 100 ms apart, so about 2 s at most; after that the home comes up
        // even if the window is still listed.
        for (int look = 0; look < 20 && window_exists(*live, kWebWindowLabel); ++look)
            clock.sleep_for(std::chrono::milliseconds(100));
        // Released before the home is shown, so that giving up a window opened from then on starts
        // a fall-back of its own.
        records().falling_back = false;
        show_home(*live);
        if (!state || !state->session || !state->session->signed_in_user()) return;
        // Without the web runtime the shell's notice already says what can help.
        if (live->pages_unavailable()) return;
        usage::track_error_shown("home_signed_in", "web.openFailed");
        notify_key(*live, *state, "web.openFailed");
    });
}

void set_webview_switch(platform::App& app, std::string_view label, platform::WebTheme theme) {
    (void)app.set_theme(label, theme);
}

void drop_web_window_when_signed_out(platform::App& app) {
    auto state = app.state().try_get<state::AppState>();
    // A missing state or session counts as nobody signed in, so the window is closed in those
    // cases too.
    if (state && state->session && state->session->signed_in_user()) return;
    (void)app.close_window(kWebWindowLabel);
}

// Only the layer's own webview may close it; any other caller gets an error and nothing changes.
platform::InvokeResult close_your_velto_layer(platform::App& app, std::string_view webview) {
    if (webview != kYourVeltoLayer) return std::unexpected(std::string("not from this page"));
    const auto generation = layer_generation().load();
    (void)app.hide_window(kYourVeltoLayer);
    // The page under the layer hears that it closed, and gets the focus back.
    app.emit_to(kWebWindowLabel, "your-velto-layer", platform::Json("closed"));
    (void)app.raise(kWebWindowLabel);
    auto live = state::LiveApp::of(app);
    // Suppose the counter was 4 at the close. If the layer is opened again within the 1.5 s it
    // reads 5, and the task leaves the layer alone; without this check the old timer would destroy
    // the newly opened one.
    state::command_runtime().after(std::chrono::milliseconds(1500), [live, generation] {
        if (layer_generation().load() != generation) return;
        live->post([live] { (void)live->close_window(kYourVeltoLayer); });
    });
    return platform::Json(nullptr);
}

namespace detail {
// Resets one record after another, each under its own lock, so a thread reading at the same time
// can see some records cleared and others not yet.
void reset_records() {
    auto& r = records();
    r.owner.store(std::nullopt);
    r.handover.store(std::nullopt);
    r.last_address.store(std::nullopt);
    r.focus.store(std::nullopt);
    {
        std::lock_guard lk(r.downloads_mu);
        r.downloads.clear();
    }
    r.opening = false;
    r.layer = 0;
    r.falling_back = false;
}
}  // namespace detail

}  // namespace velto::app::ui
