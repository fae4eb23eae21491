#pragma once
// The hand-off between the two web windows ("velto", the web application; "velto-local", the local
// pages) and the person's browser. A payment or an authorization at another service cannot finish
// inside a window, so the window sends it to the browser and remembers when; when the window gets
// the focus back within 600 s it reloads to show the new state, unless its page reports input that
// is not saved yet. Also the small page scripts of the web windows: the one that reports unsaved
// input and a covered recording pill, and the one that moves the page's client router.
//
// Locks: each window's hand-off mark has its own small lock, held only to read or write the instant;
// the unsaved-input and page-changed marks are atomic flags. Nothing here blocks or waits.
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <boost/url/url_view.hpp>

#include "app/state/app_state.h"
#include "core/base/runtime.h"
#include "platform/app_shell.h"

namespace velto::app::handoff {

inline constexpr std::string_view kWebWindow = "velto";
inline constexpr std::string_view kLocalWindow = "velto-local";
inline constexpr std::chrono::seconds kReloadWindow{600};
// The origin of the local pages, as served to "velto-local".
inline constexpr std::string_view kLocalOrigin = "http://velto.localhost";
// Hosts of the payment provider and their sub-domains are hand-off hosts.
inline constexpr std::string_view kPaymentDomain = "stripe.com";
inline constexpr std::string_view kReloadScript = "window.location.reload()";

// The per-window marks of one web window.
struct WebWindowMarks {
    std::mutex handoff_mu;
    std::optional<core::base::Clock::steady_time> handoff;
    std::atomic<bool> unsaved{false};
    // Set by the window's navigation hook when a navigation goes to another path.
    std::atomic<bool> page_changed{false};
};

// The marks of "velto" or "velto-local"; nullptr for any other label.
WebWindowMarks* marks_of(std::string_view label);

// An https address at the payment provider, or an OAuth 2.0 authorization request.
bool is_handoff_url(boost::urls::url_view url);

// Called just before a web window sends an address of its own navigation to the browser.
void note_browser_handoff(std::string_view label, boost::urls::url_view url,
                          core::base::Clock& clock = core::base::system_clock());

enum class Focus : bool { Lost, Gained };
// Whether the window reloads now.
bool reload_after_handoff(std::string_view label, Focus focus, core::base::Clock& clock = core::base::system_clock());

// The window-event hook of each web window: a destroyed window's unsaved input is forgotten, and a
// focus gain reloads the page when the hand-off rule says so.
void on_web_window_event(platform::App& app, std::string_view label, const platform::WindowEvent& event);

// The web application's origin of this run.
boost::urls::url web_app_origin(const state::AppState& state);

// A web window shows its own origin: the local pages for "velto-local", the web application's origin
// for "velto". `address` is none when the window's address cannot be read.
bool shows_own_origin(std::string_view label, const std::optional<std::string>& address,
                      boost::urls::url_view web_app_origin);

// The body of the command `set_unsaved_input`: only a web window that shows its own origin sets its mark.
void set_unsaved_input(const state::AppState& state, std::string_view label, const std::optional<std::string>& address,
                       bool dirty);

// The script that runs before any page script in a web window showing `origin`.
std::string init_script(std::string_view origin);

// The script that hands `path` to the page's client router, or none for a path that is not a plain
// absolute path of this origin.
std::optional<std::string> router_push_script(std::string_view path);

// Runs the script in the "velto" window while it shows the web application's origin.
void run_in_web_window(platform::App& app, const state::AppState& state, std::string_view script);

namespace detail {
void reset_marks();
}  // namespace detail

}  // namespace velto::app::handoff
