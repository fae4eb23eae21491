#pragma once
// The local origin: the handler of the application's own scheme, through which the interface pages
// of the screens pack reach the window "velto-local" (on Windows as http://velto.localhost). Every
// request of another webview is refused; "/__state" goes to the state API (the pages' web storage,
// kept in the page storage); any other path is a page GET, looked up in the screens index and
// answered with its content-security policy. Until the screens index is in place, pages answer 503.
//
// The handler never blocks: refusals are answered at once, and every lookup or storage call runs as
// a job on the run time's blocking pool, which answers through the responder (exactly once, from
// its own thread). Nothing is cached and no state is kept here; the policy is built anew for every
// answer from the bridge's current API base.
#include <string>
#include <string_view>
#include <vector>

#include <boost/url/url_view.hpp>

#include "platform/app_shell.h"

namespace velto::app::state {
struct AppState;
}  // namespace velto::app::state
namespace velto::core::screens {
class ScreensIndex;
}  // namespace velto::core::screens

namespace velto::app::local_web {

inline constexpr std::string_view kLocalLabel = "velto-local";
inline constexpr std::string_view kStatePath = "/__state";

// The scheme handler, registered for the scheme "velto" when the shell is built.
void on_request(platform::App& app, platform::SchemeRequest request, platform::SchemeResponder respond);

// The page job: the lookup of the path and its answer with the four headers (500 on a read error).
void serve_page(std::string_view path, const core::screens::ScreensIndex& index, const state::AppState& state,
                const platform::SchemeResponder& respond);
// The state job: GET answers the snapshot, POST applies one change, other methods get 403.
void serve_state(platform::App& app, const platform::SchemeRequest& request, state::AppState& state,
                 const platform::SchemeResponder& respond);

// "ws[s]://host[:port]/v1/recordings/" of the API base: wss only for https, the port only when it is
// not the scheme's default.
std::string stream_prefix(boost::urls::url_view api_base);
// The content-security policy of a page answer.
std::string page_policy(const std::vector<std::string>& script_hashes, std::string_view avatar_origin,
                        std::string_view ipc_origin, std::string_view stream_prefix);

}  // namespace velto::app::local_web
