#pragma once
// The web window "velto" (the web application, opened already signed in) and the small pieces it
// is built from: address checks, the shell flag script, the title rule, the process-wide records of
// the window (whom it was opened for, the hand-over under way, the last address, focus, the quit
// question, downloads under way), giving up a window that cannot be used, and the layer close.
//
// Locks: each record has its own mutex, held only to copy or store it; none is held across a wait
// or while another is taken. The opening flag, the layer generation and the fall-back flag are atomics.
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/url/url.hpp>
#include <boost/url/url_view.hpp>

#include "app/state/app_state.h"
#include "core/base/runtime.h"
#include "platform/app_shell.h"

namespace velto::app::ui {

inline constexpr std::string_view kWebWindowLabel = "velto";
inline constexpr std::string_view kYourVeltoLayer = "your-velto";
inline constexpr std::string_view kProductName = "velto";
inline constexpr std::string_view kUiTarget = "velto_windows_lib::ui";
// The origin of the application's own pages.
inline constexpr std::string_view kLocalOrigin = "http://velto.localhost";

// ---- Address checks ----

// An in-app page path: begins with one "/", no "@" or "\" before the query or fragment, and no
// control character anywhere.
bool is_local_path(std::string_view text);
// The shell's own asset addresses: its asset host on any scheme, or its asset scheme on localhost.
bool is_app_asset_url(boost::urls::url_view url);
// False without a first address; else whether both have the same origin (an opaque origin equals
// nothing).
bool same_origin(std::optional<boost::urls::url_view> a, boost::urls::url_view b);
// Same origin as `origin` and the path /sign-in or below /sign-in/.
bool is_sign_in_page(boost::urls::url_view url, boost::urls::url_view origin);
// The address with the path, query and fragment of `text` ("/p?q#f"); a part that is not given is
// removed.
boost::urls::url set_path_query_fragment(boost::urls::url_view url, std::string_view text);
// The script that sets `__VELTO_SHELL__` to "windows" only on the address's origin; none for an
// opaque origin.
std::optional<std::string> shell_flag_script(boost::urls::url_view url);
// The hosts of both addresses that have one, then the two names; lower-cased.
std::vector<std::string> sign_in_hosts(boost::urls::url_view a, boost::urls::url_view b, std::string_view name_a,
                                       std::string_view name_b);
// At least two characters, all ASCII letters.
bool is_top_level_label(std::string_view text);
// The title bar's text for a page title: the trimmed title, or the product name while the page
// shows no real title (empty, invisible or blank-looking, an internal address, a bare web address);
// at most kLongestWindowTitle characters and kLongestWindowTitleCodePoints code points.
inline constexpr std::size_t kLongestWindowTitle = 128;            // grapheme clusters, the ellipsis among them
inline constexpr std::size_t kLongestWindowTitleCodePoints = 512;  // and code points
std::string window_title(std::string_view page_title);
// A download from this address may start: it has the web application's, the API's or the local origin.
bool download_allowed(boost::urls::url_view url, boost::urls::url_view web_base, boost::urls::url_view api_base);
// Scheme exactly http, https or mailto.
bool is_browser_address(boost::urls::url_view url);
// A blob: address whose inner address has the page's origin.
bool is_blob_of_origin(boost::urls::url_view url, boost::urls::url_view page);

// The sign-in navigation verdict for a target of the web window: the window's current page (when
// `with_current` and it exists) is classed against `origin` and the session judges the target.
bool judge_sign_in_navigation(platform::App& app, boost::urls::url_view origin,
                              const std::vector<std::string>& allowed_hosts, boost::urls::url_view target,
                              bool with_current);

// ---- Records ----

// The person the web window was opened for, or last found signed in.
std::optional<std::string> web_window_owner();
void set_web_window_owner(std::optional<std::string> user_id);

// The hand-over the web window is being sent to, and the address that becomes the last web window
// address when a navigation reaches it.
struct PendingHandover {
    boost::urls::url address;
    std::string user_id;
    std::string target;
};
std::optional<PendingHandover> pending_handover();
void set_pending_handover(std::optional<PendingHandover> handover);

// The address the web window was last opened for.
std::optional<std::string> last_web_window_address();
void set_last_web_window_address(std::optional<std::string> address);

// Focus of the web window: none before any change, zero while it has the focus, else the time since
// it lost it (zero when the clock went back).
void note_app_focus(bool focused, core::base::Clock& clock = core::base::system_clock());
std::optional<std::chrono::milliseconds> time_since_app_focus(core::base::Clock& clock = core::base::system_clock());

// Downloads under way: at most 32, oldest dropped first.
inline constexpr std::size_t kMaxDownloads = 32;
void note_download(std::string url);
// Removes the first entry equal to the address; whether there was one.
bool take_download(std::string_view url);

// Taken by one opening of the web window at a time.
std::atomic<bool>& web_window_opening();
// Incremented by each opening of the your-velto layer.
std::atomic<std::uint64_t>& layer_generation();

// ---- Window operations ----

// The web application's and the API's base addresses of this run.
boost::urls::url web_base(const state::AppState& state);
boost::urls::url api_base(const state::AppState& state);

// Whether a window with this label exists (a web window or a plain one).
bool window_exists(platform::App& app, std::string_view label);

// Forgets the last address and the pending hand-over, hides and destroys the web window, and starts
// (once at a time) the fall-back: once the window is gone the home comes up and, for a signed-in
// person, "web.openFailed" is shown and counted.
void give_up_web_window(platform::App& app);

// Sets the native theme of the window and its webview; nothing when there is no such window.
void set_webview_switch(platform::App& app, std::string_view label, platform::WebTheme theme);

// Nobody is signed in: the web window is destroyed.
void drop_web_window_when_signed_out(platform::App& app);

// The command `close_your_velto_layer` from the calling webview: hides the layer, tells the window's
// page, and closes the layer 1.5 s later unless it was opened again meanwhile.
platform::InvokeResult close_your_velto_layer(platform::App& app, std::string_view webview);

namespace detail {
void reset_records();
}  // namespace detail

}  // namespace velto::app::ui
