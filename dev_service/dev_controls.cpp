// The development service's page and intake, and its controls: how scripts/run finds it, its
// requests, a session for its own callers, the words said, and the account, consent, preferences,
// recent notes and calendar as a tester sets them (POST /dev/...), for its own callers alone.
#include <utility>

#include "dev_service/json_body.h"
#include "dev_service/service_state.h"

namespace velto::dev_service {
namespace {

// The words of a POST /dev/said body: {"text", "loudness": [numbers] (optional)}.
std::optional<SaidWords> said_words(const Json& body) {
    if (!body.is_object() || !body.value("text", Json()).is_string()) return std::nullopt;
    SaidWords said{body["text"].get<std::string>(), {}, said_now()};
    if (body.contains("loudness")) {
        if (!body["loudness"].is_array()) return std::nullopt;
        for (const auto& v : body["loudness"]) {
            if (!v.is_number() || v.get<double>() < 0) return std::nullopt;
            said.loudness.push_back(v.get<float>());
        }
    }
    return said;
}

}  // namespace

// The owner's token of the routes below is their gate's to check (route_table.cpp), before they run.
void add_dev_controls(const RouteTable& table) {
    using State = DevService::State;
    const SharedState& s = table.state;
    LoopbackService& l = table.api;
    table.serve(Gate::OwnPage, "GET", "/",
                [s, &l](const RecordedRequest& req) { return home_page(s, l, own_caller(s, req)); });
    table.serve(Gate::OwnerToken, "GET", "/intake", [s](const RecordedRequest&) { return intake_page(s); });
    // How scripts/run finds a running development service: a fixed answer, never a client's bytes.
    table.serve(Gate::Public, "GET", "/dev/service", [s](const RecordedRequest&) {
        return json_answer(200, {{"service", "velto development service"}, {"api", s->base}, {"web", s->web_base}});
    });
    // The requests hold sign-in codes and states: only for the service's own callers.
    table.serve(Gate::OwnerToken, "GET", "/dev/requests", [&l](const RecordedRequest&) {
        Json list = Json::array();
        for (const auto& r : l.requests())
            list.push_back({{"method", r.method}, {"path", r.path}, {"target", r.target}, {"body", shown_body(r)}});
        return json_answer(200, list);
    });
    // A session of the person for the service's own callers (a developer's curl, a page test), as a
    // sign-in would hand one to velto.
    table.serve(Gate::OwnerToken, "POST", "/dev/sessions", [s](const RecordedRequest&) {
        std::lock_guard lk(s->mu);
        s->note("a session was handed to the service's own caller");
        return json_answer(200, {{"sessionToken", s->issue_session()}});
    });
    table.serve(Gate::OwnerToken, "POST", "/dev/said", [s](const RecordedRequest& req) {
        const Json body = parse_within_limits(req.body);
        auto said = said_words(body);
        if (!said)
            return error_answer(400, "expected {\"text\": the words said, \"loudness\": [their envelope] (optional)}");
        std::lock_guard lk(s->mu);
        s->note("the dev shell said: \"" + said->text + "\"");
        s->words.add(std::move(*said));
        return json_answer(200, {{"ok", true}, {"transcribes", s->options.speech_model ? "model" : "words said"}});
    });
    table.serve(Gate::OwnerToken, "POST", "/dev/account", [s](const RecordedRequest& req) {
        const Json body = parse_within_limits(req.body);
        // {"keyHandover": bool} alone switches the key hand-over relay.
        if (body.is_object() && body.size() == 1 && body.contains("keyHandover") && body["keyHandover"].is_boolean()) {
            s->relay.set_enabled(body["keyHandover"].get<bool>());
            return json_answer(200, {{"ok", true}});
        }
        if (body.is_object() && body.size() == 1 && body.contains("capabilities"))
            return s->recorders->set_capabilities(json_text(body["capabilities"]))
                       ? json_answer(200, {{"ok", true}})
                       : error_answer(400, "expected {\"capabilities\": [texts]}");
        if (!body.is_object() || !body.value("deletionRequested", Json()).is_boolean())
            return error_answer(400, "expected {\"deletionRequested\": true or false}");
        const Json factor = body.value("secondFactor", Json());
        if (!factor.is_null() && !(factor == "email" || factor == "totp"))
            return error_answer(400, "expected \"secondFactor\": \"email\", \"totp\" or null");
        std::lock_guard lk(s->mu);
        s->deletion_requested = body["deletionRequested"].get<bool>();
        s->second_factor = factor.is_null() ? "" : factor.get<std::string>();
        s->second_factor_passed = false;
        return json_answer(200, {{"ok", true}});
    });

    // The consent as the service keeps it: {"state": ..., "lastWithdrawalAt": ...}, or
    // {"unreachable": true} to answer its reads with 503.
    table.serve(Gate::OwnerToken, "POST", "/dev/consent", [s](const RecordedRequest& req) {
        // Kept as the world's "consent" member: parsed with the limit the world reads back with.
        const Json body = parse_to_keep(req.body);
        if (!body.is_object() ||
            !(body.value("state", Json()).is_string() || body.value("unreachable", Json()) == true))
            return error_answer(400, "expected {\"state\": text} or {\"unreachable\": true}");
        std::lock_guard lk(s->mu);
        if (body.contains("state"))
            s->consent = body;
        else
            s->consent.reset();
        return json_answer(200, {{"ok", true}});
    });

    // The account's preferences as the web app would leave them (a tester's change on the web).
    table.serve(Gate::OwnerToken, "POST", "/dev/preferences", [s](const RecordedRequest& req) {
        const Json body = parse_to_keep(req.body);
        if (!body.is_object()) return error_answer(400, "expected the preferences object");
        std::lock_guard lk(s->mu);
        s->preferences.update(body);
        return json_answer(200, s->preferences);
    });

    // The person's recent notes from now on ({"items": [...]}, as the list answers them).
    table.serve(Gate::OwnerToken, "POST", "/dev/recent-notes", [s](const RecordedRequest& req) {
        const Json body = parse_to_keep(req.body);
        if (!body.is_object() || !body.contains("items") || !body["items"].is_array())
            return error_answer(400, "expected {\"items\": [...]}");
        s->recordings->set_canned(json_text(body["items"]));
        return json_answer(200, {{"ok", true}});
    });

    // The calendar from now on: {"calendar": {"connected", "events"}, "nudges": {"enabled", "nudges"},
    // "uiState": {"items"}}, each optional and answered as given.
    table.serve(Gate::OwnerToken, "POST", "/dev/calendar", [s](const RecordedRequest& req) {
        const Json body = parse_to_keep(req.body);
        if (!body.is_object())
            return error_answer(400, "expected {\"calendar\", \"nudges\", \"uiState\"} (each optional)");
        std::lock_guard lk(s->mu);
        for (const auto& [name, member] : {std::pair{"calendar", &State::calendar}, std::pair{"nudges", &State::nudges},
                                           std::pair{"uiState", &State::ui_state}})
            if (body.contains(name)) (*s).*member = body[name];
        return json_answer(200, {{"ok", true}});
    });
}

}  // namespace velto::dev_service
