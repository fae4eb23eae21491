#include "app/local_web/local_origin.h"

#include <fmt/format.h>

#include <memory>

#include "app/config/app_context.h"
#include "app/state/app_state.h"
#include "app/state/runtime.h"
#include "app/ui/webview_switch.h"
#include "core/base/ascii.h"
#include "core/base/log.h"
#include "core/screens/screens.h"
#include "core/store/page_storage.h"
#include "platform/command_channel.h"

namespace velto::app::local_web {
namespace {

constexpr std::string_view kTarget = "velto_windows_lib::local_web";
constexpr std::string_view kThemeKey = "mirt:theme";

platform::SchemeResponse bare(int status) { return platform::SchemeResponse{status, "", "", {}}; }

platform::SchemeResponse state_answer(int status, std::string body) {
    return platform::SchemeResponse{status, "application/json", std::move(body), {{"Cache-Control", "no-store"}}};
}

// The path of the request's address without its query (and fragment); "/" when empty.
std::string path_of(std::string_view target) {
    auto path = std::string(target.substr(0, target.find_first_of("?#")));
    return path.empty() ? "/" : path;
}

}  // namespace

std::string stream_prefix(boost::urls::url_view api_base) {
    const std::string scheme = core::base::ascii_lower(api_base.scheme());
    std::string out =
        fmt::format("{}://{}", scheme == "https" ? "wss" : "ws", core::base::ascii_lower(api_base.encoded_host()));
    if (api_base.has_port()) {
        const auto port = api_base.port_number();
        const bool default_port = (scheme == "http" && port == 80) || (scheme == "https" && port == 443) ||
                                  (scheme == "ws" && port == 80) || (scheme == "wss" && port == 443);
        if (!default_port) out += fmt::format(":{}", port);
    }
    return out + "/v1/recordings/";
}

std::string page_policy(const std::vector<std::string>& script_hashes, std::string_view avatar_origin,
                        std::string_view ipc_origin, std::string_view prefix) {
    std::string out = "default-src 'self'; script-src 'self'";
    for (const auto& h : script_hashes) out += fmt::format(" '{}'", h);
    out += fmt::format("; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob: {}", avatar_origin);
    out += fmt::format("; font-src 'self' data:; media-src 'self' blob:; connect-src 'self' ipc: {} {}", ipc_origin,
                       prefix);
    out += "; frame-src 'none'; object-src 'none'; base-uri 'none'; form-action 'none'";
    return out;
}

void serve_page(std::string_view path, const core::screens::ScreensIndex& index, const state::AppState& state,
                const platform::SchemeResponder& respond) {
    auto page = core::screens::find_page(index, path);
    if (!page) {
        core::base::log_error(kTarget, "web screens: {}", page.error());
        return respond(bare(500));
    }
    // The bridge's base: the address the pages' relayed calls go to.
    const auto& api_base = state.bridge ? state.bridge->api_base() : state.api->base();
    const std::string policy = page_policy(page->script_hashes, config::kAvatarOrigin, platform::kCommandChannelOrigin,
                                           stream_prefix(api_base));
    respond(platform::SchemeResponse{
        page->status,
        page->content_type,
        std::move(page->body),
        {{"Cache-Control", "no-store"}, {"Content-Security-Policy", policy}, {"X-Content-Type-Options", "nosniff"}}});
}

void serve_state(platform::App& app, const platform::SchemeRequest& request, state::AppState& state,
                 const platform::SchemeResponder& respond) {
    auto& storage = *state.page_storage;
    if (request.method == "GET") return respond(state_answer(200, storage.snapshot()));
    if (request.method != "POST") return respond(state_answer(403, ""));
    const auto change = core::store::read_storage_change(request.body);
    if (!change) return respond(state_answer(400, ""));
    // A write past the storage's quota: the page's script raises the error a browser raises.
    if (!storage.apply(*change)) return respond(state_answer(413, R"({"error":"quota_exceeded"})"));
    // The window follows the interface's theme choice; the value itself is the page's business.
    if (change->scope == core::store::StorageScope::Local && (!change->key || *change->key == kThemeKey))
        ui::set_webview_switch(app, kLocalLabel, ui::kLightTheme);
    respond(state_answer(200, "{}"));
}

void on_request(platform::App& app, platform::SchemeRequest request, platform::SchemeResponder respond) {
    if (request.window != kLocalLabel) return respond(bare(403));
    const std::string path = path_of(request.path);
    auto state = app.state().get<state::AppState>();
    if (path == kStatePath) {
        state::command_runtime().spawn_blocking(
            [&app, state = std::move(state), request = std::move(request), respond = std::move(respond)] {
                serve_state(app, request, *state, respond);
            });
        return;
    }
    if (request.method != "GET") return respond(bare(403));
    auto index = app.state().try_get<core::screens::ScreensIndex>();
    if (!index) return respond(bare(503));
    state::command_runtime().spawn_blocking(
        [path, index = std::move(index), state = std::move(state), respond = std::move(respond)] {
            serve_page(path, *index, *state, respond);
        });
}

}  // namespace velto::app::local_web
