#include "app/local_web/callers.h"

#include <fmt/format.h>

#include <array>
#include <boost/url/parse.hpp>
#include <nlohmann/json.hpp>

#include "app/handoff/handoff.h"
#include "app/local_web/sign_in_follow_up.h"
#include "app/ui/web_rules.h"
#include "core/base/ascii.h"
#include "core/base/log.h"
#include "core/base/url.h"
#include "core/service/config.h"
#include "platform/environment.h"

namespace velto::app::local_web {
namespace {

constexpr std::string_view kLocalLabel = "velto-local";
constexpr std::string_view kWebLabel = "velto";
constexpr std::array<std::string_view, 3> kLayerWords = {"shown", "none", "closed"};
constexpr std::array<std::string_view, 10> kWebAppOnly = {
    "/share/",  "/decide/",   "/consent/voice/", "/developers/api", "/ideas",
    "/roadmap", "/changelog", "/platform/gov",   "/community",      "/automations"};

// An address as a navigation or a window reports it: absolute, a fragment allowed.
std::optional<boost::urls::url> parse(std::string_view address) {
    auto u = boost::urls::parse_uri(address);
    if (!u || !core::base::host_is_whole(*u)) return std::nullopt;
    return boost::urls::url(*u);
}

// A header text as it may be compared: printable ASCII and tabs only, else "null".
std::string printable_or_null(std::string_view text) {
    for (const char c : text)
        if (c != '\t' && (c < 0x20 || c > 0x7e)) return "null";
    return std::string(text);
}

std::optional<std::string> address_of(platform::App& app, std::string_view label) {
    for (const auto& w : app.windows())
        if (w.label == label) return w.url.empty() ? std::nullopt : std::optional<std::string>(w.url);
    return std::nullopt;
}

}  // namespace

std::string origin_text(std::string_view address) {
    auto u = parse(address);
    if (!u) return "null";
    const std::string scheme = core::base::ascii_lower(u->scheme());
    if (scheme != "http" && scheme != "https" && scheme != "ws" && scheme != "wss") return "null";
    return core::base::url_origin(*u);
}

bool is_local_screens_caller(std::string_view label, const std::optional<std::string>& address) {
    return label == kLocalLabel && address && origin_text(*address) == kLocalOrigin;
}

bool shows_app_origin(std::string_view label, const std::optional<std::string>& address,
                      std::string_view web_app_origin) {
    if (is_local_screens_caller(label, address)) return true;
    return label == kWebLabel && address && web_app_origin != "null" && origin_text(*address) == web_app_origin;
}

bool is_web_app_caller(std::string_view label, const std::optional<std::string>& address,
                       const std::optional<std::string>& frame_origin, std::string_view web_app_origin) {
    if (!shows_app_origin(label, address, web_app_origin)) return false;
    // A call whose frame the shell cannot name may come from any frame of the page: not trusted.
    if (!frame_origin) return false;
    return printable_or_null(*frame_origin) == origin_text(*address);
}

std::string web_app_origin() {
    const auto& env = platform::system_environment();
    return origin_text(core::service::web_url(core::service::environment(env), env).buffer());
}

bool is_web_app_caller(const platform::InvokeRequest& call) {
    const auto address = call.url.empty() ? std::nullopt : std::optional<std::string>(call.url);
    return is_web_app_caller(call.webview, address, call.origin, web_app_origin());
}

bool is_sign_in_path(std::string_view raw_path) {
    std::string path = core::base::percent_decode(raw_path);
    while (path.ends_with('/')) path.pop_back();
    if (path.ends_with(".html")) path.resize(path.size() - 5);
    return path == "/sign-in" || path.starts_with("/sign-in/") || path == "/warteliste";
}

bool is_web_app_only_path(std::string_view raw_path) {
    for (const auto prefix : kWebAppOnly)
        if (raw_path.starts_with(prefix)) return true;
    return false;
}

bool on_navigation(platform::App& app, std::string_view address, boost::urls::url_view web_app_address,
                   NoteHandoff note) {
    if (address == "about:blank") return true;
    auto u = parse(address);
    if (!u) return false;
    if (origin_text(address) != kLocalOrigin) {
        if (note == NoteHandoff::Yes) handoff::note_browser_handoff(kLocalLabel, *u);
        ui::open_in_browser(app, u->buffer());
        return false;
    }
    const auto raw_path = u->encoded_path();
    if (is_sign_in_path(raw_path)) {
        bool reason = false;
        for (const auto& p : core::base::query_params(*u))
            if (p.key == "reason") reason = true;
        spawn_after_sign_in_page(app, reason);
        return false;
    }
    if (is_web_app_only_path(raw_path)) {
        boost::urls::url target(web_app_address);
        target.set_encoded_path(raw_path);
        if (u->has_query())
            target.set_encoded_query(u->encoded_query());
        else
            target.remove_query();
        target.remove_fragment();
        if (note == NoteHandoff::Yes) handoff::note_browser_handoff(kLocalLabel, target);
        ui::open_in_browser(app, target.buffer());
        return false;
    }
    return true;
}

void send_your_velto_layer(platform::App& app, std::string_view label, int word) {
    if (word < 0 || word >= static_cast<int>(kLayerWords.size())) return;
    if (!shows_app_origin(label, address_of(app, label), web_app_origin())) return;
    const std::string script = fmt::format(
        "window.dispatchEvent(new CustomEvent({}, {{ detail: {} }}))", nlohmann::json(std::string(kLayerEvent)).dump(),
        nlohmann::json(std::string(kLayerWords[static_cast<std::size_t>(word)])).dump());
    (void)app.eval_script(label, script);
}

}  // namespace velto::app::local_web
