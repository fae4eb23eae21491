// The development service's route table: the checks of who asks, each gate's refusal, and the
// patterns tried for a request that names no exact route (service_state.h, route_gate.h).
#include "dev_service/service_state.h"

#include <utility>

namespace velto::dev_service {
namespace {

// A browser request for one of the service's own pages or forms: named by its own host, and sent
// from its own pages when the browser names an origin. Anything else is another site's.
bool own_request(const SharedState& s, const RecordedRequest& req) {
    const std::string host = req.header("host").value_or("");
    const std::string port = s->base.substr(s->base.rfind(':') + 1);
    if (host != "127.0.0.1:" + port && host != "localhost:" + port) return false;
    const auto origin = req.header("origin");
    return !origin || *origin == s->base || *origin == "http://localhost:" + port || *origin == "null";
}

// Whether `name` is `scheme` then 127.0.0.1 or localhost at the API's port or at the web
// application's.
bool names_own_port(const SharedState& s, std::string_view name, std::string_view scheme) {
    if (!name.starts_with(scheme)) return false;
    name.remove_prefix(scheme.size());
    for (const std::string* base : {&s->base, &s->web_base}) {
        const std::string port = base->substr(base->rfind(':') + 1);
        if (name == "127.0.0.1:" + port || name == "localhost:" + port) return true;
    }
    return false;
}

}  // namespace

bool own_page_request(const SharedState& s, const RecordedRequest& req) {
    return own_request(s, req) && req.header("origin") != "null";
}

// The person behind the request: nothing (and the answer to give) when it carries no live session.
// A bearer token counts only when the service issued it and it has not signed out; without an
// Authorization header, the web application's cookie.
std::optional<ScriptedResponse> refused(const SharedState& s, const RecordedRequest& req) {
    const auto token = bearer_of(req);
    std::lock_guard lk(s->mu);
    const bool live =
        token ? s->sessions.contains(*token) : !req.has_header("authorization") && web_cookie_session(s, req);
    if (!live) return error_answer(401, "unauthorized");
    return std::nullopt;
}

// A caller of the service's own: its own host, no page of another site (a sandboxed frame sends
// "Origin: null"), and the token the service printed at its start (as ?token=, as the dev shell's
// control address carries one, or as the header of dev-token-<port>.header, which keeps it out of a
// command line). Its requests list, its sessions and every control of its world (POST /dev/...)
// are for these callers alone (the dev shell, the tests, the person's curl): a program or a page
// without the token is a stranger, whatever origin it names.
bool own_caller(const SharedState& s, const RecordedRequest& req) {
    if (!own_page_request(s, req)) return false;
    if (const auto header = req.header(kTokenHeader)) return same_secret(*header, s->own_token);
    const auto token = req.query.find("token");
    return token != req.query.end() && same_secret(token->second, s->own_token);
}

// Whether the request names one of the service's own hosts: 127.0.0.1 or localhost at its API port
// or at its web application's port. Any other name is a page of another site that reached this port
// (a DNS rebinding).
bool own_host(const SharedState& s, const RecordedRequest& req) {
    return names_own_port(s, req.header("host").value_or(""), "");
}

namespace {

// A developer identity's request: the service's own host, from no page of another site, with the
// service's own token as its dev session.
bool dev_identity(const SharedState& s, const RecordedRequest& req) {
    const auto session = req.header("x-mirt-dev-session");
    return own_page_request(s, req) && session && same_secret(*session, s->own_token);
}

// Whether the request names no origin, or one of the service's own (a sandboxed frame's "null" is
// nobody's).
bool own_origin_or_none(const SharedState& s, const RecordedRequest& req) {
    const auto origin = req.header("origin");
    return !origin || names_own_port(s, *origin, "http://");
}

// The gate's answer to a request it refuses; none when the request passes. The host comes first,
// on every route.
std::optional<ScriptedResponse> gate_refusal(const SharedState& s, const DevService::State::PatternRoute& route,
                                             const RecordedRequest& req) {
    if (!own_host(s, req)) return error_answer(403, "not_this_service");
    switch (route.gate) {
        case Gate::Public: return std::nullopt;
        case Gate::OwnPage:
            if (!own_origin_or_none(s, req)) return error_answer(403, "not_this_service");
            return std::nullopt;
        case Gate::OwnerToken:
            if (!own_caller(s, req)) return error_answer(403, "not_this_service");
            return std::nullopt;
        case Gate::Session: {
            // A developer identity (the test server of a test build asks with one instead of a
            // session) is the person only with the service's own token as its dev session, on the
            // service's own host: a header anybody can send makes nobody Ann.
            if (const auto dev = req.header("x-mirt-dev-user"); dev && !dev->empty()) {
                if (!dev_identity(s, req)) return error_answer(401, "unauthorized");
                return std::nullopt;
            }
            if (auto no = refused(s, req)) return route.refusal ? route.refusal(req) : *no;
            return std::nullopt;
        }
        case Gate::PreSigned:
            if (route.signed_by && route.signed_by(req)) return std::nullopt;
            return route.refusal ? route.refusal(req) : error_answer(404, "not_found");
    }
    return error_answer(403, "not_this_service");
}

}  // namespace

void RouteTable::serve(Gate gate, const std::string& method, const std::string& path, Handler handler, Check signed_by,
                       Handler refusal, SignedIn signed_in) const {
    state->table.push_back({method, path, gate});
    DevService::State::PatternRoute route{
        {}, gate, std::move(handler), std::move(signed_by), std::move(refusal), signed_in == SignedIn::Body};
    (*exact)[{method, path}] = {{}, gate, {}, route.signed_by, route.refusal, route.signed_in_body};
    api.on(method, path, [s = state, route = std::move(route)](const RecordedRequest& req) {
        if (auto no = gate_refusal(s, route, req)) return *no;
        return route.handler(req);
    });
}

void RouteTable::serve_pattern(Gate gate, std::vector<std::pair<std::string, std::string>> walked, Check matches,
                               Handler handler, Check signed_by, Handler refusal, std::size_t body_limit) const {
    for (auto& [method, path] : walked) state->table.push_back({method, path, gate});
    state->patterns.push_back(
        {std::move(matches), gate, std::move(handler), std::move(signed_by), std::move(refusal), false, body_limit});
}

std::optional<ScriptedResponse> head_refusal(const SharedState& s, const ExactRoutes& exact,
                                             const RecordedRequest& head) {
    const DevService::State::PatternRoute* route = nullptr;
    if (const auto it = exact.find({head.method, head.path}); it != exact.end()) {
        route = &it->second;
    } else {
        for (const auto& pattern : s->patterns)
            if (pattern.matches(head)) {
                route = &pattern;
                break;
            }
    }
    if (!route) {
        if (!own_host(s, head)) return error_answer(403, "not_this_service");
        return head.body_size > kBodyLimit ? std::optional(error_answer(413, "payload_too_large")) : std::nullopt;
    }
    if (route->signed_in_body) {
        if (!own_host(s, head)) return error_answer(403, "not_this_service");
    } else if (auto no = gate_refusal(s, *route, head)) {
        return no;
    }
    if (head.body_size > route->body_limit) return error_answer(413, "payload_too_large");
    return std::nullopt;
}

ScriptedResponse pattern_answer(const SharedState& s, const RecordedRequest& req) {
    for (const auto& route : s->patterns) {
        if (!route.matches(req)) continue;
        if (auto no = gate_refusal(s, route, req)) return *no;
        return route.handler(req);
    }
    if (!own_host(s, req)) return error_answer(403, "not_this_service");
    return error_answer(404, "not_found");
}

}  // namespace velto::dev_service
