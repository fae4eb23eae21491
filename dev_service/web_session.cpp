// The development service's side of the web application (web_app.h): velto's hand-over code, the
// hand-over that opens a cookie session, the web session's sign-out, and the application's script,
// style and pages (for a web session; else its sign-in).
#include <fmt/format.h>

#include "core/base/encoding.h"
#include "dev_service/json_body.h"
#include "dev_service/service_state.h"
#include "dev_service/web_app.h"
#include "platform/cookie_header.h"

namespace velto::dev_service {

std::optional<std::string> web_cookie_session(const SharedState& s, const RecordedRequest& req) {
    const auto cookie = platform::cookie_value(req.header("cookie").value_or(""), "mirt_id_token");
    if (!cookie || !s->web_sessions.contains(*cookie)) return std::nullopt;
    if (req.method == "GET" || req.method == "HEAD") return cookie;
    const auto origin = req.header("origin");
    if (!origin || (*origin != s->base && *origin != s->web_base)) return std::nullopt;
    return cookie;
}

ScriptedResponse redirect(std::string location, std::optional<std::string> cookie) {
    ScriptedResponse r{302, "", ""};
    r.headers.push_back({"Location", std::move(location)});
    if (cookie) r.headers.push_back({"Set-Cookie", *cookie});
    return r;
}

namespace {

// The value of the named cookie in the request's Cookie header.
std::optional<std::string> cookie_of(const RecordedRequest& req, std::string_view name) {
    return platform::cookie_value(req.header("cookie").value_or(""), name);
}

// The service's origin the request came to: the web application's or the API's.
std::string origin_of(const SharedState& s, const RecordedRequest& req) {
    const std::string host = req.header("host").value_or("");
    return ("http://" + host) == s->web_base ? s->web_base : s->base;
}

// POST /v1/auth/web-session/app-codes {"bindingHash", "returnTo"}: a one-time code for the web application.
ScriptedResponse mint_app_code(const SharedState& s, const RecordedRequest& req) {
    if (auto no = refused(s, req)) return *no;
    const Json body = parse_within_limits(req.body);
    if (!body.is_object() || body.size() != 2 || !body.value("bindingHash", Json()).is_string() ||
        !body.value("returnTo", Json()).is_string())
        return error_answer(400, "invalid_request");
    const std::string hash = body["bindingHash"];
    const std::string back = body["returnTo"];
    std::lock_guard lk(s->mu);
    // An address on one of the service's origins (velto names the web application's origin alone
    // when it opens its window on the home).
    const auto on = [&back](const std::string& origin) { return back == origin || back.starts_with(origin + "/"); };
    if (hash.size() != 64 || !(on(s->web_base) || on(s->base))) return error_answer(400, "invalid_request");
    const std::string code = "app-" + random_hex(16);
    s->app_codes[code] = {hash, back};
    s->note("velto asked for a hand-over code for the web application");
    return json_answer(200, {{"code", code}});
}

// GET /sign-in/app-handover?code=: the code and the binding cookie together open a web session.
ScriptedResponse app_handover(const SharedState& s, const RecordedRequest& req) {
    const auto code = req.query.find("code");
    const auto bound = cookie_of(req, "velto_app_bind");
    std::lock_guard lk(s->mu);
    const auto known = code == req.query.end() ? s->app_codes.end() : s->app_codes.find(code->second);
    if (known == s->app_codes.end() || !bound || core::base::sha256_hex(*bound) != known->second.first) {
        if (known != s->app_codes.end()) s->app_codes.erase(known);
        s->note("the web application refused a hand-over");
        return redirect(origin_of(s, req) + "/sign-in?reason=session_handoff_failed");
    }
    const std::string back = known->second.second;
    s->app_codes.erase(known);
    // A session of the service like any other: the web application asks who it belongs to.
    const std::string session = std::string(kTokenPrefix) + "web-" + random_hex(16);
    s->web_sessions.insert(session);
    s->note("the web application opened signed in through velto's hand-over");
    return redirect(back, "mirt_id_token=" + session + "; Path=/; HttpOnly; SameSite=Lax");
}

// A page of the web application (its script and style are routes of their own): for a web
// session, else its sign-in.
ScriptedResponse web_page(const SharedState& s, const RecordedRequest& req) {
    std::lock_guard lk(s->mu);
    if (!web_cookie_session(s, req)) return redirect(origin_of(s, req) + "/sign-in");
    ScriptedResponse r{200, web_app_shell(req.path, kPersonName), "text/html; charset=utf-8"};
    r.headers.push_back({"Content-Security-Policy", std::string(web_app_policy())});
    return r;
}

// POST /v1/auth/web-session/sign-out: the web application's session ends (velto's stays).
ScriptedResponse web_sign_out(const SharedState& s, const RecordedRequest& req) {
    std::lock_guard lk(s->mu);
    const auto session = web_cookie_session(s, req);
    if (!session) return error_answer(401, "unauthorized");
    s->web_sessions.erase(*session);
    s->note("the web application signed out");
    ScriptedResponse r{204, "", ""};
    r.headers.push_back({"Set-Cookie", "mirt_id_token=; Path=/; Max-Age=0; HttpOnly; SameSite=Lax"});
    return r;
}

}  // namespace

void add_web_app_routes(const RouteTable& table) {
    const SharedState& s = table.state;
    const SharedState& unowned = table.unowned;
    // The web application's hand-over and sign-out (its pages go by pattern, below).
    table.serve(Gate::Session, "POST", "/v1/auth/web-session/app-codes",
                [s](const RecordedRequest& req) { return mint_app_code(s, req); });
    // The hand-over is signed by its one-time code (the binding cookie is the handler's to check).
    table.serve(
        Gate::PreSigned, "GET", "/sign-in/app-handover",
        [s](const RecordedRequest& req) { return app_handover(s, req); },
        [s](const RecordedRequest& req) {
            const auto code = req.query.find("code");
            std::lock_guard lk(s->mu);
            return code != req.query.end() && s->app_codes.contains(code->second);
        },
        [s](const RecordedRequest& req) {
            return redirect(origin_of(s, req) + "/sign-in?reason=session_handoff_failed");
        });
    table.serve(Gate::Session, "POST", "/v1/auth/web-session/sign-out",
                [s](const RecordedRequest& req) { return web_sign_out(s, req); });

    // The web application's script and style.
    table.serve(Gate::Public, "GET", "/app.js", [](const RecordedRequest&) {
        return ScriptedResponse{200, std::string(web_app_script()), "text/javascript; charset=utf-8"};
    });
    table.serve(Gate::Public, "GET", "/app.css", [](const RecordedRequest&) {
        return ScriptedResponse{200, std::string(web_app_style()), "text/css; charset=utf-8"};
    });
    // The web application's pages for a web session; without one, its sign-in.
    table.serve_pattern(
        Gate::Session, {{"GET", "/notes"}, {"GET", "/notes/x"}, {"GET", "/settings"}},
        [](const RecordedRequest& req) {
            return req.method == "GET" && !req.path.starts_with("/v1/") && !req.path.starts_with("/dev/") &&
                   !req.path.starts_with("/storage/");
        },
        [s = unowned](const RecordedRequest& req) { return web_page(s, req); }, {},
        [s = unowned](const RecordedRequest& req) { return redirect(origin_of(s, req) + "/sign-in"); });
}

}  // namespace velto::dev_service
