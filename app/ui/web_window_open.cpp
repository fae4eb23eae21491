#include "app/ui/web_window_open.h"

#include <future>

#include <boost/url/parse.hpp>
#include <nlohmann/json.hpp>

#include "app/handoff/handoff.h"
#include "app/handoff/page_scripts.h"
#include "app/offline/offline_watch.h"
#include "app/state/runtime.h"
#include "app/state/shell_life.h"
#include "app/state/subsystems.h"
#include "app/ui/home_window.h"
#include "app/ui/indicator.h"
#include "app/ui/web_downloads.h"
#include "app/ui/web_profile.h"
#include "app/ui/web_rules.h"
#include "app/ui/web_window.h"
#include "app/usage/usage.h"
#include "app/windows/home_marks.h"
#include "core/auth/web_handover.h"
#include "core/base/ascii.h"
#include "core/base/log.h"
#include "core/base/stop.h"
#include "core/base/strict_json.h"
#include "core/base/unicode.h"
#include "core/base/utf8.h"
#include "core/net/http_client.h"
#include "core/service/records.h"
#include "core/service/send.h"
#include "core/store/data_folder.h"
#include "platform/environment.h"
#include "platform/proxy_settings.h"

namespace velto::app::ui {
namespace {

using core::base::log_error;
using core::base::log_info;
using core::base::log_warn;

constexpr std::string_view kAppCodesPath = "/v1/auth/web-session/app-codes";
constexpr std::string_view kOffline = "the web app does not answer";
constexpr std::string_view kIdTokenCookie = "mirt_id_token";
constexpr std::chrono::seconds kAccountCheck{5};

std::string origin_text(boost::urls::url_view web) {
    std::string origin = core::base::ascii_lower(web.scheme()) + "://" + core::base::ascii_lower(web.encoded_host());
    if (web.has_port()) origin += ":" + std::string(web.port());
    return origin;
}

// The app code of an answer: exactly one "code" member, a text.
std::expected<std::string, core::service::ApiError> read_minted(const core::net::Response& reply) {
    auto value = core::service::read_json<nlohmann::ordered_json>(reply);
    if (!value) return std::unexpected(value.error());
    const auto strict = core::base::parse_strict(reply.body);
    if (!strict) return std::unexpected(core::service::decode_error(strict.error()));
    if (!strict->is_object() || !strict->contains("code") || !(*strict)["code"].is_string())
        return std::unexpected(core::service::ApiError::decode("the answer holds no app code"));
    return (*strict)["code"].get<std::string>();
}

// Whether a failed exchange is worth another.
bool worth_another(const std::optional<core::service::ApiError>& error) {
    if (!error) return true;  // late
    using Kind = core::service::ApiError::Kind;
    if (error->kind == Kind::Network) return true;
    return error->kind == Kind::Http && error->status >= 500 && error->status != 503;
}

using Account = WebWindowAccount;

std::string picker_script(const std::string& quoted_origin) {
    return "(function(){if(window.top!==window||location.origin!==" + quoted_origin +
           ")return;var picker=function(u){try{var a=new URL(u,location.href);if(a.origin!==location.origin)"
           "return false;var p=decodeURIComponent(a.pathname);if(p===\"/sign-in\"||p===\"/sign-in/\")"
           "return a.searchParams.get(\"reason\")!==\"reauth\";return p.indexOf(\"/sign-in/switch-account\")===0;}"
           "catch(e){return false;}};[\"pushState\",\"replaceState\"].forEach(function(n){var own=history[n];"
           "history[n]=function(s,t,u){if(u!==undefined&&u!==null&&picker(String(u))){location.assign(u);"
           "return;}return own.apply(this,arguments);};});})();";
}

void bring_back_web_window(platform::App& app, const std::string& shown);

platform::WebWindowHandlers web_window_handlers(WebWindowContext context) {
    auto c = std::make_shared<const WebWindowContext>(std::move(context));
    platform::WebWindowHandlers h;
    h.navigation = [c](platform::App& app, const std::string& target) {
        return on_web_window_navigation(app, *c, target);
    };
    h.new_window = [c](platform::App& app, const std::string& url) { on_web_window_new_window(app, *c, url); };
    h.page_load = [c](platform::App&, const std::string& url) {
        if (const auto loaded = boost::urls::parse_uri(url)) note_loaded_page(*loaded, c->web);
    };
    h.title_changed = [](platform::App&, const std::string& title) { return window_title(title); };
    h.question = [c](platform::App& app, int kind) { return web_window_question(app, c->web, kind); };
    set_download_handlers(h);
    h.made_again = [](platform::App& app, const std::string& url) {
        auto live = state::LiveApp::of(app);
        state::command_runtime().spawn([live, url] { bring_back_web_window(*live, url); });
    };
    return h;
}

// The web application does not answer: the home page comes up as the person's home (out of its
// notice mode, so its sections and the offline banner show), and the interface opens again once
// the web application answers.
void fall_back_offline(platform::App& app) {
    offline::report_offline(kOffline);
    windows::request_home_part(std::nullopt);
    show_home(app);
    watch_web_app(app);
}

enum class Built { Shown, Failed, Retry };

// Steps past the build: cookies cleared, the binding cookie set, the window sent to the hand-over
// (and brought to the front, unless it is only given its page back).
Built hand_over(platform::App& app, const state::AppState& state, const HandoverTicket& ticket,
                const std::string& target, bool bring_front = true) {
    const auto report = ask_clear_cookies(app, kWebWindowLabel);
    if (!report || !report->wait(state::command_runtime().clock(), kCookieClearWait).value_or(false)) {
        log_error(kUiTarget, "web window: its cookies were not cleared; not signed in");
        return Built::Failed;
    }
    if (state.session->token_for_user(ticket.user_id) != ticket.token) return Built::Failed;
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         state::command_runtime().clock().system_now().time_since_epoch())
                         .count();
    const auto web = web_base(state);
    auto cookie = platform::parse_set_cookie(ticket.bind_cookie, core::base::ascii_lower(web.encoded_host()), now);
    if (!cookie) {
        log_warn(kUiTarget, "web window: the binding cookie is not valid: {}", cookie.error());
        return Built::Failed;
    }
    if (auto set = app.set_cookie(kWebWindowLabel, *cookie); !set) {
        log_warn(kUiTarget, "web window: the binding cookie was not set: {}", set.error());
        return Built::Failed;
    }
    set_pending_handover(PendingHandover{ticket.address, ticket.user_id, target});
    if (auto sent = app.navigate(kWebWindowLabel, ticket.address.buffer()); !sent) {
        log_warn(kUiTarget, "web window: the hand-over address was not opened: {}", sent.error());
        set_pending_handover(std::nullopt);
        return Built::Failed;
    }
    const auto theme = app.theme(kWebWindowLabel);
    const platform::Rgba colour = theme && *theme == platform::WebTheme::Dark ? platform::Rgba{10, 11, 13, 255}
                                                                              : platform::Rgba{246, 245, 241, 255};
    if (app.set_background(kWebWindowLabel, platform::App::Surface::Window, colour))
        (void)app.set_background(kWebWindowLabel, platform::App::Surface::Webview, colour);
    if (bring_front) {
        (void)app.show_window(kWebWindowLabel);
        (void)app.raise(kWebWindowLabel);
    }
    return Built::Shown;
}

// The web window's webview was made again: a new hand-over signs it in and takes it back to the
// page it showed, where it stays (hidden or behind, as it was). Signed out, it only goes back to
// that page; a hand-over that cannot be had gives the window up, as an opening does.
void bring_back_web_window(platform::App& app, const std::string& shown) {
    auto state = app.state().try_get<state::AppState>();
    if (!state || !state->session || !app.is_web_window(kWebWindowLabel)) return;
    const auto web = web_base(*state);
    const auto target = page_after_rebuild(shown, web);
    if (!state->session->signed_in_user()) {
        if (auto sent = app.navigate(kWebWindowLabel, target.buffer()); !sent)
            log_warn(kUiTarget, "web window: its page was not opened again: {}", sent.error());
        return;
    }
    const auto outcome = prepare_handover(*state, target, state::command_runtime().clock());
    const auto* ticket = std::get_if<HandoverTicket>(&outcome);
    if (ticket && hand_over(app, *state, *ticket, std::string(target.buffer()), false) == Built::Shown) {
        log_info(kUiTarget, "web window: signed in again after its webview was made again");
        return;
    }
    log_warn(kUiTarget, "web window: not signed in again after its webview was made again; closed");
    give_up_web_window(app);
}

// Hand-over and new window; true asks the caller to retry.
bool open_new(platform::App& app, const state::AppState& state, const boost::urls::url& target) {
    auto& clock = state::command_runtime().clock();
    const auto outcome = prepare_handover(state, target, clock);
    if (std::holds_alternative<GiveUp>(outcome)) {
        give_up_web_window(app);
        return false;
    }
    if (std::holds_alternative<Retry>(outcome)) return true;
    const auto& ticket = std::get<HandoverTicket>(outcome);
    if (!wait_web_profile_gate(app, state, clock)) return false;
    set_web_window_owner(std::nullopt);
    set_pending_handover(std::nullopt);
    const auto web = web_base(state);
    platform::WebWindowSpec described;
    described.label = std::string(kWebWindowLabel);
    described.url = "about:blank";
    described.title = std::string(kProductName);
    described.width = 1280;
    described.height = 840;
    described.min_width = 800;
    described.min_height = 480;
    described.data_folder = core::store::webview_folder().value_or(state.data_folder / "EBWebView");
    described.init_scripts = web_window_scripts(web);
    described.handlers = web_window_handlers(web_window_context(app, web, api_base(state)));
    if (auto built = app.create_web_window(described); !built) {
        if (app.raise(kWebWindowLabel)) {
            log_warn(kUiTarget, "web window: {}; showing the open one", built.error());
        } else {
            log_error(kUiTarget, "web window: {}", built.error());
            // Without the web runtime, trying again cannot help: the shell's notice says what can.
            if (!app.pages_unavailable()) {
                usage::track_error_shown("home_signed_in", "web.openFailed");
                notify_key(app, state, "web.openFailed");
            }
        }
        return false;
    }
    prepare_window(app, kWebWindowLabel, described.width, described.height, described.min_width, described.min_height);
    if (hand_over(app, state, ticket, std::string(target.buffer())) == Built::Shown) return false;
    if (state.session->token_for_user(ticket.user_id) == ticket.token) {
        give_up_web_window(app);
        return false;
    }
    (void)app.close_window(kWebWindowLabel);
    (void)wait_web_window_gone(app, clock);
    return true;
}

}  // namespace

boost::urls::url page_after_rebuild(std::string_view shown, boost::urls::url_view web) {
    const auto page = boost::urls::parse_uri(shown);
    if (!page || !same_origin(web, *page) || is_sign_in_page(*page, web)) return boost::urls::url(web);
    return boost::urls::url(*page);
}

WebWindowAccount web_window_account(platform::App& app) {
    auto state = app.state().try_get<state::AppState>();
    if (!state || !state->session || !state->api) return Account::CannotTell;
    const auto person = state->session->signed_in_user();
    if (!person || !app.is_web_window(kWebWindowLabel)) return Account::CannotTell;
    const auto web = web_base(*state);
    const auto cookies = app.cookies_for(kWebWindowLabel, web.buffer());
    if (!cookies) return Account::CannotTell;
    const auto id_token = std::find_if(cookies->begin(), cookies->end(),
                                       [](const platform::WebCookie& c) { return c.name == kIdTokenCookie; });
    Account outcome = Account::NotSignedIn;
    if (id_token != cookies->end()) {
        auto request = state->api->request("GET", state->api->url("/v1/me"), id_token->value);
        request.timeout(kAccountCheck);
        const auto reply = state->api->transport().send(request);
        if (!reply) {
            outcome = Account::CannotTell;
        } else if (auto me = core::service::read_json<core::service::Me>(*reply); me) {
            outcome = me->user.id == person->id ? Account::Same : Account::Other;
        } else {
            outcome = me.error().kind == core::service::ApiError::Kind::Unauthorized ? Account::NotSignedIn
                                                                                     : Account::CannotTell;
        }
    }
    const auto now = state->session->signed_in_user();
    if (!now || now->id != person->id) return Account::CannotTell;
    return outcome;
}

void web_window_account_task(platform::App& app) {
    const auto account = web_window_account(app);
    if (account == Account::Other) {
        log_warn(kUiTarget, "web window: it is signed in as another account than the app; closed");
        give_up_web_window(app);
        return;
    }
    if (account != Account::Same) return;
    auto state = app.state().try_get<state::AppState>();
    const auto current = app.current_url(kWebWindowLabel);
    if (!state || !current) return;
    const auto address = boost::urls::parse_uri(*current);
    if (!address || is_sign_in_page(*address, web_base(*state))) return;
    const auto now = state->session->signed_in_user();
    set_web_window_owner(now ? std::optional<std::string>(now->id) : std::nullopt);
}

void check_web_window_account(platform::App& app) {
    if (!window_exists(app, kWebWindowLabel)) return;
    auto live = state::LiveApp::of(app);
    state::command_runtime().spawn([live] { web_window_account_task(*live); });
}

bool wait_web_profile_gate(platform::App& app, const state::AppState& state, core::base::Clock& clock) {
    if (!state.web_profile_gate) return true;
    if (state.web_profile_gate->wait_open(clock, kGateWait)) return true;
    notify_key(app, state, "web.restart");
    return false;
}

bool system_proxy_configured(const platform::Environment& env) {
    if (platform::system_proxy_switch_on()) return true;
    for (const char* name : {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "ALL_PROXY", "all_proxy"}) {
        const auto value = env.get(name);
        if (value && core::base::is_valid_utf8(*value) && !core::base::trim_white(*value).empty()) return true;
    }
    return false;
}

bool reachable_after(const core::net::Error& error, bool proxy) {
    if (error.stage == core::net::Stage::Connect) return false;
    if (proxy && error.timed_out) return false;
    return true;
}

bool web_app_answers(const std::string& url, core::base::StopToken stop) {
    const bool proxy = system_proxy_configured();
    auto client = core::net::builder("velto-windows").connect_timeout(kProbeConnect).build();
    if (!client) return true;
    core::net::Request head("HEAD", url);
    head.timeout(kProbeWhole).stop_when(stop);
    const auto reply = (*client)->send(head);
    if (stop.stop_requested()) return false;
    return reply || reachable_after(reply.error(), proxy);
}

bool wait_web_window_gone(platform::App& app, core::base::Clock& clock) {
    for (int look = 0; look < kGoneLooks; ++look) {
        if (!window_exists(app, kWebWindowLabel)) return true;
        clock.sleep_for(kGoneLook);
    }
    return false;
}

HandoverOutcome prepare_handover(const state::AppState& state, const boost::urls::url& target,
                                 core::base::Clock& clock) {
    if (!state.session || !state.api) return GiveUp{};
    const auto person = state.session->signed_in_user();
    if (!person) return GiveUp{};
    const auto token = state.session->token_for_user(person->id);
    if (!token) return GiveUp{};
    const auto web = web_base(state);
    const auto api = api_base(state);
    if (web.encoded_host().empty() || api.encoded_host().empty()) return GiveUp{};
    if (core::auth::cookie_domain_matches(web.encoded_host(), api.encoded_host()).kind ==
        core::auth::CookieDomainKind::NoShare)
        return GiveUp{};
    const auto binding = core::auth::new_binding();
    if (!binding) return GiveUp{};
    const nlohmann::ordered_json body{{"bindingHash", binding->digest}, {"returnTo", std::string(target.buffer())}};
    std::optional<std::string> code;
    for (int attempt = 1; attempt <= kCodeAttempts && !code; ++attempt) {
        auto request = state.api->request("POST", state.api->url(kAppCodesPath), *token);
        request.timeout(kCodeExchange);
        request.body(body.dump());
        request.set_header("content-type", "application/json");
        std::optional<core::service::ApiError> failure;  // none: late
        const auto reply = state.api->transport().send(request);
        if (!reply && reply.error().timed_out) {
            log_info(kUiTarget, "web window: the hand-over code did not come in time (ask {})", attempt);
        } else {
            auto minted = reply ? read_minted(*reply)
                                : std::expected<std::string, core::service::ApiError>(
                                      std::unexpected(core::service::transport_error(reply.error())));
            if (minted) {
                code = std::move(*minted);
                break;
            }
            failure = minted.error();
            log_info(kUiTarget, "web window: no hand-over code (ask {}): {}", attempt, failure->display());
        }
        if (attempt == kCodeAttempts || !worth_another(failure)) return GiveUp{};
        if (state.session->token_for_user(person->id) != token) return GiveUp{};
        clock.sleep_for(kCodePause);
    }
    if (!code) return GiveUp{};
    auto cookie = core::auth::bind_cookie(web, binding->value);
    if (!cookie) return GiveUp{};
    HandoverTicket ticket{std::move(*cookie), core::auth::handover_url(web, *code), person->id, *token};
    if (state.session->token_for_user(ticket.user_id) != ticket.token) {
        log_info(kUiTarget, "web window: the session changed while its hand-over was asked for; not opened");
        return Retry{};
    }
    return ticket;
}

void close_idle_web_window(platform::App& app, const state::AppState& state, core::base::Clock& clock,
                           std::atomic<bool>& running) {
    for (;;) {
        clock.sleep_for(kIdleCheck);
        if (state.session && state.session->signed_in_user()) break;
        if (!window_exists(app, kWebWindowLabel)) break;
        const bool visible = app.is_visible(kWebWindowLabel).value_or(false);
        const auto since = time_since_app_focus(clock);
        if (visible && since && *since < kIdleFocusLimit + std::chrono::seconds(1)) continue;
        log_info(kUiTarget, "web window kept past the app's session: unused, closed");
        (void)app.close_window(kWebWindowLabel);
        break;
    }
    running.exchange(false);
}

std::vector<std::string> web_window_scripts(boost::urls::url_view web) {
    std::vector<std::string> scripts;
    const auto flag = shell_flag_script(web);
    if (flag) scripts.push_back(*flag);
    scripts.push_back("window.__VELTO_WINDOWS_APP__ = true;");
    const auto origin = origin_text(web);
    scripts.push_back(handoff::init_script(origin));
    scripts.push_back(picker_script(nlohmann::json(origin).dump()));
    scripts.push_back(handoff::layer_script(origin));
    scripts.push_back(handoff::home_functions_script(origin));
    return scripts;
}

bool open_web_window(platform::App& app, const std::optional<std::string>& path) {
    auto state = app.state().try_get<state::AppState>();
    if (!state || !state->session) return false;
    auto& clock = state::command_runtime().clock();
    if (!wait_web_profile_gate(app, *state, clock)) return false;
    const auto web = web_base(*state);
    const auto target = path ? set_path_query_fragment(web, *path) : boost::urls::url(web);
    bool expected = false;
    if (!web_window_opening().compare_exchange_strong(expected, true)) {
        (void)app.raise(kWebWindowLabel);
        return false;
    }
    struct GiveBack {
        ~GiveBack() { web_window_opening() = false; }
    } give_back;

    const bool web_window = app.is_web_window(kWebWindowLabel);
    if (!web_window && !web_app_answers(std::string(web.buffer()))) {
        fall_back_offline(app);
        return false;
    }
    const auto person = state->session->signed_in_user();
    if (!person) {
        show_home(app);
        return false;
    }
    if (!web_window && window_exists(app, kWebWindowLabel)) {
        if (web_window_owner() == person->id)
            (void)app.raise(kWebWindowLabel);
        else
            give_up_web_window(app);
        return false;
    }
    if (!web_window) return open_new(app, *state, target);

    // An open web window. One still on its way through this person's hand-over (opened a moment
    // ago, by the sign-in or another click) holds no identity yet: it is the person's, and stays.
    if (const auto pending = pending_handover(); pending && pending->user_id == person->id) {
        (void)app.raise(kWebWindowLabel);
        return false;
    }
    auto* marks = handoff::marks_of(kWebWindowLabel);
    const bool unsaved = marks && marks->unsaved.load();
    const auto current_text = app.current_url(kWebWindowLabel);
    const auto current =
        current_text ? boost::urls::parse_uri(*current_text) : boost::system::result<boost::urls::url_view>();
    const bool picker = current_text && current && core::auth::is_blocked_sign_in_page(*current, web);
    const auto owner = web_window_owner();
    const bool check = picker || !owner || *owner != person->id;
    const auto account = check ? web_window_account(app) : Account::Same;
    if (account == Account::Same) {
        if (path && unsaved) {
            if (const auto script = handoff::router_push_script(std::string(target.encoded_resource())))
                (void)app.eval_script(kWebWindowLabel, *script);
        } else if (path) {
            (void)app.navigate(kWebWindowLabel, target.buffer());
        }
        (void)app.raise(kWebWindowLabel);
        return false;
    }
    if (account == Account::CannotTell && unsaved) {
        (void)app.hide_window(kWebWindowLabel);
        show_home(app);
        notify_key(app, *state, "web.openFailed");
        return false;
    }
    (void)app.hide_window(kWebWindowLabel);
    if (!web_app_answers(std::string(web.buffer()))) {
        fall_back_offline(app);
        return false;
    }
    set_web_window_owner(std::nullopt);
    (void)app.close_window(kWebWindowLabel);
    if (!wait_web_window_gone(app, clock)) {
        give_up_web_window(app);
        return false;
    }
    return open_new(app, *state, target);
}

}  // namespace velto::app::ui
