#include "dev_service/dev_service.h"

#include <spawn.h>
#include <sys/wait.h>

#include <deque>
#include <mutex>
#include <set>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/base/encoding.h"
#include "dev_service/transcriber.h"
#include "platform/cookie_header.h"
#include "platform/dev_shell/index_page.h"
#include "platform/random.h"

extern char** environ;

namespace velto::dev_service {
namespace {

using Json = nlohmann::json;
using platform::dev_shell::html_escape;

constexpr std::size_t kWordsKept = 8;
constexpr std::size_t kIntakeKept = 200;
constexpr std::size_t kRequestsKept = 500;
constexpr std::size_t kBodyShown = 4096;
constexpr const char* kTokenPrefix = "dev-session-";
// The account's deletion request and the e-mail code challenge the service hands out.
constexpr const char* kDeletionRequestId = "3d6f4e1c-2b7a-4c8e-9f10-5a6b7c8d9e0f";
constexpr const char* kEmailChallengeId = "5e8a2c4d-6f1b-4a3c-8d2e-7b9c0a1f2e3d";
// The one code of each second factor that passes.
constexpr const char* kPassingCode = "123456";

std::string random_hex(std::size_t bytes) {
    std::vector<std::byte> buf(bytes);
    if (!platform::system_random().fill(buf)) throw std::runtime_error("no random bytes for the development service");
    std::string out;
    for (auto b : buf) out += fmt::format("{:02x}", static_cast<unsigned>(b));
    return out;
}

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

ScriptedResponse json_answer(int status, const Json& body) { return ScriptedResponse::json(status, body.dump()); }
ScriptedResponse error_answer(int status, std::string_view code) { return json_answer(status, {{"error", code}}); }
ScriptedResponse page_answer(int status, std::string html) {
    ScriptedResponse r{status, std::move(html), "text/html; charset=utf-8"};
    r.headers.push_back({"Content-Security-Policy",
                         "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'; frame-ancestors 'none'"});
    return r;
}

ScriptedResponse web_app_answer(int status, std::string html) {
    ScriptedResponse r{status, std::move(html), "text/html; charset=utf-8"};
    r.headers.push_back({"Content-Security-Policy",
                         "default-src 'none'; style-src 'unsafe-inline'; connect-src 'self' "
                         "blob:; form-action 'self'; frame-ancestors 'none'"});
    return r;
}

std::string page(std::string_view title, std::string_view body) {
    return fmt::format(
        "<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>{0}</title>\n"
        "<style>body{{font:15px system-ui,sans-serif;margin:2em;max-width:60em}}td,th{{padding:.2em .8em;"
        "text-align:left;vertical-align:top}}code,pre{{background:#eee;padding:0 .2em;white-space:pre-wrap;"
        "word-break:break-all}}button{{font-size:1.1em;padding:.4em 1.2em}}</style>\n"
        "</head><body>\n<h1>{0}</h1>\n{1}</body></html>\n",
        html_escape(title), body);
}

// The bearer token of the request, when it is one this service gave.
std::optional<std::string> session_of(const RecordedRequest& req) {
    const std::string value = req.header("authorization").value_or("");
    if (!value.starts_with("Bearer ")) return std::nullopt;
    std::string token = value.substr(7);
    if (!token.starts_with(kTokenPrefix)) return std::nullopt;
    return token;
}

struct Attempt {
    std::string redirect;
    std::string state;
    std::string request_state;
    std::optional<std::string> code;  // once the person clicked
    bool exchanged = false;
};

struct Recording {
    std::string id;
    std::size_t bytes = 0;
    bool completed = false;
};

}  // namespace

struct DevService::State {
    DevServiceOptions options;
    std::unique_ptr<Transcriber> transcriber;
    std::mutex speech_mu;  // one transcription at a time; the first one loads the model

    std::mutex mu;
    std::string base;
    std::deque<std::string> words;
    std::map<int, Attempt> attempts;
    int next_attempt = 1;
    std::set<std::string> signed_out;
    bool deletion_requested = false;
    // The second factor calling off the deletion asks for first: "", "email" or "totp"; passed once
    // the right code came.
    std::string second_factor;
    bool second_factor_passed = false;
    // The person's processing consent as the service answers it; none while it cannot be read.
    std::optional<Json> consent = Json{{"state", "active"}, {"canWithdraw", true}};
    Json preferences = Json::object();
    Json profile = Json::object();
    std::map<std::string, Recording> recordings;
    int next_recording = 1;
    // The person's recent notes as GET /v1/recordings lists them (newest first).
    Json recent_notes = Json::array({
        {{"id", "3f2b8c1e-5d4a-4e7b-9c6d-1a2b3c4d5e6f"}, {"title", "Weekly planning"}},
        {{"id", "8a7b6c5d-4e3f-4a1b-8c9d-0e1f2a3b4c5d"}, {"title", "Call with Lee & Sam"}},
        {{"id", "c1d2e3f4-a5b6-4c7d-8e9f-0a1b2c3d4e5f"}, {"title", nullptr}},
    });
    // The person's calendar, meeting reminders and interface state as the service answers them.
    Json calendar = Json{{"connected", true}, {"events", Json::array()}};
    Json nudges = Json{{"enabled", true}, {"nudges", Json::array()}};
    Json ui_state = Json{{"items", Json::array()}};
    std::deque<Json> usage;
    std::deque<Json> crashes;
    std::deque<std::string> notes;  // what the service did, newest last, for its page
    // The web application: hand-over codes not used yet (code -> binding hash, address after), and
    // the web sessions they opened.
    std::map<std::string, std::pair<std::string, std::string>> app_codes;
    std::set<std::string> web_sessions;

    void note(std::string text) {
        notes.push_back(std::move(text));
        while (notes.size() > kIntakeKept) notes.pop_front();
    }
    std::string transcription_mode() const {
        return options.speech_model ? fmt::format(
                                          "transcribes every take with velto's own speech engine and the model "
                                          "<code>{}</code>",
                                          html_escape(options.speech_model->string()))
                                    : std::string(
                                          "has no speech model (set VELTO_DEV_SPEECH_MODEL to a whisper.cpp "
                                          "model file to have one): a take is answered with the words last "
                                          "handed to it by the dev shell's <code>say</code> route, and with "
                                          "no text when none are waiting");
    }
};

namespace {

using StatePtr = std::shared_ptr<DevService::State>;

// A browser request for one of the service's own pages or forms: named by its own host, and sent
// from its own pages when the browser names an origin. Anything else is another site's.
bool own_request(const StatePtr& s, const RecordedRequest& req) {
    const std::string host = req.header("host").value_or("");
    const std::string port = s->base.substr(s->base.rfind(':') + 1);
    if (host != "127.0.0.1:" + port && host != "localhost:" + port) return false;
    const auto origin = req.header("origin");
    return !origin || *origin == s->base || *origin == "http://localhost:" + port || *origin == "null";
}

// Starts velto with the link as its only argument, as the system does for a link of its scheme: the
// running velto gets it through its second start. The start is waited for on a thread of its own.
std::optional<std::string> hand_to_velto(const std::filesystem::path& velto, const std::string& link) {
    std::string program = velto.string();
    std::vector<char*> argv{program.data(), const_cast<char*>(link.c_str()), nullptr};
    pid_t pid = 0;
    if (const int err = posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ); err != 0)
        return fmt::format("{} could not be started: {}", program, std::strerror(err));
    std::thread([pid] {
        int status = 0;
        (void)waitpid(pid, &status, 0);
    }).detach();
    return std::nullopt;
}

ScriptedResponse sign_in_page(const StatePtr& s, const RecordedRequest& req) {
    int number = 0;
    if (auto it = req.query.find("attempt"); it != req.query.end()) number = std::atoi(it->second.c_str());
    std::lock_guard lk(s->mu);
    const auto attempt = s->attempts.find(number);
    if (attempt == s->attempts.end())
        return page_answer(404, page("velto development service",
                                     "<p>No sign-in is waiting here. Start one in velto (Sign in on its home "
                                     "window), then follow the address it opens.</p>\n"));
    return page_answer(
        200, page("Sign in to velto",
                  fmt::format("<p>The development service signs in its one person, {} (<code>{}</code>). Nothing "
                              "leaves this machine.</p>\n"
                              "<form method=\"post\" action=\"/sign-in\"><input type=\"hidden\" name=\"attempt\" "
                              "value=\"{}\"><button id=\"sign-in\" type=\"submit\">Sign in as {}</button></form>\n",
                              html_escape(kPersonName), html_escape(kPersonEmail), number, html_escape(kPersonName))));
}

ScriptedResponse sign_in_clicked(const StatePtr& s, const RecordedRequest& req) {
    if (!own_request(s, req)) return error_answer(403, "not_this_service");
    // The form's one field, attempt=<n>.
    int number = 0;
    if (req.body.starts_with("attempt=")) number = std::atoi(req.body.c_str() + 8);
    std::string link;
    {
        std::lock_guard lk(s->mu);
        auto attempt = s->attempts.find(number);
        if (attempt == s->attempts.end() || attempt->second.code)
            return page_answer(409,
                               page("velto development service",
                                    "<p>This sign-in is over or was never started. Start a new one in velto.</p>\n"));
        attempt->second.code = "dev-code-" + random_hex(12);
        link = fmt::format("{}?code={}&state={}", attempt->second.redirect, percent_encode(*attempt->second.code),
                           percent_encode(attempt->second.state));
        s->note(fmt::format("sign-in {}: {} clicked Sign in", number, kPersonName));
    }
    std::string handed;
    if (s->options.velto) {
        const auto failed = hand_to_velto(*s->options.velto, link);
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
    return page_answer(
        200, page("Signed in", fmt::format("<p>{} is signed in.</p>\n{}<p>The deep link back to velto: "
                                           "<a id=\"deep-link\" href=\"{}\">{}</a></p>\n",
                                           html_escape(kPersonName), handed, html_escape(link), html_escape(link))));
}

ScriptedResponse begin_sign_in(const StatePtr& s, const RecordedRequest& req) {
    const Json body = Json::parse(req.body, nullptr, false);
    if (!body.is_object() || !body.contains("redirectUri") || !body["redirectUri"].is_string())
        return error_answer(400, "invalid_request");
    std::lock_guard lk(s->mu);
    const int number = s->next_attempt++;
    Attempt attempt{body["redirectUri"].get<std::string>(), "st-" + random_hex(8), "rs-" + random_hex(8), {}, false};
    const Json answer = {{"authorizationUrl", fmt::format("{}/sign-in?attempt={}", s->base, number)},
                         {"state", attempt.state},
                         {"requestState", attempt.request_state}};
    s->attempts[number] = std::move(attempt);
    s->note(fmt::format("sign-in {}: velto started a browser sign-in", number));
    return json_answer(200, answer);
}

ScriptedResponse exchange_code(const StatePtr& s, const RecordedRequest& req) {
    const Json body = Json::parse(req.body, nullptr, false);
    if (!body.is_object() || !body.value("code", Json()).is_string()) return error_answer(400, "invalid_request");
    const std::string code = body["code"].get<std::string>();
    std::lock_guard lk(s->mu);
    for (auto& [number, attempt] : s->attempts) {
        if (attempt.code != code || attempt.exchanged) continue;
        if (body.value("state", std::string()) != attempt.state ||
            body.value("requestState", std::string()) != attempt.request_state)
            return error_answer(400, "invalid_state");
        attempt.exchanged = true;
        s->note(fmt::format("sign-in {}: velto exchanged the code for a session", number));
        return json_answer(200, {{"sessionToken", kTokenPrefix + random_hex(16)}});
    }
    return error_answer(400, "invalid_code");
}

Json person() { return {{"id", kPersonId}, {"email", kPersonEmail}, {"name", kPersonName}}; }

// The person behind the request: nothing (and the answer to give) when it carries no live session.
std::optional<ScriptedResponse> refused(const StatePtr& s, const RecordedRequest& req) {
    const auto token = session_of(req);
    std::lock_guard lk(s->mu);
    if (!token || s->signed_out.contains(*token)) return error_answer(401, "unauthorized");
    return std::nullopt;
}

// The form field of that name.
const FormField* field(const RecordedRequest& req, std::string_view name) {
    for (const auto& f : req.form)
        if (f.name == name) return &f;
    return nullptr;
}

ScriptedResponse transcribe(const StatePtr& s, const RecordedRequest& req) {
    if (auto no = refused(s, req)) return *no;
    const auto* file = field(req, "file");
    if (!file) return error_answer(400, "missing_file");
    const auto* language = field(req, "language");
    if (s->transcriber) {
        std::lock_guard speech(s->speech_mu);
        auto text = s->transcriber->transcribe(std::vector<std::uint8_t>(file->content.begin(), file->content.end()),
                                               language ? language->content : std::string());
        std::lock_guard lk(s->mu);
        if (!text) {
            s->note("transcription failed: " + text.error());
            return json_answer(500, {{"error", "transcription_failed"}, {"message", text.error()}});
        }
        s->note(fmt::format("transcribed a take of {} bytes: \"{}\"", file->content.size(), *text));
        return json_answer(200, {{"text", *text}});
    }
    std::lock_guard lk(s->mu);
    std::string text;
    if (!s->words.empty()) {
        text = std::move(s->words.front());
        s->words.pop_front();
    }
    s->note(text.empty()
                ? fmt::format("a take of {} bytes: no words were waiting, answered with no text", file->content.size())
                : fmt::format("a take of {} bytes: answered with the words said, \"{}\"", file->content.size(), text));
    return json_answer(200, {{"text", text}});
}

ScriptedResponse ask(const StatePtr& s, const RecordedRequest& req) {
    if (auto no = refused(s, req)) return *no;
    const Json body = Json::parse(req.body, nullptr, false);
    std::string selection;
    if (body.is_object() && body.contains("attachments") && body["attachments"].is_array() &&
        !body["attachments"].empty() && body["attachments"][0].is_object())
        selection = body["attachments"][0].value("text", std::string());
    // No language model here: the rewrite gives the selection back unchanged.
    std::lock_guard lk(s->mu);
    s->note("voice edit: answered with the selection unchanged (no language model here)");
    return json_answer(200, {{"answer", selection}});
}

// The meeting upload road: recordings, their consent and upload session, storage parts and the
// completion, each answered as the real service would, with storage under /storage/ here.
std::optional<ScriptedResponse> recordings_road(const StatePtr& s, const RecordedRequest& req) {
    const std::string& path = req.path;
    if (req.method == "PUT" && path.starts_with("/storage/")) {
        ScriptedResponse ok{200, "", ""};
        ok.headers.push_back({"ETag", "\"" + random_hex(8) + "\""});
        std::lock_guard lk(s->mu);
        s->note(fmt::format("storage: {} bytes put at {}", req.body_size, path));
        return ok;
    }
    if (!path.starts_with("/v1/recordings")) return std::nullopt;
    if (auto no = refused(s, req)) return *no;
    std::lock_guard lk(s->mu);
    if (req.method == "GET" && path == "/v1/recordings") return json_answer(200, {{"items", s->recent_notes}});
    if (req.method == "POST" && path == "/v1/recordings") {
        const std::string id = fmt::format("rec-{}", s->next_recording++);
        s->recordings[id] = Recording{id, 0, false};
        s->note("recording " + id + " created");
        return json_answer(201, {{"id", id}, {"status", "created"}});
    }
    const std::string rest = path.substr(std::string_view("/v1/recordings/").size());
    const std::string id = rest.substr(0, rest.find('/'));
    const auto recording = s->recordings.find(id);
    if (recording == s->recordings.end()) return error_answer(404, "recording_not_found");
    const std::string tail = rest.substr(id.size());
    if (req.method == "PATCH" && tail.empty()) return json_answer(200, Json::object());
    if (req.method == "POST" && tail == "/processing-consent") return json_answer(200, Json::object());
    if (req.method == "POST" && tail == "/upload-session") {
        const Json body = Json::parse(req.body, nullptr, false);
        recording->second.bytes = body.is_object() ? body.value("byteSize", std::size_t{0}) : 0;
        return json_answer(
            201, {{"sessionId", "s1"},
                  {"upload", {{"method", "PUT"}, {"url", s->base + "/storage/" + id}, {"headers", Json::object()}}},
                  {"parts", nullptr}});
    }
    if (req.method == "POST" && tail == "/upload-session/s1/complete") {
        recording->second.completed = true;
        s->note("recording " + id + " uploaded");
        return json_answer(200, Json::object());
    }
    if (req.method == "POST" && tail == "/process") {
        s->note("recording " + id + ": processing started");
        return json_answer(200, {{"recordingId", id}});
    }
    return error_answer(404, "not_found");
}

// Crash reports arrive as envelopes at /api/<project>/envelope/.
bool crash_intake_path(std::string_view path) {
    if (!path.starts_with("/api/") || !path.ends_with("/envelope/")) return false;
    const auto project = path.substr(5, path.size() - 5 - 10);
    return !project.empty() && project.find_first_not_of("0123456789") == std::string_view::npos;
}

std::string shown_body(const RecordedRequest& req) {
    if (!req.form.empty()) {
        std::string out = "multipart form:";
        for (const auto& f : req.form) out += fmt::format(" {} ({} bytes)", f.name, f.content.size());
        return out;
    }
    if (req.body.size() <= kBodyShown) return req.body;
    return req.body.substr(0, kBodyShown) + fmt::format("... ({} bytes)", req.body.size());
}

ScriptedResponse home_page(const StatePtr& s, const LoopbackService& loopback) {
    std::string body;
    std::lock_guard lk(s->mu);
    body += fmt::format(
        "<p>A loopback stand-in for velto's web service at <code>{}</code>, for development only. "
        "It signs in one person, {} (<code>{}</code>), and keeps everything in memory.</p>\n",
        html_escape(s->base), html_escape(kPersonName), html_escape(kPersonEmail));
    body += "<h2>Transcription</h2>\n<p id=\"speech-mode\">This run " + s->transcription_mode() + ".</p>\n";
    if (!s->options.speech_model) {
        body += "<p>Words waiting for the next take: ";
        body += s->words.empty() ? std::string("none") : "<code>" + html_escape(s->words.front()) + "</code>";
        body += "</p>\n";
    }
    body += "<h2>What happened</h2>\n<ul id=\"notes\">\n";
    if (s->notes.empty()) body += "<li>nothing yet</li>\n";
    for (auto it = s->notes.rbegin(); it != s->notes.rend(); ++it) body += "<li>" + html_escape(*it) + "</li>\n";
    body += "</ul>\n<p><a href=\"/intake\">Usage events and crash reports</a></p>\n";
    body += "<h2>Last requests</h2>\n<table><tr><th>request</th><th>body</th></tr>\n";
    const auto requests = loopback.requests();
    const std::size_t first = requests.size() > 30 ? requests.size() - 30 : 0;
    for (std::size_t i = requests.size(); i-- > first;)
        body += fmt::format("<tr><td><code>{} {}</code></td><td><code>{}</code></td></tr>\n",
                            html_escape(requests[i].method), html_escape(requests[i].target),
                            html_escape(shown_body(requests[i]).substr(0, 300)));
    body += "</table>\n";
    return page_answer(200, page("velto development service", body));
}

ScriptedResponse intake_page(const StatePtr& s) {
    std::string body = "<p><a href=\"/\">The development service</a></p>\n<h2>Usage events</h2>\n";
    std::lock_guard lk(s->mu);
    if (s->usage.empty()) body += "<p id=\"usage\">None arrived yet.</p>\n";
    for (auto it = s->usage.rbegin(); it != s->usage.rend(); ++it)
        body += "<pre class=\"usage\">" + html_escape(it->dump()) + "</pre>\n";
    body += "<h2>Crash reports</h2>\n";
    if (s->crashes.empty()) body += "<p id=\"crashes\">None arrived yet.</p>\n";
    for (auto it = s->crashes.rbegin(); it != s->crashes.rend(); ++it)
        body += "<pre class=\"crash\">" + html_escape(it->value("envelope", std::string())) + "</pre>\n";
    return page_answer(200, page("Usage and crash reports", body));
}

void keep(std::deque<Json>& list, Json item) {
    list.push_back(std::move(item));
    while (list.size() > kIntakeKept) list.pop_front();
}

// ---- The web application ----

// The value of the named cookie in the request's Cookie header.
std::optional<std::string> cookie_of(const RecordedRequest& req, std::string_view name) {
    return platform::cookie_value(req.header("cookie").value_or(""), name);
}

ScriptedResponse redirect(std::string location, std::optional<std::string> cookie = std::nullopt) {
    ScriptedResponse r{302, "", ""};
    r.headers.push_back({"Location", std::move(location)});
    if (cookie) r.headers.push_back({"Set-Cookie", *cookie});
    return r;
}

// POST /v1/auth/web-session/app-codes {"bindingHash", "returnTo"}: a one-time code for the web application.
ScriptedResponse mint_app_code(const StatePtr& s, const RecordedRequest& req) {
    if (auto no = refused(s, req)) return *no;
    const Json body = Json::parse(req.body, nullptr, false);
    if (!body.is_object() || body.size() != 2 || !body.value("bindingHash", Json()).is_string() ||
        !body.value("returnTo", Json()).is_string())
        return error_answer(400, "invalid_request");
    const std::string hash = body["bindingHash"];
    const std::string back = body["returnTo"];
    std::lock_guard lk(s->mu);
    if (hash.size() != 64 || !back.starts_with(s->base + "/")) return error_answer(400, "invalid_request");
    const std::string code = "app-" + random_hex(16);
    s->app_codes[code] = {hash, back};
    s->note("velto asked for a hand-over code for the web application");
    return json_answer(200, {{"code", code}});
}

// GET /sign-in/app-handover?code=: the code and the binding cookie together open a web session.
ScriptedResponse app_handover(const StatePtr& s, const RecordedRequest& req) {
    const auto code = req.query.find("code");
    const auto bound = cookie_of(req, "velto_app_bind");
    std::lock_guard lk(s->mu);
    const auto known = code == req.query.end() ? s->app_codes.end() : s->app_codes.find(code->second);
    if (known == s->app_codes.end() || !bound || core::base::sha256_hex(*bound) != known->second.first) {
        if (known != s->app_codes.end()) s->app_codes.erase(known);
        s->note("the web application refused a hand-over");
        return redirect(s->base + "/sign-in?reason=session_handoff_failed");
    }
    const std::string back = known->second.second;
    s->app_codes.erase(known);
    // A session of the service like any other: the web application asks who it belongs to.
    const std::string session = std::string(kTokenPrefix) + "web-" + random_hex(16);
    s->web_sessions.insert(session);
    s->note("the web application opened signed in through velto's hand-over");
    return redirect(back, "mirt_id_token=" + session + "; Path=/; HttpOnly; SameSite=Lax");
}

// Any other page of the web application: shown to a web session, else its sign-in.
std::optional<ScriptedResponse> web_page(const StatePtr& s, const RecordedRequest& req) {
    if (req.method != "GET" || req.path.starts_with("/v1/") || req.path.starts_with("/dev/")) return std::nullopt;
    const auto session = cookie_of(req, "mirt_id_token");
    std::lock_guard lk(s->mu);
    if (!session || !s->web_sessions.contains(*session)) return redirect(s->base + "/sign-in");
    // The web application's own pages read the blobs they make (its attachments).
    return web_app_answer(200, page("velto notes", "<p id=\"who\">Signed in as " + html_escape(kPersonName) +
                                                       "</p>\n<p>" + html_escape(req.path) + "</p>\n"));
}

}  // namespace

DevService::DevService(DevServiceOptions options)
    : loopback_(std::make_unique<LoopbackService>(options.port)), state_(std::make_shared<State>()) {
    auto s = state_;
    s->base = loopback_->base_url();
    if (options.speech_model) s->transcriber = engine_transcriber(*options.speech_model);
    s->options = std::move(options);
    auto& l = *loopback_;
    // The handlers read the bodies; the record holds the last requests only, as it runs for hours.
    l.keep_bodies(true);
    l.keep_last(kRequestsKept);

    l.on("GET", "/", [s, &l](const RecordedRequest&) { return home_page(s, l); });
    l.on("GET", "/intake", [s](const RecordedRequest&) { return intake_page(s); });
    l.on("GET", "/dev/requests", [&l](const RecordedRequest&) {
        Json list = Json::array();
        for (const auto& r : l.requests())
            list.push_back({{"method", r.method}, {"path", r.path}, {"target", r.target}, {"body", shown_body(r)}});
        return json_answer(200, list);
    });
    l.on("POST", "/dev/said", [s](const RecordedRequest& req) {
        const Json body = Json::parse(req.body, nullptr, false);
        if (!own_request(s, req) || !body.is_object() || !body.value("text", Json()).is_string())
            return error_answer(400, "expected {\"text\": the words said}");
        std::lock_guard lk(s->mu);
        s->words.push_back(body["text"].get<std::string>());
        while (s->words.size() > kWordsKept) s->words.pop_front();
        s->note("the dev shell said: \"" + s->words.back() + "\"");
        return json_answer(200, {{"ok", true}, {"transcribes", s->options.speech_model ? "model" : "words said"}});
    });
    l.on("POST", "/dev/account", [s](const RecordedRequest& req) {
        const Json body = Json::parse(req.body, nullptr, false);
        if (!own_request(s, req) || !body.is_object() || !body.value("deletionRequested", Json()).is_boolean())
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
    l.on("POST", "/dev/consent", [s](const RecordedRequest& req) {
        const Json body = Json::parse(req.body, nullptr, false);
        if (!own_request(s, req) || !body.is_object() ||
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
    l.on("POST", "/dev/preferences", [s](const RecordedRequest& req) {
        const Json body = Json::parse(req.body, nullptr, false);
        if (!own_request(s, req) || !body.is_object()) return error_answer(400, "expected the preferences object");
        std::lock_guard lk(s->mu);
        s->preferences.update(body);
        return json_answer(200, s->preferences);
    });

    // The person's recent notes from now on ({"items": [...]}, as the list answers them).
    l.on("POST", "/dev/recent-notes", [s](const RecordedRequest& req) {
        const Json body = Json::parse(req.body, nullptr, false);
        if (!own_request(s, req) || !body.is_object() || !body.contains("items") || !body["items"].is_array())
            return error_answer(400, "expected {\"items\": [...]}");
        std::lock_guard lk(s->mu);
        s->recent_notes = body["items"];
        return json_answer(200, {{"ok", true}});
    });

    // The calendar from now on: {"calendar": {"connected", "events"}, "nudges": {"enabled", "nudges"},
    // "uiState": {"items"}}, each optional and answered as given.
    l.on("POST", "/dev/calendar", [s](const RecordedRequest& req) {
        const Json body = Json::parse(req.body, nullptr, false);
        if (!own_request(s, req) || !body.is_object())
            return error_answer(400, "expected {\"calendar\", \"nudges\", \"uiState\"} (each optional)");
        std::lock_guard lk(s->mu);
        for (const auto& [name, member] : {std::pair{"calendar", &State::calendar}, std::pair{"nudges", &State::nudges},
                                           std::pair{"uiState", &State::ui_state}})
            if (body.contains(name)) (*s).*member = body[name];
        return json_answer(200, {{"ok", true}});
    });

    // The sign-in road.
    l.on("GET", "/v1/auth/mode", [s](const RecordedRequest&) {
        return json_answer(
            200, {{"authProvider", "oidc"},
                  {"oidc", {{"issuer", s->base}, {"signIn", "single"}, {"defaultConnectionId", kConnection}}}});
    });
    l.on("POST", fmt::format("/v1/auth/oidc/{}/begin", kConnection),
         [s](const RecordedRequest& req) { return begin_sign_in(s, req); });
    l.on("GET", "/sign-in", [s](const RecordedRequest& req) { return sign_in_page(s, req); });
    l.on("POST", "/sign-in", [s](const RecordedRequest& req) { return sign_in_clicked(s, req); });
    l.on("POST", fmt::format("/v1/auth/oidc/{}/callback", kConnection),
         [s](const RecordedRequest& req) { return exchange_code(s, req); });
    l.on("GET", "/v1/me", [s](const RecordedRequest& req) {
        if (auto no = refused(s, req)) return *no;
        std::lock_guard lk(s->mu);
        if (s->deletion_requested) return error_answer(401, "account_deletion_in_progress");
        return json_answer(200, {{"user", person()}});
    });
    l.on("GET", "/v1/deletion-requests/me", [s](const RecordedRequest&) {
        std::lock_guard lk(s->mu);
        return json_answer(200, {{"cancellable", s->deletion_requested},
                                 {"request",
                                  {{"id", kDeletionRequestId},
                                   {"targetId", kPersonId},
                                   {"targetType", "user"},
                                   {"accountEmail", kPersonEmail}}}});
    });
    // Calling the deletion off: a second factor first when one is set.
    l.on("POST", fmt::format("/v1/deletion-requests/{}/cancel", kDeletionRequestId), [s](const RecordedRequest& req) {
        if (auto no = refused(s, req)) return *no;
        std::lock_guard lk(s->mu);
        if (!s->deletion_requested) return error_answer(409, "deletion_request_not_cancellable");
        if (s->second_factor == "email" && !s->second_factor_passed)
            return error_answer(403, "email_code_challenge_required");
        if (s->second_factor == "totp" && !s->second_factor_passed) return error_answer(403, "two_factor_required");
        s->deletion_requested = false;
        s->second_factor_passed = false;
        s->note("the account's deletion was called off");
        return json_answer(200, {{"cancelled", true}});
    });
    l.on("POST", "/v1/me/security/email-code/challenge", [s](const RecordedRequest& req) {
        if (auto no = refused(s, req)) return *no;
        return json_answer(200, {{"challengeId", kEmailChallengeId},
                                 {"delivery", {{"destination", "a***@velto.test"}}},
                                 {"resendAfterSeconds", 30}});
    });
    const auto passes = [s](const RecordedRequest& req, std::string_view key, std::string_view wrong) {
        if (auto no = refused(s, req)) return *no;
        const Json body = Json::parse(req.body, nullptr, false);
        if (!body.is_object() || body.value(std::string(key), Json()) != kPassingCode) return error_answer(400, wrong);
        std::lock_guard lk(s->mu);
        s->second_factor_passed = true;
        return json_answer(200, {{"ok", true}});
    };
    l.on("POST", fmt::format("/v1/me/security/email-code/challenge/{}/verify", kEmailChallengeId),
         [passes](const RecordedRequest& req) { return passes(req, "code", "email_code_invalid"); });
    l.on("POST", "/v1/me/security/totp/challenge",
         [passes](const RecordedRequest& req) { return passes(req, "code", "totp_invalid"); });
    l.on("POST", "/v1/me/sessions/current/sign-out", [s](const RecordedRequest& req) {
        std::lock_guard lk(s->mu);
        if (auto token = session_of(req)) s->signed_out.insert(*token);
        s->note("velto signed out");
        return ScriptedResponse{204, "", ""};
    });
    l.on("GET", "/v1/me/sessions", [s](const RecordedRequest& req) {
        if (auto no = refused(s, req)) return *no;
        return json_answer(200, Json::array());
    });

    // The person's account.
    l.on("GET", "/v1/me/processing-consent", [s](const RecordedRequest& req) {
        if (auto no = refused(s, req)) return *no;
        std::lock_guard lk(s->mu);
        if (!s->consent) return error_answer(503, "unavailable");
        return json_answer(200, *s->consent);
    });
    l.on("POST", "/v1/me/processing-consent", [s](const RecordedRequest& req) {
        if (auto no = refused(s, req)) return *no;
        std::lock_guard lk(s->mu);
        s->consent = Json{{"state", "active"}, {"canWithdraw", true}};
        s->note("the person agreed to cloud processing");
        return json_answer(200, {{"status", "granted"}, {"processingConsent", *s->consent}});
    });
    l.on("POST", "/v1/me/processing-consent/withdraw", [s](const RecordedRequest& req) {
        if (auto no = refused(s, req)) return *no;
        std::lock_guard lk(s->mu);
        s->consent =
            Json{{"state", "not_granted"}, {"canWithdraw", false}, {"lastWithdrawalAt", "2026-01-01T00:00:00Z"}};
        s->note("the person withdrew the cloud-processing consent");
        return json_answer(200, *s->consent);
    });
    for (const auto& [path, member] :
         {std::pair{"/v1/me/preferences", &State::preferences}, std::pair{"/v1/me/profile", &State::profile}}) {
        l.on("GET", path, [s, member](const RecordedRequest& req) {
            if (auto no = refused(s, req)) return *no;
            std::lock_guard lk(s->mu);
            return json_answer(200, (*s).*member);
        });
        l.on("PATCH", path, [s, member](const RecordedRequest& req) {
            if (auto no = refused(s, req)) return *no;
            const Json body = Json::parse(req.body, nullptr, false);
            if (!body.is_object()) return error_answer(400, "invalid_request");
            std::lock_guard lk(s->mu);
            ((*s).*member).update(body);
            return json_answer(200, (*s).*member);
        });
    }
    for (const auto& [path, member] :
         {std::pair{"/v1/me/calendar/events", &State::calendar}, std::pair{"/v1/me/meeting-nudges", &State::nudges},
          std::pair{"/v1/me/ui-state", &State::ui_state}}) {
        l.on("GET", path, [s, member](const RecordedRequest& req) {
            if (auto no = refused(s, req)) return *no;
            std::lock_guard lk(s->mu);
            return json_answer(200, (*s).*member);
        });
    }
    l.on("GET", "/v1/dictionary-entries", [s](const RecordedRequest& req) {
        if (auto no = refused(s, req)) return *no;
        return json_answer(200, {{"items", Json::array()}, {"nextCursor", nullptr}});
    });

    // Speech, voice edit, usage.
    l.on("POST", "/v1/openai/transcribe-ad-hoc", [s](const RecordedRequest& req) { return transcribe(s, req); });
    l.on("POST", "/v1/ask", [s](const RecordedRequest& req) { return ask(s, req); });
    // The person's live events, as an event stream of two events.
    l.on("GET", "/v1/me/events", [s](const RecordedRequest& req) {
        if (auto no = refused(s, req)) return *no;
        return ScriptedResponse{200, "data: one\n\ndata: two\n\n", "text/event-stream"};
    });
    l.on("POST", "/v1/events", [s](const RecordedRequest& req) {
        const Json body = Json::parse(req.body, nullptr, false);
        if (!body.is_object() || !body.value("events", Json()).is_array()) return error_answer(400, "invalid_request");
        std::lock_guard lk(s->mu);
        for (const auto& event : body["events"]) keep(s->usage, event);
        return json_answer(200, {{"accepted", body["events"].size()}});
    });

    // The web application, on the service's origin.
    l.on("POST", "/v1/auth/web-session/app-codes", [s](const RecordedRequest& req) { return mint_app_code(s, req); });
    l.on("GET", "/sign-in/app-handover", [s](const RecordedRequest& req) { return app_handover(s, req); });

    // The upload road, crash reports and the web application's pages go by path patterns.
    l.otherwise([s](const RecordedRequest& req) {
        if (auto answer = recordings_road(s, req)) return *answer;
        if (auto answer = web_page(s, req)) return *answer;
        if (req.method == "POST" && crash_intake_path(req.path)) {
            std::lock_guard lk(s->mu);
            keep(s->crashes, {{"envelope", shown_body(req)}});
            s->note("a crash report arrived");
            return json_answer(200, {{"id", random_hex(16)}});
        }
        return error_answer(404, "not_found");
    });
}

DevService::~DevService() = default;

void DevService::said(std::string words) {
    std::lock_guard lk(state_->mu);
    state_->words.push_back(std::move(words));
    while (state_->words.size() > kWordsKept) state_->words.pop_front();
}

void DevService::request_deletion(bool requested) {
    std::lock_guard lk(state_->mu);
    state_->deletion_requested = requested;
}

}  // namespace velto::dev_service
