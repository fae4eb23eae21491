// The development service's sign-in road: the mode, the browser's sign-in page and its click (which
// hands the deep link to velto as the system would, peer_process.h), the code exchange, the person, a deletion
// request with its second factor, the sign-out and this PC's sessions.
#include <cctype>
#include <cstdlib>

#include <fmt/format.h>

#include "dev_service/json_body.h"
#include "dev_service/peer_process.h"
#include "dev_service/service_state.h"
#include "platform/dev_shell/index_page.h"

namespace velto::dev_service {
namespace {

using platform::dev_shell::html_escape;

// The account's deletion request and the e-mail code challenge the service hands out.
constexpr const char* kDeletionRequestId = "3d6f4e1c-2b7a-4c8e-9f10-5a6b7c8d9e0f";
constexpr const char* kEmailChallengeId = "5e8a2c4d-6f1b-4a3c-8d2e-7b9c0a1f2e3d";
// The one code of each second factor that passes.
constexpr const char* kPassingCode = "123456";

// Keeps the URL's unreserved characters and writes every other byte as % and two hexadecimal
// digits: "a b" becomes "a%20b". The loop variable must be unsigned: isalnum is undefined for a
// negative char, and a byte of 0x80 or more has to format as two digits.
std::string percent_encode(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~')
            out += static_cast<char>(c);
        else
            out += fmt::format("%{:02X}", c);
    }
    return out;
}

// The address velto's own sign-in hands back to (core/auth/start.cpp makes it).
constexpr std::string_view kVeltoSignInCallback = "com.velto.dictation://signin/sso-callback/";

ScriptedResponse sign_in_page(const SharedState& s, const RecordedRequest& req) {
    // Attempts are numbered from 1, so 0 stands for no attempt: a missing or non-numeric parameter
    // leaves 0, finds nothing in the map and gets the 404 page.
    int number = 0;
    if (auto it = req.query.find("attempt"); it != req.query.end()) number = std::atoi(it->second.c_str());
    std::lock_guard lk(s->mu);
    const auto attempt = s->attempts.find(number);
    if (attempt == s->attempts.end())
        return page_answer(404, page("velto development service",
                                     "<p>No sign-in is waiting here. Start one in velto (Sign in on its home "
                                     "window), then follow the address it opens.</p>\n"));
    // Showing the page changes nothing. The attempt's number travels in the hidden field, and the
    // click that posts it back is what makes the code. A reload after the click shows the button
    // again, but pressing it then gets a 409.
    return page_answer(
        200, page("Sign in to velto",
                  fmt::format("<p>The development service signs in its one person, {}. Nothing "
                              "leaves this machine.</p>\n"
                              "<form method=\"post\" action=\"/sign-in\"><input type=\"hidden\" name=\"attempt\" "
                              "value=\"{}\"><button id=\"sign-in\" type=\"submit\">Sign in as {}</button></form>\n",
                              html_escape(kPersonName), number, html_escape(kPersonName))));
}

// Works in two steps: under the lock it marks the attempt as clicked and builds the deep link;
// after the lock is released it hands that link to velto and says on the page how that went. The
// page shows the link in each case, so the sign-in can still be finished by hand when the
// hand-over failed or was not tried.
ScriptedResponse sign_in_clicked(const SharedState& s, const RecordedRequest& req) {
    if (!own_page_request(s, req)) return error_answer(403, "not_this_service");
    // The form's one field, attempt=<n>.
    int number = 0;
    // Eight is the length of "attempt=". Any other body leaves 0, which no attempt has, and so
    // ends in the 409 below.
    if (req.body.starts_with("attempt=")) number = std::atoi(req.body.c_str() + 8);
    std::string link;
    std::shared_future<std::optional<std::vector<std::string>>> starter;
    {
        std::lock_guard lk(s->mu);
        auto attempt = s->attempts.find(number);
        // A code already present means the button was pressed before. Testing and setting it under
        // one lock gives each attempt at most one code, even when two clicks arrive together.
        if (attempt == s->attempts.end() || attempt->second.code)
            return page_answer(409,
                               page("velto development service",
                                    "<p>This sign-in is over or was never started. Start a new one in velto.</p>\n"));
        attempt->second.code = "dev-code-" + random_hex(12);
        link = fmt::format("{}?code={}&state={}", attempt->second.redirect, percent_encode(*attempt->second.code),
                           percent_encode(attempt->second.state));
        // The future is copied out so that it can be waited on without the lock. begin_sign_in may
        // need the same lock for its note before it fulfils the promise, so waiting with the lock
        // held could block both requests for good.
        starter = attempt->second.starter;
        s->note(fmt::format("sign-in {}: {} clicked Sign in", number, kPersonName));
    }
    std::string handed;
    // Only a link back to velto's own sign-in starts velto: the address a begin named is anybody's
    // choice, and it would become the first argument of a program the service starts.
    if (s->options.velto && !link.starts_with(kVeltoSignInCallback)) {
        handed = fmt::format(
            "<p>This sign-in was begun for an address that is not velto's own sign-in (<code>{}</code>), so the "
            "service does not start velto with it.</p>\n",
            html_escape(std::string_view(link).substr(0, link.find('?'))));
    } else if (s->options.velto) {
        // Waits here until begin_sign_in has looked up who asked. The valid() test covers an
        // attempt with no future attached, on which get() must not be called.
        const auto failed = hand_to_velto(*s->options.velto, link, starter.valid() ? starter.get() : std::nullopt);
        handed = failed ? fmt::format("<p>The link could not be handed to velto: {}.</p>\n", html_escape(*failed))
                        : std::string(
                              "<p id=\"handed\">velto has the link (the service started velto with it, as "
                              "the system does for a link of its scheme): the sign-in finishes there. You "
                              "can close this page.</p>\n");
    } else {
        handed =
            "<p>This service does not know where velto is, so it cannot hand the link over: start velto with "
            "the link as its argument, as the system would.</p>\n";
    }
    // The link is escaped for the attribute as well as for the text: it contains & between its
    // parameters, and its first part is whatever address the begin named.
    return page_answer(
        200, page("Signed in", fmt::format("<p>{} is signed in.</p>\n{}<p>The deep link back to velto: "
                                           "<a id=\"deep-link\" href=\"{}\">{}</a></p>\n",
                                           html_escape(kPersonName), handed, html_escape(link), html_escape(link))));
}

// Registers the attempt and prepares the answer under the lock, then looks up the asking velto
// without it. The attempt can be clicked as soon as the lock is released, before the lookup is
// done, which is why it carries a future and not the environment itself.
ScriptedResponse begin_sign_in(const SharedState& s, const RecordedRequest& req) {
    const Json body = parse_within_limits(req.body);
    if (!body.is_object() || !body.contains("redirectUri") || !body["redirectUri"].is_string())
        return error_answer(400, "invalid_request");
    std::promise<std::optional<std::vector<std::string>>> starter;
    Json answer;
    int number = 0;
    {
        std::lock_guard lk(s->mu);
        number = s->next_attempt++;
        // The fields go in by position: redirect, state, request state, no code yet, not
        // exchanged, and the future that is fulfilled at the end of this function.
        Attempt attempt{body["redirectUri"].get<std::string>(),
                        "st-" + random_hex(8),
                        "rs-" + random_hex(8),
                        {},
                        false,
                        starter.get_future().share()};
        // Built before the attempt is moved into the map, because its state and request state are
        // read here and would be gone after the move.
        answer = {{"authorizationUrl", fmt::format("{}/sign-in?attempt={}", s->base, number)},
                  {"state", attempt.state},
                  {"requestState", attempt.request_state}};
        s->attempts[number] = std::move(attempt);
        s->note(fmt::format("sign-in {}: velto started a browser sign-in", number));
    }
    // Outside the lock (it reads the whole process table), while velto's connection is still open;
    // only a service that hands the link back to velto needs to know which velto asked.
    std::optional<std::vector<std::string>> asker;
    if (s->options.velto) {
        asker = loopback_peer_environment({req.remote_address, req.remote_port, req.local_address, req.local_port},
                                          s->options.velto->filename().string());
        if (!asker) {
            const auto said = fmt::format(
                "sign-in {}: no velto holds the connection that began it (from {}:{}); its link goes to a velto "
                "started with the service's own environment",
                number, req.remote_address, req.remote_port);
            std::fprintf(stderr, "velto_dev_service: %s\n", said.c_str());
            std::lock_guard lk(s->mu);
            s->note(said);
        }
    }
    // Every way out after the attempt was stored must pass here, since a click may be blocked on
    // this value. Without a velto to start, or when none was found, it is set to none. It comes
    // before the answer, so a client that waits for the sign-in address finds the value ready.
    starter.set_value(std::move(asker));
    return json_answer(200, answer);
}

// Turns a clicked attempt's code into a session. The client must send back three values from two
// places: the code and state from the deep link, and the requestState from the answer to its
// begin.
ScriptedResponse exchange_code(const SharedState& s, const RecordedRequest& req) {
    const Json body = parse_within_limits(req.body);
    if (!body.is_object() || !body.value("code", Json()).is_string()) return error_answer(400, "invalid_request");
    const std::string code = body["code"].get<std::string>();
    std::lock_guard lk(s->mu);
    for (auto& [number, attempt] : s->attempts) {
        // An attempt nobody clicked has no code, and an empty optional never equals a string, so
        // it cannot match here whatever the body says.
        if (attempt.code != code || attempt.exchanged) continue;
        // A mismatch returns before the attempt is marked, so the code stays usable for a later
        // exchange that has both values right.
        if (body.value("state", std::string()) != attempt.state ||
            body.value("requestState", std::string()) != attempt.request_state)
            return error_answer(400, "invalid_state");
        // Search, mark and session all happen under one lock. Of two exchanges racing with the
        // same code, the second finds the attempt marked, skips it and gets invalid_code.
        attempt.exchanged = true;
        s->note(fmt::format("sign-in {}: velto exchanged the code for a session", number));
        return json_answer(200, {{"sessionToken", s->issue_session()}});
    }
    return error_answer(400, "invalid_code");
}

// Whether the exchange names a code the person's click handed out that nobody exchanged yet.
bool code_waiting(const SharedState& s, const RecordedRequest& req) {
    const Json body = parse_within_limits(req.body);
    if (!body.is_object() || !body.value("code", Json()).is_string()) return false;
    const std::string code = body["code"].get<std::string>();
    // This only looks and claims nothing. Two requests can both pass it with one code;
    // exchange_code checks again under its own lock and decides which gets the session.
    std::lock_guard lk(s->mu);
    for (const auto& [number, attempt] : s->attempts)
        if (attempt.code == code && !attempt.exchanged) return true;
    return false;
}

Json person() { return {{"id", kPersonId}, {"email", kPersonEmail}, {"name", kPersonName}}; }

}  // namespace

void add_sign_in_routes(const RouteTable& table) {
    // The handlers below capture s by value, which copies the shared pointer behind this
    // reference. They therefore keep the state alive themselves and do not depend on the table
    // outliving this call.
    const SharedState& s = table.state;
    table.serve(Gate::Public, "GET", "/v1/auth/mode", [s](const RecordedRequest&) {
        return json_answer(
            200, {{"authProvider", "oidc"},
                  {"oidc", {{"issuer", s->base}, {"signIn", "single"}, {"defaultConnectionId", kConnection}}}});
    });
    table.serve(Gate::Public, "POST", fmt::format("/v1/auth/oidc/{}/begin", kConnection),
                [s](const RecordedRequest& req) { return begin_sign_in(s, req); });
    table.serve(Gate::OwnPage, "GET", "/sign-in", [s](const RecordedRequest& req) { return sign_in_page(s, req); });
    table.serve(Gate::OwnPage, "POST", "/sign-in", [s](const RecordedRequest& req) { return sign_in_clicked(s, req); });
    // The exchange is signed by its code: one the person's click handed out and nobody exchanged yet.
    table.serve(
        Gate::PreSigned, "POST", fmt::format("/v1/auth/oidc/{}/callback", kConnection),
        [s](const RecordedRequest& req) { return exchange_code(s, req); },
        [s](const RecordedRequest& req) { return code_waiting(s, req); },
        [](const RecordedRequest& req) {
            // The body is parsed again to give the same two errors as exchange_code: {"code":"x"}
            // gets invalid_code, while {} or a body that is no object gets invalid_request.
            const Json body = parse_within_limits(req.body);
            return error_answer(
                400, body.is_object() && body.value("code", Json()).is_string() ? "invalid_code" : "invalid_request");
        },
        SignedIn::Body);
    table.serve(Gate::Session, "GET", "/v1/me", [s](const RecordedRequest& req) {
        if (auto no = refused(s, req)) return *no;
        std::lock_guard lk(s->mu);
        // The session itself is still live here; the error code tells a pending deletion apart
        // from a token the service does not know.
        if (s->deletion_requested) return error_answer(401, "account_deletion_in_progress");
        // The recorder service gives its capabilities as JSON text. Parsing it nests them as an
        // object; put in directly, they would reach the client as one quoted string.
        return json_answer(200, {{"user", person()}, {"capabilities", Json::parse(s->recorders->capabilities_json())}});
    });
    table.serve(Gate::Session, "GET", "/v1/deletion-requests/me", [s](const RecordedRequest&) {
        std::lock_guard lk(s->mu);
        // The request is described whether or not a deletion is pending. Only cancellable tells
        // the two apart.
        return json_answer(200, {{"cancellable", s->deletion_requested},
                                 {"request",
                                  {{"id", kDeletionRequestId},
                                   {"targetId", kPersonId},
                                   {"targetType", "user"},
                                   {"accountEmail", kPersonEmail}}}});
    });
    // What blocks the person while the account waits for its deletion (velto asks when /v1/me
    // refuses with account_deletion_in_progress, before it counts the account as gone).
    table.serve(Gate::Session, "GET", "/v1/deletion-requests/blocking-state", [s](const RecordedRequest& req) {
        if (auto no = refused(s, req)) return *no;
        std::lock_guard lk(s->mu);
        // No pending deletion is a normal answer here, a 200 with null, and not an error.
        if (!s->deletion_requested) return json_answer(200, {{"deletionState", nullptr}});
        return json_answer(200, {{"deletionState",
                                  {{"id", kDeletionRequestId},
                                   {"targetId", kPersonId},
                                   {"targetType", "user"},
                                   {"status", "account_deletion_in_progress"}}}});
    });
    // Calling the deletion off: a second factor first when one is set.
    table.serve(Gate::Session, "POST", fmt::format("/v1/deletion-requests/{}/cancel", kDeletionRequestId),
                [s](const RecordedRequest& req) {
                    if (auto no = refused(s, req)) return *no;
                    std::lock_guard lk(s->mu);
                    // The order decides the error: without a pending deletion it is 409, whatever
                    // the second factor. With "totp" set and not passed it is 403
                    // two_factor_required; after the right code was posted to the totp route, the
                    // same call succeeds. An empty second factor skips both checks.
                    if (!s->deletion_requested) return error_answer(409, "deletion_request_not_cancellable");
                    if (s->second_factor == "email" && !s->second_factor_passed)
                        return error_answer(403, "email_code_challenge_required");
                    if (s->second_factor == "totp" && !s->second_factor_passed)
                        return error_answer(403, "two_factor_required");
                    s->deletion_requested = false;
                    // A passed factor is used up by the cancellation, so a later deletion asks for
                    // it again.
                    s->second_factor_passed = false;
                    s->note("the account's deletion was called off");
                    return json_answer(200, {{"cancelled", true}});
                });
    // Nothing is stored for a challenge: the id is fixed, and the verify route below is registered
    // under that same id.
    table.serve(Gate::Session, "POST", "/v1/me/security/email-code/challenge", [s](const RecordedRequest& req) {
        if (auto no = refused(s, req)) return *no;
        return json_answer(200, {{"challengeId", kEmailChallengeId},
                                 {"delivery", {{"destination", "a***@velto.test"}}},
                                 {"resendAfterSeconds", 30}});
    });
    // Shared by both second-factor routes, which differ only in the error a wrong code gets. It
    // records the pass in the state, where the cancel route reads it.
    const auto passes = [s](const RecordedRequest& req, std::string_view key, std::string_view wrong) {
        if (auto no = refused(s, req)) return *no;
        const Json body = parse_within_limits(req.body);
        // The comparison is between JSON values, so the code must be sent as a string: "123456"
        // passes, the number 123456 does not. A missing field reads as null and is refused in the
        // same way.
        if (!body.is_object() || body.value(std::string(key), Json()) != kPassingCode) return error_answer(400, wrong);
        std::lock_guard lk(s->mu);
        s->second_factor_passed = true;
        return json_answer(200, {{"ok", true}});
    };
    table.serve(Gate::Session, "POST", fmt::format("/v1/me/security/email-code/challenge/{}/verify", kEmailChallengeId),
                [passes](const RecordedRequest& req) { return passes(req, "code", "email_code_invalid"); });
    table.serve(Gate::Session, "POST", "/v1/me/security/totp/challenge",
                [passes](const RecordedRequest& req) { return passes(req, "code", "totp_invalid"); });
    table.serve(Gate::Public, "POST", "/v1/me/sessions/current/sign-out", [s](const RecordedRequest& req) {
        const auto token = bearer_of(req);
        std::lock_guard lk(s->mu);
        // Signing out can be repeated: no token, an unknown one or one already signed out gets the
        // same 204. The note is written only when a session was really removed, because a note
        // also wakes the world file's keeper.
        if (token && s->sessions.erase(*token)) s->note("velto signed out");
        return ScriptedResponse{204, "", ""};
    });
    table.serve(Gate::Session, "GET", "/v1/me/sessions", [s](const RecordedRequest& req) {
        if (auto no = refused(s, req)) return *no;
        return json_answer(200, Json::array());
    });
}

}  // namespace velto::dev_service
