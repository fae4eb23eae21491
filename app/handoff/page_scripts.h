#pragma once
// The scripts the app's windows run before any script of their pages, as compiled-in texts whose
// placeholders are filled by plain text replacement (each once):
//
// - the app flag, first in both web windows;
// - the screens script (the screens window only): the pages' globals and desktop functions, the
//   session cookie that tells them somebody is signed in (a handle, never the token), local and
//   session storage kept by the app through the synchronous "/__state", the refused offline
//   database, the online flag with its probe, `fetch` of the service, the local routes and
//   uploads through the `api_bridge` commands (large bodies through pipes, streamed answers
//   pulled piece by piece), and links that open with Ctrl or Shift held;
// - the Your velto layer script: the device settings page of the pages opens the app's own
//   Your velto layer instead (a link goes through after 12 s without an answer);
// - the home-functions script (the web window): the desktop functions of the pages.
//
// Each runs only in a page of the origin it was filled in for (the screens script on the local
// origin). Pure text work; no locks.
#include <string>
#include <string_view>

namespace velto::app::handoff {

inline constexpr std::string_view kAppFlagScript = "window.__VELTO_WINDOWS_APP__ = true;";
inline constexpr std::string_view kLayerEventName = "velto:your-velto-layer";
// The line that defines the pages' way to the meetings of the home page.
extern const std::string_view kOpenMeetingsLine;

// The text as a double-quoted script string: backslash and quote escaped, control characters as
// \u escapes.
std::string js_quoted(std::string_view text);

// The screens script for the API origin (as "scheme://host[:port]") and the session handle.
std::string screens_script(std::string_view api_origin, std::string_view session_handle);
// The Your velto layer script for a window showing `origin`.
std::string layer_script(std::string_view origin);
// The home-functions script for a window showing `origin`.
std::string home_functions_script(std::string_view origin);

}  // namespace velto::app::handoff
