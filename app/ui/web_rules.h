#pragma once
// What the web windows may do: which addresses the web window "velto" shows itself, which go to the
// person's browser, which it refuses; what its navigations set off on the way (the attachment
// download, the hand-over completed, the page-changed mark, the web application's sign-out marker);
// the answers to new-window requests and page questions; and the window operations around them
// (bringing a window forward, closing the web windows at a session's end, waiting for the web
// application to answer again).
//
// The handlers run on the main thread and answer at once; what they start runs as a task of the
// run time. Records: the last sign-out marker is a lock-free atomic maximum; the handed-over person
// and the owner-on-load slot each have their own lock, held only to copy or store them.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/url/url.hpp>
#include <boost/url/url_view.hpp>

#include "core/base/runtime.h"
#include "platform/app_shell.h"

namespace velto::app::ui {

inline constexpr std::string_view kLocalWebWindowLabel = "velto-local";
// A marker this far from now either way is still fresh.
inline constexpr std::uint64_t kSignOutMarkerTolerance = 10'000;
inline constexpr std::chrono::seconds kWebAppWatchPause{3};
inline constexpr std::chrono::seconds kKeepRecentFocus{600};

// The addresses the web window shows itself: its own origin, about: pages, and over https the API's
// and the sign-in services' origins and the identity providers' sign-in hosts.
class WebWindowRules {
public:
    // `default_sign_in_host` is a bare host ("https://" + host + "/" gives its origin); a text that
    // does not read as an address adds nothing.
    WebWindowRules(boost::urls::url_view web, std::optional<std::string_view> default_sign_in_host,
                   boost::urls::url_view api, std::optional<std::string_view> session_web_origin);
    bool allows(boost::urls::url_view address) const;

private:
    boost::urls::url web_;
    std::vector<boost::urls::url> allowed_;
};

// Google's accounts host under a country domain (two letters, "co." or "com." and two letters),
// ".com" or ".cat", and Google's and YouTube's few other account hosts; ASCII case ignored.
bool is_google_sign_in_host(std::string_view host);

// The time (ms since 1970) a sign-in address of the web application carries in its last
// "signed_out" parameter; none when it is not exactly the sign-in page, a "reason" parameter is
// there, or the value is not a decimal number above 0 that fits 64 bits.
std::optional<std::uint64_t> sign_out_marker_time(boost::urls::url_view address, boost::urls::url_view web);

enum class AddressKind { SignIn, AppPage, Elsewhere, None };
AddressKind address_kind(std::optional<boost::urls::url_view> address, boost::urls::url_view web);
// A page of the web application that is not a sign-in page: what a navigation from the window's
// current page needs to count as the web application's own.
bool from_web_app_page(std::optional<boost::urls::url_view> address, boost::urls::url_view web);

// The person the web window was handed over for, as a navigation to `target` finds it, and the
// address to come back to after that navigation (none for a page of the web application, the API's
// establishing address or the hand-over). Reaching the pending hand-over's address (its fragment
// aside) completes it: the sign-out marker starts again from 0, the hand-over's person is recorded
// and its target becomes the last web window address.
struct KeptForNavigation {
    std::optional<std::string> address;
    std::optional<std::string> person;
};
KeptForNavigation web_window_person(boost::urls::url_view target, boost::urls::url_view web, boost::urls::url_view api);
// After a completed hand-over, the first page of the web application past its sign-in pages makes
// the window that person's.
void note_loaded_page(boost::urls::url_view loaded, boost::urls::url_view web);

// Sets the page-changed mark of "velto" or "velto-local": true unless the two addresses differ only
// in their fragments (no previous address, or a reload, counts as a change).
void mark_page_changed(std::string_view label, const std::optional<std::string>& previous, std::string_view target);

// The largest sign-out marker handled since the last hand-over.
std::atomic<std::uint64_t>& last_sign_out_marker();
// A sign-out marker the web window met: asks on the home page whether the application signs out too
// when it came from a page of the web application, is fresh (10 s either way of `now_ms`), is newer
// than any handled, and names the person signed in here or nobody. True when the question is asked.
bool on_sign_out_marker(platform::App& app, std::uint64_t marker, const std::optional<std::string>& web_person,
                        bool from_app_page, std::uint64_t now_ms);

// The web window's navigation stopped before a sign-in page. While the web profile gate is open:
// with the sign-out question asked the window hides, else it is given up.
void stop_before_sign_in(platform::App& app, bool asked);
// Watches (one watch at a time) until the web application answers again, then opens the interface;
// ends when nobody is signed in any more.
void watch_web_app(platform::App& app);

// Opens an http, https or mailto address in the person's browser; any other is dropped.
void open_in_browser(platform::App& app, std::string_view address);
// Whether the page that calls the opener's link command may have links opened: one of velto's own
// pages (a built-in page, the local screens origin) or a page of the web application's origin, by
// the shell's record of the page's address and the calling frame's origin. Another site the web
// window shows opens nothing.
bool may_open_links(platform::App& app, const platform::InvokeRequest& call);
// Unminimises, shows and focuses the window; failures are dropped.
void raise_window(platform::App& app, std::string_view label);
// Destroys "velto-local", and "velto" unless `keep_recent` and it is visible while the app had the
// focus less than 600 s ago; a kept window is watched by the idle-window task.
void close_web_windows(platform::App& app, bool keep_recent);
// Forgets the last web window address and closes "velto", so that it opens again on the sign-in.
void close_web_window_for_sign_in(platform::App& app);
// Tells the pages of both web windows that the recordings changed.
void tell_recordings_changed(platform::App& app);
// Raises the meeting-consent question on the home page (main thread): stamped for the status,
// the home brought up and told.
void ask_meeting_consent(platform::App& app);

// The values the handlers of one web window capture.
struct WebWindowContext {
    boost::urls::url web;
    boost::urls::url api;
    WebWindowRules rules;
    std::vector<std::string> sign_in_hosts;
};
// The context of a new web window from the session and the configuration.
WebWindowContext web_window_context(platform::App& app, boost::urls::url_view web, boost::urls::url_view api);

// The web window's handlers: whether a navigation goes ahead, what a new-window request does
// (never a window), and the answer code to a page's question (0 yes, 2 no).
bool on_web_window_navigation(platform::App& app, const WebWindowContext& context, std::string_view target);
void on_web_window_new_window(platform::App& app, const WebWindowContext& context, std::string_view target);
int web_window_question(platform::App& app, boost::urls::url_view web, int kind);

namespace detail {
void reset_web_rules();
}  // namespace detail

}  // namespace velto::app::ui
