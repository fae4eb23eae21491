/*
 * Decides where each address a web window heads for goes: into the window, to the browser, or
 * nowhere. A navigation passes through on_web_window_navigation, which handles blobs, the allowed
 * origins, the person of a hand-over, the sign-out marker and the way to a sign-in page, in that
 * order. What must outlast one navigation sits in a single set of process-wide records, shared
 * with the background tasks that watch for the web application or close an idle window. The
 * remaining functions close the windows, check who may open links and send events to the pages.
 */
#include "app/ui/web_rules.h"

#include <algorithm>
#include <charconv>
#include <mutex>

#include <boost/url/parse.hpp>
#include <nlohmann/json.hpp>

#include "app/handoff/handoff.h"
#include "app/offline/notes_sync_wake.h"
#include "app/offline/offline_watch.h"
#include "app/state/app_state.h"
#include "app/state/runtime.h"
#include "app/state/shell_life.h"
#include "app/state/uptime.h"
#include "app/ui/home_window.h"
#include "app/ui/web_downloads.h"
#include "app/ui/web_window.h"
#include "app/ui/web_window_open.h"
#include "app/windows/home_marks.h"
#include "app/windows/interface_opener.h"
#include "app/windows/sign_out_marks.h"
#include "core/auth/web_handover.h"
#include "core/base/ascii.h"
#include "core/base/log.h"
#include "core/base/url.h"

namespace velto::app::ui {
namespace {

using core::base::log_info;
using core::base::log_warn;

// Returns an owning copy, because the parse result only points into `text` and some callers pass a
// temporary string. An address without a scheme does not parse and gives none.
std::optional<boost::urls::url> parse(std::string_view text) {
    auto u = boost::urls::parse_uri(text);
    if (!u) return std::nullopt;
    return boost::urls::url(*u);
}

// The view borrows from `u`, which has to outlive it.
std::optional<boost::urls::url_view> view_of(const std::optional<boost::urls::url>& u) {
    if (!u) return std::nullopt;
    return boost::urls::url_view(*u);
}

// The identity providers' published sign-in hosts.
constexpr std::string_view kProviderSignInHosts[] = {"accounts.google.com", "appleid.apple.com", "idmsa.apple.com"};
constexpr std::string_view kGoogleAccountHosts[] = {"accounts.youtube.com", "myaccount.google.com", "www.google.com"};
// Ends with the dot, so what follows it in a host is just the country or top-level part.
constexpr std::string_view kGoogleAccounts = "accounts.google.";

bool two_letters(std::string_view label) {
    return label.size() == 2 && std::all_of(label.begin(), label.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// `mu` guards the two strings only; the atomics are read and changed without it.
struct Records {
    std::atomic<std::uint64_t> last_marker{0};
    std::mutex mu;
    std::optional<std::string> handed_over;    // the person the window was handed over for
    std::optional<std::string> owner_on_load;  // made the window's owner by the next app page
    std::atomic<bool> watch_running{false};
    std::atomic<bool> idle_task{false};
};

// Allocated once and not destroyed, so a background task still running at exit can go on using the
// flags.
Records& records() {
    static auto* r = new Records();
    return *r;
}

// A clock set before 1970 gives 0 instead of wrapping round to a huge number.
std::uint64_t now_ms() {
    const auto since = state::command_runtime().clock().system_now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// The written address without its fragment.
std::string_view without_fragment(std::string_view text) {
    // Without a "#", find returns npos and the minimum falls back to the whole length; "/a#b"
    // gives "/a".
    return text.substr(0, std::min(text.find('#'), text.size()));
}

}  // namespace

// Collects the origins allowed besides `web`. A source that does not parse, is not https or has no
// host is dropped without an error. `web` itself skips this filter, so it may use another scheme.
WebWindowRules::WebWindowRules(boost::urls::url_view web, std::optional<std::string_view> default_sign_in_host,
                               boost::urls::url_view api, std::optional<std::string_view> session_web_origin)
    : web_(web) {
    std::vector<std::optional<boost::urls::url>> sources;
    if (default_sign_in_host) sources.push_back(parse("https://" + std::string(*default_sign_in_host) + "/"));
    sources.emplace_back(boost::urls::url(api));
    if (session_web_origin) sources.push_back(parse(*session_web_origin));
    for (auto& source : sources)
        if (source && core::base::ascii_lower(source->scheme()) == "https" && !source->encoded_host().empty())
            allowed_.push_back(std::move(*source));
}

// The tests run from the widest to the narrowest: "about" addresses and the web application's own
// origin pass whatever their scheme, and everything after them needs https. So a provider's
// sign-in host over http is refused.
bool WebWindowRules::allows(boost::urls::url_view address) const {
    const auto scheme = core::base::ascii_lower(address.scheme());
    if (scheme == "about") return true;
    if (same_origin(address, web_)) return true;
    if (scheme != "https") return false;
    for (const auto& origin : allowed_)
        if (same_origin(address, origin)) return true;
    // The provider tests below compare names, so an IP address stops here.
    if (address.host_type() != boost::urls::host_type::name) return false;
    const auto host = core::base::ascii_lower(address.encoded_host());
    if (std::find(std::begin(kProviderSignInHosts), std::end(kProviderSignInHosts), host) !=
        std::end(kProviderSignInHosts))
        return true;
    return is_google_sign_in_host(host);
}

// Matches whole hosts, then the "accounts.google." prefix with a limited ending. For
// "accounts.google.co.uk" the rest is "co.uk": "co." is taken off and "uk" has two letters, so it
// passes. For "accounts.google.com.example" the rest after "com." is "example", which is not two
// letters, so it fails.
bool is_google_sign_in_host(std::string_view host_text) {
    const auto host = core::base::ascii_lower(host_text);
    if (std::find(std::begin(kGoogleAccountHosts), std::end(kGoogleAccountHosts), host) !=
        std::end(kGoogleAccountHosts))
        return true;
    if (!host.starts_with(kGoogleAccounts)) return false;
    const std::string_view rest = std::string_view(host).substr(kGoogleAccounts.size());
    if (two_letters(rest) || rest == "com" || rest == "cat") return true;
    for (const std::string_view second : {"co.", "com."})
        if (rest.starts_with(second) && two_letters(rest.substr(second.size()))) return true;
    return false;
}

// Reads the time in the `signed_out` parameter of the web application's sign-in page. A `reason`
// parameter anywhere in the query voids the marker, even after a valid time was read.
std::optional<std::uint64_t> sign_out_marker_time(boost::urls::url_view address, boost::urls::url_view web) {
    if (!same_origin(address, web)) return std::nullopt;
    const auto path = address.encoded_path();
    if (path != "/sign-in" && path != "/sign-in/") return std::nullopt;
    std::optional<std::uint64_t> marker;
    for (const auto& param : core::base::query_params(address)) {
        if (param.key == "reason") return std::nullopt;
        if (param.key != "signed_out") continue;
        // The last `signed_out` decides: a later bad value wipes an earlier good one, so
        // "signed_out=5&signed_out=x" gives none.
        marker.reset();
        std::string_view value = param.value;
        if (value.starts_with('+')) value.remove_prefix(1);
        if (value.empty() || !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        std::uint64_t n = 0;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
        // Zero and a number too large for 64 bits leave the marker empty.
        if (error == std::errc() && end == value.data() + value.size() && n > 0) marker = n;
    }
    return marker;
}

// The sign-in test comes first, because a sign-in page on the web origin would otherwise count as
// an app page.
AddressKind address_kind(std::optional<boost::urls::url_view> address, boost::urls::url_view web) {
    if (!address) return AddressKind::None;
    if (is_sign_in_page(*address, web)) return AddressKind::SignIn;
    return same_origin(address, web) ? AddressKind::AppPage : AddressKind::Elsewhere;
}

bool from_web_app_page(std::optional<boost::urls::url_view> address, boost::urls::url_view web) {
    return address_kind(address, web) == AddressKind::AppPage;
}

// Tells which person the window was handed over for and which address to keep while it goes
// elsewhere. Reaching the pending hand-over's address uses that hand-over up: it is cleared, its
// target becomes the last address, and its person replaces the one recorded before. Any other
// target leaves the recorded person as it is.
KeptForNavigation web_window_person(boost::urls::url_view target, boost::urls::url_view web,
                                    boost::urls::url_view api) {
    auto& r = records();
    const auto pending = pending_handover();
    const auto reached = [&](const PendingHandover& p) {
        // The fragment is left out of the comparison. has_query is compared too, since "/a" and
        // "/a?" have the same empty query text.
        return same_origin(target, p.address) && target.encoded_path() == p.address.encoded_path() &&
               target.has_query() == p.address.has_query() && target.encoded_query() == p.address.encoded_query();
    };
    if (pending && reached(*pending)) {
        set_pending_handover(std::nullopt);
        // Starts the marker comparison afresh, so a sign-out after this hand-over is not measured
        // against markers seen before it.
        r.last_marker = 0;
        set_last_web_window_address(pending->target.empty() ? std::nullopt : std::optional(pending->target));
        std::lock_guard lk(r.mu);
        r.handed_over = pending->user_id;
        // The person becomes the window's owner only when note_loaded_page sees an app page, not
        // while the hand-over address is still loading.
        r.owner_on_load = pending->user_id;
        return {std::nullopt, r.handed_over};
    }
    KeptForNavigation kept;
    {
        std::lock_guard lk(r.mu);
        kept.person = r.handed_over;
    }
    if (core::auth::is_establish_address(target, api)) return kept;
    // The last address is added only when the window leaves the app's pages, for a sign-in page or
    // another origin; on app pages and on the hand-over's own address it stays empty.
    if (same_origin(target, web) && !is_sign_in_page(target, web)) return kept;
    kept.address = last_web_window_address();
    return kept;
}

// Takes the waiting owner out under the lock, so one hand-over sets the owner once, and calls
// set_web_window_owner after the lock is released. A sign-in page or a foreign page leaves the
// owner waiting for the next app page.
void note_loaded_page(boost::urls::url_view loaded, boost::urls::url_view web) {
    if (!from_web_app_page(loaded, web)) return;
    auto& r = records();
    std::optional<std::string> owner;
    {
        std::lock_guard lk(r.mu);
        owner.swap(r.owner_on_load);
    }
    if (owner) set_web_window_owner(std::move(owner));
}

void mark_page_changed(std::string_view label, const std::optional<std::string>& previous, std::string_view target) {
    auto* marks = handoff::marks_of(label);
    if (!marks) return;
    // Only a move within the same page counts as unchanged: from "/a#1" to "/a#2" is false. Going
    // to exactly the same address is a reload and counts as changed, as does having no previous
    // address.
    const bool changed = !previous || *previous == target || without_fragment(*previous) != without_fragment(target);
    marks->page_changed = changed;
}

std::atomic<std::uint64_t>& last_sign_out_marker() { return records().last_marker; }

// Asks the sign-out question at most once per marker. A marker must come from an app page, be
// close to `now` and be newer than the last one taken. It is recorded before the person is
// checked, so one turned down for another person does not ask again when it comes back.
bool on_sign_out_marker(platform::App& app, std::uint64_t marker, const std::optional<std::string>& web_person,
                        bool from_app_page, std::uint64_t now) {
    if (!from_app_page) {
        log_info(kUiTarget, "web window: a sign-out marker not sent from a page of the web app; left alone");
        return false;
    }
    // Stops at the maximum instead of wrapping, because the marker comes from an address and can
    // be any 64-bit number. Adding the tolerance to the marker also avoids subtracting it from a
    // small `now`.
    const std::uint64_t late =
        marker > UINT64_MAX - kSignOutMarkerTolerance ? UINT64_MAX : marker + kSignOutMarkerTolerance;
    const bool fresh = late >= now && marker <= now + kSignOutMarkerTolerance;
    bool is_new = false;
    if (fresh) {
        auto& last = records().last_marker;
        std::uint64_t before = last.load();
        // Raises the record to the highest marker seen, even when calls race: a failed exchange
        // reloads `before` and tests again. With 100 recorded, 120 is stored and `before` stays
        // 100, so it is new; a second 120 finds 120 and is old.
        while (before < marker && !last.compare_exchange_weak(before, marker)) {}
        is_new = before < marker;
    }
    if (!fresh || !is_new) {
        log_info(kUiTarget, "web window: an old sign-out marker came back; left alone");
        return false;
    }
    auto state = app.state().try_get<state::AppState>();
    const auto person = state && state->session ? state->session->signed_in_user() : std::nullopt;
    // An unnamed web person passes, but a named one must be the person signed in to the app.
    if (!person || (web_person && *web_person != person->id)) {
        log_info(kUiTarget,
                 "web window: signed out in the web; the app's session is another person's, or nobody's: left alone");
        return false;
    }
    log_info(kUiTarget, "web window: signed out in the web; the app asks on the home page");
    // Any named person has matched by now, so the mark only records whether a name was given.
    windows::raise_sign_out_question(web_person ? windows::WebMark::NamedThisPerson : windows::WebMark::NamedNoOne);
    // The web window steps aside before the home asks, so the question shows in the home window and
    // not in a layer of the window that is about to hide.
    (void)app.hide_window(kWebWindowLabel);
    show_home(app);
    emit_to_home(app, "sign-out-question");
    return true;
}

// Does nothing while the profile gate is closed. Otherwise the window work is spawned, so the
// navigation handler can return its answer without waiting for it. When the home page is already
// asking about the sign-out, the window is only hidden; otherwise it is given up.
void stop_before_sign_in(platform::App& app, bool asked) {
    auto state = app.state().try_get<state::AppState>();
    if (state && state->web_profile_gate && !state->web_profile_gate->is_open()) return;
    log_warn(kUiTarget, "web window: stopped before a sign-in page");
    auto live = state::LiveApp::of(app);
    state::command_runtime().spawn([live, asked] {
        if (!asked) return give_up_web_window(*live);
        if (window_exists(*live, kWebWindowLabel)) (void)live->hide_window(kWebWindowLabel);
    });
}

void watch_web_app(platform::App& app) {
    // The exchange lets one watch run at a time; a second call returns at once. Each way out of
    // the task must lower the flag, or no watch could start again during this run.
    if (records().watch_running.exchange(true)) return;
    auto live = state::LiveApp::of(app);
    state::command_runtime().spawn_blocking([live] {
        auto& clock = state::command_runtime().clock();
        // It runs until the web application answers, or the run ends: a quit does not wait on it.
        const auto ending = state::command_runtime().ending();
        for (;;) {
            // The pause comes before the check, so the first question to the web application is
            // sent one pause after the start.
            if (!clock.sleep_for(kWebAppWatchPause, ending) || ending.stop_requested()) break;
            auto state = live->state().try_get<state::AppState>();
            // With nobody signed in there is no interface to open, so the watch ends.
            if (!state || !state->session || !state->session->signed_in_user()) break;
            if (!web_app_answers(std::string(web_base(*state).buffer()), ending)) continue;
            // Lowered before the interface opens, so that a watch requested during the opening is
            // not turned away.
            records().watch_running = false;
            offline::report_online();
            windows::open_interface(*live, std::nullopt);
            return;
        }
        records().watch_running = false;
    });
}

// Text that does not parse, or whose address is_browser_address turns down, is dropped without a
// message.
void open_in_browser(platform::App& app, std::string_view address) {
    const auto u = boost::urls::parse_uri(address);
    if (!u || !is_browser_address(*u)) return;
    (void)app.open_url(address);
}

void raise_window(platform::App& app, std::string_view label) { (void)app.raise(label); }

void close_web_windows(platform::App& app, bool keep_recent) {
    if (window_exists(app, kWebWindowLabel)) {
        bool keep = false;
        if (keep_recent) {
            const auto since = time_since_app_focus();
            // Unknown visibility or an unknown time of the last focus counts as not recent, so the
            // window closes.
            keep = app.is_visible(kWebWindowLabel).value_or(false) && since && *since < kKeepRecentFocus;
        }
        if (!keep) {
            (void)app.close_window(kWebWindowLabel);
        } else if (!records().idle_task.exchange(true)) {
            auto live = state::LiveApp::of(app);
            auto state = app.state().try_get<state::AppState>();
            if (state)
                state::command_runtime().spawn_blocking([live, state] {
                    // The task gets the flag by reference, which needs the records to outlive it;
                    // the captured state keeps the app's state alive for as long.
                    close_idle_web_window(*live, *state, state::command_runtime().clock(), records().idle_task);
                });
            else
                records().idle_task = false;
        }
    }
    // `keep_recent` does not cover the local window, which closes in either case.
    if (window_exists(app, kLocalWebWindowLabel)) (void)app.close_window(kLocalWebWindowLabel);
}

void close_web_window_for_sign_in(platform::App& app) {
    // Forgotten before the window is looked for, so the address goes even when no window is open.
    set_last_web_window_address(std::nullopt);
    if (!window_exists(app, kWebWindowLabel)) return;
    log_info(kUiTarget, "web window: sign-out cancelled; the window closes and opens again on the app's sign-in");
    (void)app.close_window(kWebWindowLabel);
}

// A local page may open links. For other pages the address and the caller's origin must both parse
// and agree, which turns away a frame of another origin inside an app page. What they agree on
// must then be the local origin or the web application's.
bool may_open_links(platform::App& app, const platform::InvokeRequest& call) {
    if (call.page == platform::PageKind::Local) return true;
    const auto page = parse(call.url);
    const auto origin = call.origin ? parse(*call.origin) : std::nullopt;
    if (!page || !origin || !same_origin(*page, *origin)) return false;
    const auto local = parse(kLocalOrigin);
    if (local && same_origin(*page, *local)) return true;
    auto state = app.state().try_get<state::AppState>();
    return state && same_origin(*page, web_base(*state));
}

// Sends an event into both web windows. The origin is put together in the lower-case form that
// location.origin has, with a port only when the address names one.
void tell_recordings_changed(platform::App& app) {
    auto state = app.state().try_get<state::AppState>();
    if (!state) return;
    const auto web = web_base(*state);
    std::string web_origin =
        core::base::ascii_lower(web.scheme()) + "://" + core::base::ascii_lower(web.encoded_host());
    if (web.has_port()) web_origin += ":" + std::string(web.port());
    const std::pair<std::string_view, std::string> windows[] = {{kWebWindowLabel, web_origin},
                                                                {kLocalWebWindowLabel, std::string(kLocalOrigin)}};
    for (const auto& [label, origin] : windows) {
        if (!window_exists(app, label)) continue;
        // The script checks the origin inside the page, so a window that is showing a sign-in
        // provider at that moment does not get the event. The json dump turns each text into a
        // quoted script string.
        if (label == kLocalWebWindowLabel) offline::notes_sync_wake().give();
        (void)app.eval_script(label, "if (window.top === window && location.origin === " +
                                         nlohmann::json(origin).dump() + ") { window.dispatchEvent(new CustomEvent(" +
                                         nlohmann::json("mirt:recordings-changed").dump() + ")); }");
    }
}

void ask_meeting_consent(platform::App& app) {
    // The stamp is set before the home window shows and hears the event, so it is in place when
    // the page reacts.
    windows::stamp_meeting_consent(state::uptime_ms());
    show_home(app);
    emit_to_home(app, "meeting-consent");
}

// Gathers what the navigation handlers need into values that own their data, so the context can
// outlive the views passed in. Without a session, only the web and API addresses feed it.
WebWindowContext web_window_context(platform::App& app, boost::urls::url_view web, boost::urls::url_view api) {
    auto state = app.state().try_get<state::AppState>();
    std::optional<std::string> session_origin;
    std::optional<std::string> login_host;
    if (state && state->session) {
        if (auto origin = state->session->web_origin()) session_origin = *origin;
        login_host = state->session->login_host();
    }
    auto hosts = sign_in_hosts(web, api, login_host.value_or(""), "");
    // A missing login host is passed as empty text; empty entries are removed so that an address
    // with no host cannot match one.
    std::erase(hosts, std::string());
    std::optional<std::string_view> origin_view;
    // The view points into `session_origin`, which lives until the return; the rules parse it into
    // their own copy.
    if (session_origin) origin_view = *session_origin;
    return WebWindowContext{boost::urls::url(web), boost::urls::url(api),
                            WebWindowRules(web, std::nullopt, api, origin_view), std::move(hosts)};
}

// True lets the window load the target; false stops it, often after sending the address somewhere
// else. The steps share state, so their order matters: the person must be known before the marker
// is judged, and the marker before the window is stopped.
bool on_web_window_navigation(platform::App& app, const WebWindowContext& c, std::string_view target_text) {
    const auto target = parse(target_text);
    if (!target) return false;
    // A blob of the web origin is saved by a script in the page instead of being opened. It is
    // noted before the script runs, so the record exists when the download begins.
    if (is_blob_of_origin(*target, c.web)) {
        if (window_exists(app, kWebWindowLabel)) {
            note_attachment_blob(target_text);
            (void)app.eval_script(kWebWindowLabel, attachment_script(target_text, now_ms()));
        }
        return false;
    }
    // The sign-in judgement is asked only about addresses the rules do not allow.
    if (!c.rules.allows(*target) && !judge_sign_in_navigation(app, c.web, c.sign_in_hosts, *target, true)) {
        handoff::note_browser_handoff(kWebWindowLabel, *target);
        open_in_browser(app, target_text);
        return false;
    }
    auto state = app.state().try_get<state::AppState>();
    if (same_origin(*target, c.web) && state && state->session) state->session->prune_login_pages();
    // This is still the page being left, since the target has not loaded yet.
    const auto current_text = app.current_url(kWebWindowLabel);
    const auto current = current_text ? parse(*current_text) : std::nullopt;
    // Runs ahead of the marker check, which uses the person found here and the last marker that a
    // reached hand-over resets.
    const auto kept = web_window_person(*target, c.web, c.api);
    if (core::auth::is_handover_failed_page(*target, c.web))
        log_warn(kUiTarget, "web window: the API refused the hand-over");
    const bool from_app = from_web_app_page(view_of(current), c.web);
    bool asked = false;
    if (const auto marker = sign_out_marker_time(*target, c.web))
        asked = on_sign_out_marker(app, *marker, kept.person, from_app, now_ms());
    // Leaving a sign-in page drops the owner, as someone else may have signed in. An owner waiting
    // from a hand-over is set again when the next app page loads.
    if (current && is_sign_in_page(*current, c.web)) set_web_window_owner(std::nullopt);
    if (core::auth::may_navigate(view_of(current), *target, c.web)) {
        mark_page_changed(kWebWindowLabel, current_text, target_text);
        return true;
    }
    // `asked` tells whether the home page already shows the question, which decides between hiding
    // the window and giving it up.
    stop_before_sign_in(app, asked);
    return false;
}

// No second window is made: an address that may be shown loads in the existing web window, and the
// others go to open_in_browser, which filters them again. The sign-in judgement is used only for
// https.
void on_web_window_new_window(platform::App& app, const WebWindowContext& c, std::string_view target_text) {
    const auto target = parse(target_text);
    if (!target) return;
    const auto scheme = core::base::ascii_lower(target->scheme());
    const bool show = scheme != "about" &&
                      (c.rules.allows(*target) ||
                       (scheme == "https" && judge_sign_in_navigation(app, c.web, c.sign_in_hosts, *target, false)));
    if (!show) return open_in_browser(app, target_text);
    if (app.is_web_window(kWebWindowLabel)) (void)app.navigate(kWebWindowLabel, target_text);
}

// Answers 0 only for kind 0 while the window's current page is on the web origin. The address is
// read at each question, because the window may have moved on since the last one.
int web_window_question(platform::App& app, boost::urls::url_view web, int kind) {
    if (kind != 0) return 2;
    const auto current_text = app.current_url(kWebWindowLabel);
    const auto current = current_text ? parse(*current_text) : std::nullopt;
    return same_origin(view_of(current), web) ? 0 : 2;
}

namespace detail {
// Resets the records only; a watch or idle task that is already running is not stopped by it.
void reset_web_rules() {
    auto& r = records();
    r.last_marker = 0;
    {
        std::lock_guard lk(r.mu);
        r.handed_over.reset();
        r.owner_on_load.reset();
    }
    r.watch_running = false;
    r.idle_task = false;
}
}  // namespace detail

}  // namespace velto::app::ui
