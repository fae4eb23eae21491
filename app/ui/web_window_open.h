#pragma once
// Opening the web application in the window "velto" already signed in: the waits it makes (the web
// profile gate, the window going away), the reachability probe, the hand-over preparation (a
// one-time app code for the hash of a fresh binding value, and the binding cookie that carries the
// value) and the opening itself. Everything here runs inside a task of the run time and blocks it;
// window operations go to the shell, which carries them out on the main thread.
//
// No code, binding value or token ever reaches the log.
#include <chrono>
#include <optional>
#include <string>
#include <variant>

#include <boost/url/url.hpp>

#include "app/state/app_state.h"
#include "core/base/runtime.h"
#include "core/base/stop.h"
#include "core/net/http.h"
#include "platform/app_shell.h"
#include "platform/environment.h"

namespace velto::app::ui {

inline constexpr std::chrono::seconds kGateWait{30};
inline constexpr std::chrono::seconds kProbeConnect{5};
inline constexpr std::chrono::seconds kProbeWhole{10};
inline constexpr std::chrono::milliseconds kGoneLook{100};
inline constexpr int kGoneLooks = 20;
inline constexpr std::chrono::seconds kCodeExchange{5};
inline constexpr int kCodeAttempts = 3;
inline constexpr std::chrono::milliseconds kCodePause{700};
inline constexpr std::chrono::seconds kCookieClearWait{30};
inline constexpr std::chrono::seconds kIdleCheck{60};
inline constexpr std::chrono::seconds kIdleFocusLimit{599};

// True when the web profile gate is open, at once or within 30 s; otherwise "web.restart" is shown.
bool wait_web_profile_gate(platform::App& app, const state::AppState& state, core::base::Clock& clock);

// A proxy is configured for this user: the system's proxy switch is on, or one of the proxy
// variables (HTTPS_PROXY, https_proxy, HTTP_PROXY, http_proxy, ALL_PROXY, all_proxy) holds more than
// white space.
bool system_proxy_configured(const platform::Environment& env = platform::system_environment());
// Whether a failed probe still counts the web application as reachable.
bool reachable_after(const core::net::Error& error, bool proxy);
// HEAD to the address: any answer is reachable; a connection that cannot be made is not; a time-out
// is not only behind a proxy. A probe asked to stop ends at once (and counts as no answer).
bool web_app_answers(const std::string& url, core::base::StopToken stop = {});

// True once no window "velto" exists, looking 20 times 100 ms apart.
bool wait_web_window_gone(platform::App& app, core::base::Clock& clock);

// The binding cookie, the hand-over address, and the person and token the code was asked for.
struct HandoverTicket {
    std::string bind_cookie;
    boost::urls::url address;
    std::string user_id;
    std::string token;
};
struct GiveUp {};
struct Retry {};
using HandoverOutcome = std::variant<HandoverTicket, GiveUp, Retry>;

// Asks the service for the app code (at most 3 exchanges of 5 s, 700 ms apart) and builds the
// ticket; Retry when the session changed after the code came.
HandoverOutcome prepare_handover(const state::AppState& state, const boost::urls::url& target,
                                 core::base::Clock& clock);

// While no one signed in again, closes the kept web window once it is hidden or unused for 600 s.
// `running` is the task's flag; the task clears it when it ends.
void close_idle_web_window(platform::App& app, const state::AppState& state, core::base::Clock& clock,
                           std::atomic<bool>& running);

// Which account the open web window is signed in as: its identity cookie for the web address, asked
// of the service within 5 s, against the person signed in (unchanged over the check).
enum class WebWindowAccount { Same, Other, NotSignedIn, CannotTell };
WebWindowAccount web_window_account(platform::App& app);
// One account check of the open web window: another account gives it up; the same account makes it
// that person's once it shows a page past the sign-in.
void web_window_account_task(platform::App& app);
// Starts the account check as a task when a window "velto" exists.
void check_web_window_account(platform::App& app);

// Opens the web application in "velto" at the in-app path, signed in as the person signed in now.
// True asks the caller to try once more (the session changed while the hand-over was under way).
bool open_web_window(platform::App& app, const std::optional<std::string>& path);

// The page the web window comes back at once its webview was made again: the page it showed when
// that is one of the web application's own past its sign-in (the hand-over's page among those),
// else the web application's start.
boost::urls::url page_after_rebuild(std::string_view shown, boost::urls::url_view web);

// The five scripts of a new web window, in order, for the web application's address.
std::vector<std::string> web_window_scripts(boost::urls::url_view web);

}  // namespace velto::app::ui
