#pragma once
// Who may act as one of the application's own pages, and where the screens window may go. The two
// windows with the app's own pages are "velto-local" on the local origin and "velto" on the web
// application's origin; a command that acts on this PC admits a call only from one of them while it
// shows that origin. The screens window keeps its own origin's pages: every other address goes to
// the browser, a sign-in page starts the sign-in follow-up instead of showing, and the web
// application's own pages (sharing, decisions, the road map, ...) open in the browser on the web
// application's origin.
//
// Pure checks of their inputs and the configuration, except the navigation rule (which opens the
// browser and starts a task) and the layer event (a script run in the page). Nothing here blocks.
#include <optional>
#include <string>
#include <string_view>

#include <boost/url/url_view.hpp>

#include "platform/app_shell.h"

namespace velto::app::local_web {

// The ASCII serialisation of the local origin.
inline constexpr std::string_view kLocalOrigin = "http://velto.localhost";
inline constexpr std::string_view kLayerEvent = "velto:your-velto-layer";

// The origin of an address as text: "scheme://host[:port]" for http, https, ws and wss, "null" for
// any other scheme and for a text that is not an address.
std::string origin_text(std::string_view address);

// The window "velto-local" showing a page of the local origin.
bool is_local_screens_caller(std::string_view label, const std::optional<std::string>& address);
// The local screens caller, or the window "velto" showing a page of the web application's origin
// (never when that origin is "null").
bool shows_app_origin(std::string_view label, const std::optional<std::string>& address,
                      std::string_view web_app_origin);
// A call from one of the app's own pages: the window shows its own origin and the calling frame's
// origin is exactly that page's. A call whose frame origin is unknown is not trusted.
bool is_web_app_caller(std::string_view label, const std::optional<std::string>& address,
                       const std::optional<std::string>& frame_origin, std::string_view web_app_origin);
// The same for a command invocation, against the configured web application.
bool is_web_app_caller(const platform::InvokeRequest& call);

// The web application's origin of this run (from its configured address).
std::string web_app_origin();

// Whether a navigation path of the local origin is a sign-in page ("/sign-in", "/sign-in/...",
// "/warteliste"), judged after decoding and removing trailing "/" and a final ".html".
bool is_sign_in_path(std::string_view raw_path);
// Whether a raw path belongs to the pages only the web application shows.
bool is_web_app_only_path(std::string_view raw_path);

// Whether the browser hand-off of a payment page is noted for the window.
enum class NoteHandoff : bool { No, Yes };

// The navigation rule of the screens window: true lets it go to the address.
bool on_navigation(platform::App& app, std::string_view address, boost::urls::url_view web_app_address,
                   NoteHandoff note);

// The layer's answer to the page: 0 "shown", 1 "none", 2 "closed"; only into a window that shows its
// own origin. A script that fails to run is ignored.
void send_your_velto_layer(platform::App& app, std::string_view label, int word);

}  // namespace velto::app::local_web
