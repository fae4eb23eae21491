#include "dev_service/dev_service.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/base/atomic_file.h"
#include "core/base/encoding.h"
#include "core/base/utf8.h"
#include "dev_service/handover_relay.h"
#include "dev_service/json_body.h"
#include "dev_service/peer_process.h"
#include "dev_service/recorder_service.h"
#include "dev_service/recordings.h"
#include "dev_service/route_gate.h"
#include "dev_service/said_words.h"
#include "dev_service/transcriber.h"
#include "dev_service/web_app.h"
#include "platform/cookie_header.h"
#include "platform/dev_shell/index_page.h"
#include "platform/random.h"
#include "platform/sim/recorder.h"

extern char** environ;

namespace velto::dev_service {
namespace {

using Json = nlohmann::json;
using platform::dev_shell::html_escape;

constexpr std::size_t kIntakeKept = 200;
constexpr std::size_t kRequestsKept = 500;
constexpr std::size_t kBodyShown = 4096;
constexpr std::size_t kHexShown = 32;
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

// Texts a client sent that are not UTF-8 (a path, a form field) are written with replacement
// characters: no answer fails on what a client sent.
std::string json_text(const Json& body) { return body.dump(-1, ' ', false, Json::error_handler_t::replace); }
ScriptedResponse json_answer(int status, const Json& body) { return ScriptedResponse::json(status, json_text(body)); }
ScriptedResponse error_answer(int status, std::string_view code) { return json_answer(status, {{"error", code}}); }
ScriptedResponse page_answer(int status, std::string html) {
    ScriptedResponse r{status, std::move(html), "text/html; charset=utf-8"};
    r.headers.push_back({"Content-Security-Policy",
                         "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'; frame-ancestors 'none'"});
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

// The bearer token of the request, whatever it is (whether the service gave it is the state's to say).
std::optional<std::string> bearer_of(const RecordedRequest& req) {
    const std::string value = req.header("authorization").value_or("");
    if (!value.starts_with("Bearer ")) return std::nullopt;
    return value.substr(7);
}

// Whether two secrets are equal, compared in a time that does not tell how much of them matched.
bool same_secret(std::string_view a, std::string_view b) {
    unsigned char differ = a.size() == b.size() ? 0 : 1;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) differ |= static_cast<unsigned char>(a[i] ^ b[i]);
    return differ == 0;
}

// The person's recent notes beside those uploaded (newest first).
constexpr const char* kCannedNotes = R"([
    {"id": "3f2b8c1e-5d4a-4e7b-9c6d-1a2b3c4d5e6f", "title": "Weekly planning", "createdAt": "2026-01-05T09:00:00Z"},
    {"id": "8a7b6c5d-4e3f-4a1b-8c9d-0e1f2a3b4c5d", "title": "Call with Lee & Sam", "createdAt": "2026-01-02T15:30:00Z"},
    {"id": "c1d2e3f4-a5b6-4c7d-8e9f-0a1b2c3d4e5f", "title": null, "createdAt": "2025-12-18T11:00:00Z"}
])";

struct Attempt {
    std::string redirect;
    std::string state;
    std::string request_state;
    std::optional<std::string> code;  // once the person clicked
    bool exchanged = false;
    // The environment of the velto that began the sign-in (the PC it runs on): its link goes back
    // there, not to another velto of this machine. None: the service's own. Looked up while the
    // begin is answered; a click meanwhile waits for it.
    std::shared_future<std::optional<std::vector<std::string>>> starter;
};

}  // namespace

struct DevService::State {
    DevServiceOptions options;
    std::unique_ptr<Transcriber> transcriber;
    std::mutex speech_mu;  // one transcription at a time; the first one loads the model

    std::mutex mu;
    std::string base;
    WaitingWords words;
    std::map<int, Attempt> attempts;
    int next_attempt = 1;
    // The sessions the code exchange handed out and that have not signed out: the only bearer tokens
    // the service answers as the person.
    std::set<std::string> sessions;
    // The token of the service's own callers (its requests list, a session for a developer's curl):
    // printed at the start, new with every start.
    std::string own_token;
    bool deletion_requested = false;
    // The second factor calling off the deletion asks for first: "", "email" or "totp"; passed once
    // the right code came.
    std::string second_factor;
    bool second_factor_passed = false;
    // The person's processing consent as the service answers it; none while it cannot be read.
    std::optional<Json> consent = Json{{"state", "active"}, {"canWithdraw", true}};
    Json preferences = Json::object();
    Json profile = Json::object();
    // The recordings and their notes (recordings.h), made once the base is known.
    std::unique_ptr<Recordings> recordings;
    // The recorder register and the move service (recorder_service.h).
    std::unique_ptr<RecorderService> recorders;
    // The folder the service keeps uploaded audio in, and whether it made it (then it removes it).
    std::filesystem::path folder;
    bool own_folder = false;
    std::filesystem::path token_header;  // the file of the own token's header line
    // The web application's address ("http://127.0.0.1:3000").
    std::string web_base;
    // The person's calendar, meeting reminders and interface state as the service answers them.
    Json calendar = Json{{"connected", true}, {"events", Json::array()}};
    Json nudges = Json{{"enabled", true}, {"nudges", Json::array()}};
    Json ui_state = Json{{"items", Json::array()}};
    std::deque<Json> usage;
    std::deque<Json> crashes;
    std::deque<std::string> notes;  // what the service did, newest last, for its page
    // The key hand-over relay (its own lock; never taken with this one held).
    HandoverRelay relay;
    // The web application: hand-over codes not used yet (code -> binding hash, address after), and
    // the web sessions they opened.
    std::map<std::string, std::pair<std::string, std::string>> app_codes;
    std::set<std::string> web_sessions;
    // The world file's keeper: whether it may write the file, the text written last, whether the
    // world may have changed since, and its wake-up.
    bool keeps_world = false;
    std::string world_written;
    bool world_changed = false;
    bool ending = false;
    std::condition_variable keeper_wake;
    // What the page says of the world file (set once at the start).
    std::string world_said;
    // The key of the crash intake's address (its DSN), new with every start.
    std::string crash_key;
    // The route table: every route with its gate, as a test walks it (set while the service is
    // made, read only after). The routes that go by a pattern, tried in order for a request that
    // names no exact route.
    struct PatternRoute {
        std::function<bool(const RecordedRequest&)> matches;
        Gate gate;
        Handler handler;
        // A pre-signed route's signature check; the answer a refused request gets in place of the
        // gate's own (a page's sign-in, say).
        std::function<bool(const RecordedRequest&)> signed_by;
        Handler refusal;
    };
    std::vector<GatedRoute> table;
    std::vector<PatternRoute> patterns;

    // The world may have changed: the keeper looks; with the lock held.
    void touched() {
        world_changed = true;
        keeper_wake.notify_all();
    }

    // A new session of the person; with the lock held.
    std::string issue_session() {
        std::string token = kTokenPrefix + random_hex(16);
        sessions.insert(token);
        return token;
    }
    // What the service did; a change of the world comes with a note, so the keeper looks.
    void note(std::string text) {
        touched();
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
                                          "model file to have one): a take is answered with the words the dev "
                                          "shell's <code>say</code> route spoke into it, found by their "
                                          "loudness in its audio (words handed without it go to the next take "
                                          "that holds none), and with no text when it holds none");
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

// A request that finishes a sign-in or reads what the service was sent (sign-in codes, sessions):
// the service's own, and not of a page without an origin of its own (a sandboxed frame, a document
// of data), which would finish a waiting sign-in without the person's click.
bool own_page_request(const StatePtr& s, const RecordedRequest& req) {
    return own_request(s, req) && req.header("origin") != "null";
}

// The address velto's own sign-in hands back to (core/auth/start.cpp makes it).
constexpr std::string_view kVeltoSignInCallback = "com.velto.dictation://signin/sso-callback/";

// A developer identity's request: the service's own host, from no page of another site, with the
// service's own token as its dev session.
bool dev_identity(const StatePtr& s, const RecordedRequest& req) {
    const auto session = req.header("x-mirt-dev-session");
    return own_page_request(s, req) && session && same_secret(*session, s->own_token);
}

// Starts velto with the link as its only argument, as the system does for a link of its scheme: the
// running velto gets it through its second start. Started with the environment of the velto that
// began the sign-in, so the link reaches that PC's velto; without one, with the service's. The start
// is waited for on a thread of its own.
std::optional<std::string> hand_to_velto(const std::filesystem::path& velto, const std::string& link,
                                         const std::optional<std::vector<std::string>>& starter) {
    std::string program = velto.string();
    // The link goes on its standard input, never in its command line, which every user of the PC
    // can read (it holds the sign-in's code).
    std::string from_input = "--link-from-stdin";
    std::vector<char*> argv{program.data(), from_input.data(), nullptr};
    int link_pipe[2];
    if (::pipe2(link_pipe, O_CLOEXEC) != 0) return fmt::format("no pipe for the link: {}", std::strerror(errno));
    std::vector<char*> envp;
    if (starter) {
        for (const auto& entry : *starter) envp.push_back(const_cast<char*>(entry.c_str()));
        envp.push_back(nullptr);
    }
    // velto starts as the system starts it: no signal blocked or ignored (this service waits for its
    // own stop signals with them blocked), and its output is nobody's: a second start prints the
    // running copy's dev shell address, token and all, and this service's output is its log.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, every;
    sigemptyset(&none);
    sigfillset(&every);
    sigdelset(&every, SIGKILL);
    sigdelset(&every, SIGSTOP);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &every);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, link_pipe[0], 0);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    // Nor does it get this service's log (its standard error) or any other of its descriptors (an
    // accepted socket, the world file): only what the system would give it.
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&files, 3);
    pid_t pid = 0;
    const int err =
        posix_spawn(&pid, program.c_str(), &files, &attributes, argv.data(), starter ? envp.data() : environ);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    ::close(link_pipe[0]);
    if (err == 0) {
        // A link is far shorter than a pipe holds: the write does not wait for the reader.
        const std::string line = link + "\n";
        (void)!::write(link_pipe[1], line.data(), line.size());
    }
    ::close(link_pipe[1]);
    if (err != 0) return fmt::format("{} could not be started: {}", program, std::strerror(err));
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
                  fmt::format("<p>The development service signs in its one person, {}. Nothing "
                              "leaves this machine.</p>\n"
                              "<form method=\"post\" action=\"/sign-in\"><input type=\"hidden\" name=\"attempt\" "
                              "value=\"{}\"><button id=\"sign-in\" type=\"submit\">Sign in as {}</button></form>\n",
                              html_escape(kPersonName), number, html_escape(kPersonName))));
}

ScriptedResponse sign_in_clicked(const StatePtr& s, const RecordedRequest& req) {
    if (!own_page_request(s, req)) return error_answer(403, "not_this_service");
    // The form's one field, attempt=<n>.
    int number = 0;
    if (req.body.starts_with("attempt=")) number = std::atoi(req.body.c_str() + 8);
    std::string link;
    std::shared_future<std::optional<std::vector<std::string>>> starter;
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
    return page_answer(
        200, page("Signed in", fmt::format("<p>{} is signed in.</p>\n{}<p>The deep link back to velto: "
                                           "<a id=\"deep-link\" href=\"{}\">{}</a></p>\n",
                                           html_escape(kPersonName), handed, html_escape(link), html_escape(link))));
}

ScriptedResponse begin_sign_in(const StatePtr& s, const RecordedRequest& req) {
    const Json body = parse_within_limits(req.body);
    if (!body.is_object() || !body.contains("redirectUri") || !body["redirectUri"].is_string())
        return error_answer(400, "invalid_request");
    std::promise<std::optional<std::vector<std::string>>> starter;
    Json answer;
    int number = 0;
    {
        std::lock_guard lk(s->mu);
        number = s->next_attempt++;
        Attempt attempt{body["redirectUri"].get<std::string>(),
                        "st-" + random_hex(8),
                        "rs-" + random_hex(8),
                        {},
                        false,
                        starter.get_future().share()};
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
    starter.set_value(std::move(asker));
    return json_answer(200, answer);
}

ScriptedResponse exchange_code(const StatePtr& s, const RecordedRequest& req) {
    const Json body = parse_within_limits(req.body);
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
        return json_answer(200, {{"sessionToken", s->issue_session()}});
    }
    return error_answer(400, "invalid_code");
}

// Whether the exchange names a code the person's click handed out that nobody exchanged yet.
bool code_waiting(const StatePtr& s, const RecordedRequest& req) {
    const Json body = parse_within_limits(req.body);
    if (!body.is_object() || !body.value("code", Json()).is_string()) return false;
    const std::string code = body["code"].get<std::string>();
    std::lock_guard lk(s->mu);
    for (const auto& [number, attempt] : s->attempts)
        if (attempt.code == code && !attempt.exchanged) return true;
    return false;
}

Json person() { return {{"id", kPersonId}, {"email", kPersonEmail}, {"name", kPersonName}}; }

// The web application's session cookie, for a request of its own pages: a read, or a change sent from
// one of the service's origins (another site's form never counts). Called with the state's lock held.
std::optional<std::string> web_cookie_session(const StatePtr& s, const RecordedRequest& req) {
    const auto cookie = platform::cookie_value(req.header("cookie").value_or(""), "mirt_id_token");
    if (!cookie || !s->web_sessions.contains(*cookie)) return std::nullopt;
    if (req.method == "GET" || req.method == "HEAD") return cookie;
    const auto origin = req.header("origin");
    if (!origin || (*origin != s->base && *origin != s->web_base)) return std::nullopt;
    return cookie;
}

// The person behind the request: nothing (and the answer to give) when it carries no live session.
// A bearer token counts only when the service issued it and it has not signed out; without an
// Authorization header, the web application's cookie.
std::optional<ScriptedResponse> refused(const StatePtr& s, const RecordedRequest& req) {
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
bool own_caller(const StatePtr& s, const RecordedRequest& req) {
    if (!own_page_request(s, req)) return false;
    if (const auto header = req.header(kTokenHeader)) return same_secret(*header, s->own_token);
    const auto token = req.query.find("token");
    return token != req.query.end() && same_secret(token->second, s->own_token);
}

// Whether the request names one of the service's own hosts: 127.0.0.1 or localhost at its API port
// or at its web application's port. Any other name is a page of another site that reached this port
// (a DNS rebinding).
bool own_host(const StatePtr& s, const RecordedRequest& req) {
    const std::string host = req.header("host").value_or("");
    for (const std::string* base : {&s->base, &s->web_base}) {
        const std::string port = base->substr(base->rfind(':') + 1);
        if (host == "127.0.0.1:" + port || host == "localhost:" + port) return true;
    }
    return false;
}

// Whether the request names no origin, or one of the service's own (a sandboxed frame's "null" is
// nobody's).
bool own_origin_or_none(const StatePtr& s, const RecordedRequest& req) {
    const auto origin = req.header("origin");
    if (!origin) return true;
    for (const std::string* base : {&s->base, &s->web_base}) {
        const std::string port = base->substr(base->rfind(':') + 1);
        if (*origin == "http://127.0.0.1:" + port || *origin == "http://localhost:" + port) return true;
    }
    return false;
}

// The gate's answer to a request it refuses; none when the request passes. The host comes first,
// on every route.
std::optional<ScriptedResponse> gate_refusal(const StatePtr& s, const DevService::State::PatternRoute& route,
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

// The form field of that name.
const FormField* field(const RecordedRequest& req, std::string_view name) {
    for (const auto& f : req.form)
        if (f.name == name) return &f;
    return nullptr;
}

// Now as the page shows when words were said.
std::string said_now() {
    return fmt::format("{:%H:%M:%S}", std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
}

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
    const std::string text = s->words.take_for(std::vector<std::uint8_t>(file->content.begin(), file->content.end()));
    s->note(text.empty() ? fmt::format("a take of {} bytes: it holds none of the words said, answered with no text",
                                       file->content.size())
                         : fmt::format("a take of {} bytes: answered with the words said in it, \"{}\"",
                                       file->content.size(), text));
    return json_answer(200, {{"text", text}});
}

ScriptedResponse ask(const StatePtr& s, const RecordedRequest& req) {
    if (auto no = refused(s, req)) return *no;
    const Json body = parse_within_limits(req.body);
    std::string selection;
    if (body.is_object() && body.contains("attachments") && body["attachments"].is_array() &&
        !body["attachments"].empty() && body["attachments"][0].is_object())
        selection = body["attachments"][0].value("text", std::string());
    // No language model here: the rewrite gives the selection back unchanged.
    std::lock_guard lk(s->mu);
    s->note("voice edit: answered with the selection unchanged (no language model here)");
    return json_answer(200, {{"answer", selection}});
}

// Crash reports arrive as envelopes at /api/<project>/envelope/, or as events at /api/<project>/store/
// (velto's reporter).
bool crash_intake_path(std::string_view path) {
    if (!path.starts_with("/api/")) return false;
    std::string_view project = path.substr(5);
    if (project.ends_with("/envelope/"))
        project.remove_suffix(10);
    else if (project.ends_with("/store/"))
        project.remove_suffix(7);
    else
        return false;
    return !project.empty() && project.find_first_not_of("0123456789") == std::string_view::npos;
}

// The key a crash report names: sentry_key= in its X-Sentry-Auth header, or in its address.
std::string crash_key_of(const RecordedRequest& req) {
    const std::string auth = req.header("x-sentry-auth").value_or("");
    if (const auto at = auth.find("sentry_key="); at != std::string::npos) {
        const auto from = at + 11;
        const auto to = auth.find_first_of(", ", from);
        return auth.substr(from, to == std::string::npos ? std::string::npos : to - from);
    }
    const auto query = req.query.find("sentry_key");
    return query == req.query.end() ? std::string() : query->second;
}

// A body that is not text: its size and its first bytes in hexadecimal.
std::string binary_body(std::string_view head, std::size_t size) {
    std::string out = fmt::format("{} bytes, not UTF-8; starts", size);
    for (std::size_t i = 0; i < std::min(head.size(), kHexShown); ++i)
        out += fmt::format(" {:02x}", static_cast<unsigned char>(head[i]));
    if (size > kHexShown) out += " ...";
    return out;
}

// The body as the service's pages and GET /dev/requests show it: text up to kBodyShown bytes, or
// the size and a hexadecimal head of a body that is not UTF-8. The record may hold only the body's
// head, cut anywhere.
std::string shown_body(const RecordedRequest& req) {
    if (!req.form.empty()) {
        std::string out = "multipart form:";
        for (const auto& f : req.form) out += fmt::format(" {} ({} bytes)", f.name, f.content.size());
        return out;
    }
    const std::size_t size = std::max(req.body_size, req.body.size());
    std::string_view head(req.body);
    if (head.size() > kBodyShown) head = head.substr(0, kBodyShown);
    if (head.size() < size) {
        // A character cut at the end of the head is left out.
        std::size_t start = head.size();
        while (start > 0 && head.size() - start < 4 && (static_cast<unsigned char>(head[start - 1]) & 0xC0) == 0x80)
            --start;
        if (start > 0 && static_cast<unsigned char>(head[start - 1]) >= 0xC0) head = head.substr(0, start - 1);
    }
    if (!core::base::is_valid_utf8(head)) return binary_body(req.body, size);
    if (head.size() == size) return std::string(head);
    return std::string(head) + fmt::format("... ({} bytes)", size);
}

// The first bytes of a UTF-8 text, at most `bytes`, never cutting a character.
std::string text_head(std::string text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) --bytes;
    text.resize(bytes);
    return text;
}

// "1 request", "3 requests".
std::string counted(std::size_t n, std::string_view one, std::string_view many) {
    return fmt::format("{} {}", n, n == 1 ? one : many);
}

// The service's page. Anyone on this machine can open it: without the service's own token it shows the
// service's state (where it answers, how it transcribes, how much it holds and did) and nothing the
// person said, sent or holds: no words, titles, requests, recorders, fingerprints or ids. Opened with
// the token (the address the service prints), it shows them too; the sign-in road's bodies (codes and
// states) never here (GET /dev/requests).
ScriptedResponse home_page(const StatePtr& s, const LoopbackService& loopback, bool owner) {
    std::string body;
    const auto requests = loopback.requests();
    const std::size_t recorders = s->recorders->register_size();
    const std::string register_section = owner ? s->recorders->register_section() : std::string();
    std::lock_guard lk(s->mu);
    body += fmt::format(
        "<p>A loopback stand-in for velto's web service at <code>{}</code>, for development only. "
        "It signs in one person, {}{}, and <span id=\"world\">{}</span>.</p>\n",
        html_escape(s->base), html_escape(kPersonName),
        owner ? fmt::format(" (<code>{}</code>)", html_escape(kPersonEmail)) : std::string(),
        html_escape(s->world_said.empty()
                        ? std::string("keeps its world in memory only: the next start begins from nothing")
                        : s->world_said));
    body += "<h2>Transcription</h2>\n<p id=\"speech-mode\">This run " + s->transcription_mode() + ".</p>\n";
    if (!owner) {
        body += fmt::format(
            "<h2>What happened</h2>\n<p id=\"counts\">{} since the start, {} waiting for their take, {} in the "
            "register, {} of usage and {} kept.</p>\n"
            "<p id=\"owner-only\">What was said, sent and kept (the words, the requests, the recorders, the "
            "usage events and crash reports) shows on this page opened with the service's own token: the "
            "address the service printed at its start.</p>\n",
            counted(s->notes.size(), "thing happened", "things happened"), counted(s->words.size(), "say", "says"),
            counted(recorders, "recorder", "recorders"), counted(s->usage.size(), "event", "events"),
            counted(s->crashes.size(), "crash report", "crash reports"));
        body += fmt::format("<p id=\"requests\">{} in the last ones kept.</p>\n",
                            counted(requests.size(), "request", "requests"));
        return page_answer(200, page("velto development service", body));
    }
    if (!s->options.speech_model) {
        body += s->words.page_section();
    }
    body += "<h2>What happened</h2>\n<ul id=\"notes\">\n";
    if (s->notes.empty()) body += "<li>nothing yet</li>\n";
    for (auto it = s->notes.rbegin(); it != s->notes.rend(); ++it) body += "<li>" + html_escape(*it) + "</li>\n";
    body +=
        fmt::format("</ul>\n<p><a href=\"/intake?token={}\">Usage events and crash reports</a></p>\n", s->own_token);
    body += register_section;
    body += "<h2>Last requests</h2>\n<table><tr><th>request</th><th>body</th></tr>\n";
    const std::size_t first = requests.size() > 30 ? requests.size() - 30 : 0;
    for (std::size_t i = requests.size(); i-- > first;)
        body += fmt::format(
            "<tr><td><code>{} {}</code></td><td><code>{}</code></td></tr>\n", html_escape(requests[i].method),
            html_escape(requests[i].query.contains("token") ? requests[i].path + " (with the token)"
                                                            : requests[i].target),
            requests[i].path.starts_with("/v1/auth/") ? std::string("(a sign-in's: not shown here)")
                                                      : html_escape(text_head(shown_body(requests[i]), 300)));
    body += "</table>\n";
    return page_answer(200, page("velto development service", body));
}

// A JSON value as one line of text for a table cell.
std::string cell(const Json& value) {
    if (value.is_null()) return "";
    if (value.is_string()) return html_escape(value.get<std::string>());
    return "<code>" + html_escape(json_text(value)) + "</code>";
}

// Crash reports first (the rare and urgent ones), then the usage events as a table, newest first.
ScriptedResponse intake_page(const StatePtr& s) {
    std::lock_guard lk(s->mu);
    std::string body = fmt::format(
        "<p><a href=\"/?token={}\">The development service</a></p>\n<h2>Crash reports</h2>\n", s->own_token);
    if (s->crashes.empty()) body += "<p id=\"crashes\">None arrived yet.</p>\n";
    for (auto it = s->crashes.rbegin(); it != s->crashes.rend(); ++it)
        body += "<pre class=\"crash\">" + html_escape(it->value("envelope", std::string())) + "</pre>\n";
    body += "<h2>Usage events</h2>\n";
    if (s->usage.empty()) {
        body += "<p id=\"usage\">None arrived yet.</p>\n";
    } else {
        body += "<table id=\"usage\"><tr><th>time</th><th>name</th><th>properties</th></tr>\n";
        for (auto it = s->usage.rbegin(); it != s->usage.rend(); ++it) {
            const Json& event = *it;
            const auto member = [&](const char* name) {
                return event.is_object() ? event.value(name, Json()) : Json();
            };
            std::string properties;
            if (const Json props = member("properties"); props.is_object()) {
                for (const auto& [key, value] : props.items())
                    properties += html_escape(key) + ": " + cell(value) + "<br>";
            } else {
                properties = cell(props);
            }
            body += fmt::format("<tr class=\"usage\"><td>{}</td><td>{}</td><td>{}</td></tr>\n",
                                cell(member("timestamp")), cell(member("event_name")), properties);
        }
        body += "</table>\n";
    }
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

// The service's origin the request came to: the web application's or the API's.
std::string origin_of(const StatePtr& s, const RecordedRequest& req) {
    const std::string host = req.header("host").value_or("");
    return ("http://" + host) == s->web_base ? s->web_base : s->base;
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
ScriptedResponse app_handover(const StatePtr& s, const RecordedRequest& req) {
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

// The web application's pages, script and style: the pages for a web session, else its sign-in.
std::optional<ScriptedResponse> web_page(const StatePtr& s, const RecordedRequest& req) {
    if (req.method != "GET" || req.path.starts_with("/v1/") || req.path.starts_with("/dev/") ||
        req.path.starts_with("/storage/"))
        return std::nullopt;
    if (req.path == "/app.js")
        return ScriptedResponse{200, std::string(web_app_script()), "text/javascript; charset=utf-8"};
    if (req.path == "/app.css") return ScriptedResponse{200, std::string(web_app_style()), "text/css; charset=utf-8"};
    std::lock_guard lk(s->mu);
    if (!web_cookie_session(s, req)) return redirect(origin_of(s, req) + "/sign-in");
    ScriptedResponse r{200, web_app_shell(req.path, kPersonName), "text/html; charset=utf-8"};
    r.headers.push_back({"Content-Security-Policy", std::string(web_app_policy())});
    return r;
}

// POST /v1/auth/web-session/sign-out: the web application's session ends (velto's stays).
ScriptedResponse web_sign_out(const StatePtr& s, const RecordedRequest& req) {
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

namespace {

// The folder is the person's alone (0700), and so is what an earlier run left in it (nobody else may
// read, write or enter it): the notes' audio and the world are nobody else's to read.
void make_private(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(folder, ec);
    fs::permissions(folder, fs::perms::owner_all, ec);
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code each;
        if (!it->is_symlink(each))
            fs::permissions(it->path(), fs::perms::group_all | fs::perms::others_all, fs::perm_options::remove, each);
    }
}

// The service's world as one JSON value. The recordings' lock comes before the state's.
Json world_of(DevService::State& s) {
    Json recordings = s.recordings->world();
    Json recorders = s.recorders->world();
    std::lock_guard lk(s.mu);
    return {{"world", 1},
            {"sessions", s.sessions},
            {"webSessions", s.web_sessions},
            {"deletionRequested", s.deletion_requested},
            {"consent", s.consent.value_or(Json())},
            {"preferences", s.preferences},
            {"profile", s.profile},
            {"calendar", s.calendar},
            {"nudges", s.nudges},
            {"uiState", s.ui_state},
            {"recordings", recordings},
            {"recorders", recorders}};
}

// Restores the world a file held; false (and nothing changed) when it is not one.
bool restore_world(DevService::State& s, const std::string& text) {
    const Json w = parse_within_limits(text);
    if (!w.is_object() || w.value("world", 0) != 1) return false;
    std::set<std::string> sessions, web_sessions;
    try {
        // A world of an earlier service kept sign-outs, not sessions: its sessions are over.
        if (w.contains("sessions")) sessions = w["sessions"].get<std::set<std::string>>();
        web_sessions = w.at("webSessions").get<std::set<std::string>>();
        for (const char* name : {"preferences", "profile", "calendar", "nudges", "uiState"})
            if (!w.at(name).is_object()) return false;
        if (!w.at("deletionRequested").is_boolean() || !(w.at("consent").is_object() || w["consent"].is_null()))
            return false;
    } catch (const std::exception&) {
        return false;
    }
    // All or nothing: a register installed before its recordings fail to read is put back as it was.
    const Json register_before = s.recorders->world();
    if (!s.recorders->restore(w["recorders"])) return false;
    if (!s.recordings->restore(w["recordings"])) {
        (void)s.recorders->restore(register_before);
        return false;
    }
    std::lock_guard lk(s.mu);
    s.sessions = std::move(sessions);
    s.web_sessions = std::move(web_sessions);
    s.deletion_requested = w["deletionRequested"].get<bool>();
    if (w["consent"].is_null())
        s.consent.reset();
    else
        s.consent = w["consent"];
    s.preferences = w["preferences"];
    s.profile = w["profile"];
    s.calendar = w["calendar"];
    s.nudges = w["nudges"];
    s.ui_state = w["uiState"];
    return true;
}

// What a new world means for a recorder set up before: velto's Connect meets the claim-check's "new".
constexpr std::string_view kEmptyRegister =
    "Its recorder register is empty: a recorder set up before is new to the account, and Connect on Your velto "
    "says \"Open velto on your phone first.\". Register it again with POST /dev/recorders "
    "{\"serial\":\"<its ID>\",\"account\":\"ann\"} (the README's recorder register), or free it and add it again";

// Reads the world file at the start. A missing file is a new world; one that cannot be read or is no
// world is set aside under a name of its own and this run starts a new world (when it cannot be moved,
// it stays as it is and this run keeps its world in memory only). Said on stderr, which scripts/run
// shows in its terminal.
void open_world(DevService::State& s, const std::filesystem::path& file) {
    const auto text = core::base::read_file(file);
    const auto said = [&s](std::string line, std::string page) {
        std::fprintf(stderr, "velto_dev_service: %s\n", line.c_str());
        std::lock_guard lk(s.mu);
        s.world_said = std::move(page);
        s.note(std::move(line));
    };
    if (!text && text.error().kind == core::base::ReadFailure::Missing) {
        s.keeps_world = true;
        s.world_said = fmt::format("keeps its world in {} from one run to the next", file.string());
        return;
    }
    if (text && restore_world(s, *text)) {
        s.keeps_world = true;
        s.world_written = *text;
        std::lock_guard lk(s.mu);
        s.world_said = fmt::format("keeps its world in {} from one run to the next", file.string());
        s.note("the world of the last run was read back from " + file.string());
        return;
    }
    const std::string why = text ? std::string("it is not this service's world") : text.error().message;
    auto aside = file;
    aside += fmt::format(".unreadable-{}", random_hex(4));
    std::error_code ec;
    std::filesystem::rename(file, aside, ec);
    if (!ec) {
        s.keeps_world = true;
        said(fmt::format("{} could not be read ({}): it is set aside as {}, and this run starts a new world. {}",
                         file.string(), why, aside.string(), kEmptyRegister),
             fmt::format("keeps its world in {} from one run to the next; the file that was there could not be read "
                         "and is set aside as {}. {}",
                         file.string(), aside.string(), kEmptyRegister));
        return;
    }
    said(fmt::format("{} could not be read ({}) nor set aside ({}): it is left as it is, and this run keeps its world "
                     "in memory only (move the file away to start from nothing)",
                     file.string(), why, ec.message()),
         fmt::format("keeps this run's world in memory only: {} could not be read, and is left as it is",
                     file.string()));
}

// Writes the world when it changed; false when the write failed.
bool keep_world(DevService::State& s, const std::filesystem::path& file) {
    const std::string text = world_of(s).dump(1, ' ', false, Json::error_handler_t::replace);
    if (text == s.world_written) return true;
    if (auto written = core::base::write_file_atomic(file, text); !written) {
        std::fprintf(stderr, "velto_dev_service: the world could not be written to %s: %s\n", file.string().c_str(),
                     written.error().c_str());
        return false;
    }
    s.world_written = text;
    return true;
}

}  // namespace

DevService::DevService(DevServiceOptions options)
    : loopback_(std::make_unique<LoopbackService>(options.port)),
      web_(std::make_unique<LoopbackService>(options.web_port)),
      state_(std::make_shared<State>()) {
    auto s = state_;
    s->base = loopback_->base_url();
    s->web_base = web_->base_url();
    if (options.speech_model) s->transcriber = engine_transcriber(*options.speech_model, options.speech_processors);
    s->options = std::move(options);
    s->own_token = random_hex(16);
    s->crash_key = random_hex(16);
    if (s->options.folder) {
        s->folder = *s->options.folder;
    } else {
        std::error_code ec;
        s->folder = std::filesystem::temp_directory_path(ec) / ("velto-dev-service-" + random_hex(6));
        s->own_folder = true;
    }
    make_private(s->folder);
    // The token as a header line for the person's own curl (-H @file): in the service's folder,
    // which is theirs alone, and never in a command line another user can read.
    s->token_header = s->folder / fmt::format("dev-token-{}.header", s->base.substr(s->base.rfind(':') + 1));
    if (auto written =
            core::base::write_file_atomic(s->token_header, std::string(kTokenHeader) + ": " + s->own_token + "\n");
        !written)
        std::fprintf(stderr, "velto_dev_service: %s\n", written.error().c_str());
    // Both ports are the service's by now: a fresh start removes only its own world.
    if (s->options.fresh_world && s->options.world_file) {
        std::error_code ec;
        std::filesystem::remove(*s->options.world_file, ec);
    }
    RecordingsOptions recordings{s->folder / "recordings", s->base, nullptr, s->options.processing_time, nullptr};
    // The state owns the recordings: their callbacks hold it by its address, not by a count.
    State* const raw = s.get();
    recordings.note = [raw](std::string text) {
        std::lock_guard lk(raw->mu);
        raw->note(std::move(text));
    };
    recordings.language = [raw] {
        std::lock_guard lk(raw->mu);
        const auto language = raw->preferences.find("appLanguage");
        return language != raw->preferences.end() && language->is_string() ? language->get<std::string>()
                                                                           : std::string("en");
    };
    if (s->transcriber)
        recordings.transcribe = [raw](const std::string& wav, const std::string& language) {
            std::lock_guard speech(raw->speech_mu);
            return raw->transcriber->transcribe(std::vector<std::uint8_t>(wav.begin(), wav.end()), language);
        };
    s->recordings = std::make_unique<Recordings>(std::move(recordings));
    s->recordings->set_canned(kCannedNotes);
    // The recorder service's checks see the state without owning it (it lives inside the state).
    const StatePtr unowned(StatePtr(), raw);
    s->recorders =
        std::make_unique<RecorderService>([unowned](const RecordedRequest& req) { return !refused(unowned, req); },
                                          [unowned](const RecordedRequest& req) { return own_caller(unowned, req); });
    // The simulated recorders the PCs of this machine meet: one placed as someone else's is another
    // account's in the register, as the web service knows every recorder's owner.
    if (s->options.sim_recorders) {
        auto sim = std::make_shared<platform::sim::SimRecorders>(*s->options.sim_recorders);
        s->recorders->set_owned_elsewhere([sim](const std::string& serial) {
            const auto found = sim->find(serial);
            return found && found->other_owner;
        });
    }
    // What the account holds of a recorder's files, with the account's remove-once-saved switch.
    s->recorders->set_imported_files([unowned](const std::string& serial) {
        Json held = Json::parse(unowned->recordings->imported_files(serial));
        std::lock_guard lk(unowned->mu);
        const Json& prefs = unowned->preferences;
        held["veltoRemoveOnceSaved"] =
            prefs.is_object() && prefs.contains("veltoRemoveOnceSaved") && prefs["veltoRemoveOnceSaved"].is_boolean()
                ? prefs["veltoRemoveOnceSaved"]
                : Json();
        return held.dump();
    });
    if (s->options.world_file) open_world(*s, *s->options.world_file);
    auto& l = *loopback_;
    // The handlers read the bodies; the record holds the last requests only, as it runs for hours.
    l.keep_bodies(true);
    l.keep_body_head(kBodyShown);
    l.keep_last(kRequestsKept);

    // Every route is entered in the table with its gate (route_gate.h), which is checked before its
    // handler runs: an exact path, or a pattern tried in order for a request that names none.
    using Check = std::function<bool(const RecordedRequest&)>;
    const auto serve = [&l, s](Gate gate, const std::string& method, const std::string& path, Handler handler,
                               Check signed_by = {}, Handler refusal = {}) {
        s->table.push_back({method, path, gate});
        l.on(method, path,
             [s, route = State::PatternRoute{{}, gate, std::move(handler), std::move(signed_by), std::move(refusal)}](
                 const RecordedRequest& req) {
                 if (auto no = gate_refusal(s, route, req)) return *no;
                 return route.handler(req);
             });
    };
    // A pattern's route, with the addresses a test walks it at.
    const auto serve_pattern = [s](Gate gate, std::vector<std::pair<std::string, std::string>> walked, Check matches,
                                   Handler handler, Check signed_by = {}, Handler refusal = {}) {
        for (auto& [method, path] : walked) s->table.push_back({method, path, gate});
        s->patterns.push_back({std::move(matches), gate, std::move(handler), std::move(signed_by), std::move(refusal)});
    };

    serve(Gate::OwnPage, "GET", "/",
          [s, &l](const RecordedRequest& req) { return home_page(s, l, own_caller(s, req)); });
    serve(Gate::OwnerToken, "GET", "/intake", [s](const RecordedRequest&) { return intake_page(s); });
    // How scripts/run finds a running development service: a fixed answer, never a client's bytes.
    serve(Gate::Public, "GET", "/dev/service", [s](const RecordedRequest&) {
        return json_answer(200, {{"service", "velto development service"}, {"api", s->base}, {"web", s->web_base}});
    });
    // The requests hold sign-in codes and states: only for the service's own callers.
    serve(Gate::OwnerToken, "GET", "/dev/requests", [s, &l](const RecordedRequest& req) {
        if (!own_caller(s, req)) return error_answer(403, "not_this_service");
        Json list = Json::array();
        for (const auto& r : l.requests())
            list.push_back({{"method", r.method}, {"path", r.path}, {"target", r.target}, {"body", shown_body(r)}});
        return json_answer(200, list);
    });
    // A session of the person for the service's own callers (a developer's curl, a page test), as a
    // sign-in would hand one to velto.
    serve(Gate::OwnerToken, "POST", "/dev/sessions", [s](const RecordedRequest& req) {
        if (!own_caller(s, req)) return error_answer(403, "not_this_service");
        std::lock_guard lk(s->mu);
        s->note("a session was handed to the service's own caller");
        return json_answer(200, {{"sessionToken", s->issue_session()}});
    });
    serve(Gate::OwnerToken, "POST", "/dev/said", [s](const RecordedRequest& req) {
        const Json body = parse_within_limits(req.body);
        auto said = said_words(body);
        if (!own_caller(s, req) || !said)
            return error_answer(400, "expected {\"text\": the words said, \"loudness\": [their envelope] (optional)}");
        std::lock_guard lk(s->mu);
        s->note("the dev shell said: \"" + said->text + "\"");
        s->words.add(std::move(*said));
        return json_answer(200, {{"ok", true}, {"transcribes", s->options.speech_model ? "model" : "words said"}});
    });
    serve(Gate::OwnerToken, "POST", "/dev/account", [s](const RecordedRequest& req) {
        const Json body = parse_within_limits(req.body);
        // {"keyHandover": bool} alone switches the key hand-over relay.
        if (own_caller(s, req) && body.is_object() && body.size() == 1 && body.contains("keyHandover") &&
            body["keyHandover"].is_boolean()) {
            s->relay.set_enabled(body["keyHandover"].get<bool>());
            return json_answer(200, {{"ok", true}});
        }
        if (own_caller(s, req) && body.is_object() && body.size() == 1 && body.contains("capabilities"))
            return s->recorders->set_capabilities(json_text(body["capabilities"]))
                       ? json_answer(200, {{"ok", true}})
                       : error_answer(400, "expected {\"capabilities\": [texts]}");
        if (!own_caller(s, req) || !body.is_object() || !body.value("deletionRequested", Json()).is_boolean())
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
    serve(Gate::OwnerToken, "POST", "/dev/consent", [s](const RecordedRequest& req) {
        // Kept as the world's "consent" member: parsed with the limit the world reads back with.
        const Json body = parse_to_keep(req.body);
        if (!own_caller(s, req) || !body.is_object() ||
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
    serve(Gate::OwnerToken, "POST", "/dev/preferences", [s](const RecordedRequest& req) {
        const Json body = parse_to_keep(req.body);
        if (!own_caller(s, req) || !body.is_object()) return error_answer(400, "expected the preferences object");
        std::lock_guard lk(s->mu);
        s->preferences.update(body);
        return json_answer(200, s->preferences);
    });

    // The person's recent notes from now on ({"items": [...]}, as the list answers them).
    serve(Gate::OwnerToken, "POST", "/dev/recent-notes", [s](const RecordedRequest& req) {
        const Json body = parse_to_keep(req.body);
        if (!own_caller(s, req) || !body.is_object() || !body.contains("items") || !body["items"].is_array())
            return error_answer(400, "expected {\"items\": [...]}");
        s->recordings->set_canned(json_text(body["items"]));
        return json_answer(200, {{"ok", true}});
    });

    // The calendar from now on: {"calendar": {"connected", "events"}, "nudges": {"enabled", "nudges"},
    // "uiState": {"items"}}, each optional and answered as given.
    serve(Gate::OwnerToken, "POST", "/dev/calendar", [s](const RecordedRequest& req) {
        const Json body = parse_to_keep(req.body);
        if (!own_caller(s, req) || !body.is_object())
            return error_answer(400, "expected {\"calendar\", \"nudges\", \"uiState\"} (each optional)");
        std::lock_guard lk(s->mu);
        for (const auto& [name, member] : {std::pair{"calendar", &State::calendar}, std::pair{"nudges", &State::nudges},
                                           std::pair{"uiState", &State::ui_state}})
            if (body.contains(name)) (*s).*member = body[name];
        return json_answer(200, {{"ok", true}});
    });

    // The sign-in road.
    serve(Gate::Public, "GET", "/v1/auth/mode", [s](const RecordedRequest&) {
        return json_answer(
            200, {{"authProvider", "oidc"},
                  {"oidc", {{"issuer", s->base}, {"signIn", "single"}, {"defaultConnectionId", kConnection}}}});
    });
    serve(Gate::Public, "POST", fmt::format("/v1/auth/oidc/{}/begin", kConnection),
          [s](const RecordedRequest& req) { return begin_sign_in(s, req); });
    serve(Gate::OwnPage, "GET", "/sign-in", [s](const RecordedRequest& req) { return sign_in_page(s, req); });
    serve(Gate::OwnPage, "POST", "/sign-in", [s](const RecordedRequest& req) { return sign_in_clicked(s, req); });
    // The exchange is signed by its code: one the person's click handed out and nobody exchanged yet.
    serve(
        Gate::PreSigned, "POST", fmt::format("/v1/auth/oidc/{}/callback", kConnection),
        [s](const RecordedRequest& req) { return exchange_code(s, req); },
        [s](const RecordedRequest& req) { return code_waiting(s, req); },
        [](const RecordedRequest& req) {
            const Json body = parse_within_limits(req.body);
            return error_answer(
                400, body.is_object() && body.value("code", Json()).is_string() ? "invalid_code" : "invalid_request");
        });
    serve(Gate::Session, "GET", "/v1/me", [s](const RecordedRequest& req) {
        if (auto no = refused(s, req)) return *no;
        std::lock_guard lk(s->mu);
        if (s->deletion_requested) return error_answer(401, "account_deletion_in_progress");
        return json_answer(200, {{"user", person()}, {"capabilities", Json::parse(s->recorders->capabilities_json())}});
    });
    serve(Gate::Session, "GET", "/v1/deletion-requests/me", [s](const RecordedRequest&) {
        std::lock_guard lk(s->mu);
        return json_answer(200, {{"cancellable", s->deletion_requested},
                                 {"request",
                                  {{"id", kDeletionRequestId},
                                   {"targetId", kPersonId},
                                   {"targetType", "user"},
                                   {"accountEmail", kPersonEmail}}}});
    });
    // What blocks the person while the account waits for its deletion (velto asks when /v1/me
    // refuses with account_deletion_in_progress, before it counts the account as gone).
    serve(Gate::Session, "GET", "/v1/deletion-requests/blocking-state", [s](const RecordedRequest& req) {
        if (auto no = refused(s, req)) return *no;
        std::lock_guard lk(s->mu);
        if (!s->deletion_requested) return json_answer(200, {{"deletionState", nullptr}});
        return json_answer(200, {{"deletionState",
                                  {{"id", kDeletionRequestId},
                                   {"targetId", kPersonId},
                                   {"targetType", "user"},
                                   {"status", "account_deletion_in_progress"}}}});
    });
    // Calling the deletion off: a second factor first when one is set.
    serve(Gate::Session, "POST", fmt::format("/v1/deletion-requests/{}/cancel", kDeletionRequestId),
          [s](const RecordedRequest& req) {
              if (auto no = refused(s, req)) return *no;
              std::lock_guard lk(s->mu);
              if (!s->deletion_requested) return error_answer(409, "deletion_request_not_cancellable");
              if (s->second_factor == "email" && !s->second_factor_passed)
                  return error_answer(403, "email_code_challenge_required");
              if (s->second_factor == "totp" && !s->second_factor_passed)
                  return error_answer(403, "two_factor_required");
              s->deletion_requested = false;
              s->second_factor_passed = false;
              s->note("the account's deletion was called off");
              return json_answer(200, {{"cancelled", true}});
          });
    serve(Gate::Session, "POST", "/v1/me/security/email-code/challenge", [s](const RecordedRequest& req) {
        if (auto no = refused(s, req)) return *no;
        return json_answer(200, {{"challengeId", kEmailChallengeId},
                                 {"delivery", {{"destination", "a***@velto.test"}}},
                                 {"resendAfterSeconds", 30}});
    });
    const auto passes = [s](const RecordedRequest& req, std::string_view key, std::string_view wrong) {
        if (auto no = refused(s, req)) return *no;
        const Json body = parse_within_limits(req.body);
        if (!body.is_object() || body.value(std::string(key), Json()) != kPassingCode) return error_answer(400, wrong);
        std::lock_guard lk(s->mu);
        s->second_factor_passed = true;
        return json_answer(200, {{"ok", true}});
    };
    serve(Gate::Session, "POST", fmt::format("/v1/me/security/email-code/challenge/{}/verify", kEmailChallengeId),
          [passes](const RecordedRequest& req) { return passes(req, "code", "email_code_invalid"); });
    serve(Gate::Session, "POST", "/v1/me/security/totp/challenge",
          [passes](const RecordedRequest& req) { return passes(req, "code", "totp_invalid"); });
    serve(Gate::Public, "POST", "/v1/me/sessions/current/sign-out", [s](const RecordedRequest& req) {
        const auto token = bearer_of(req);
        std::lock_guard lk(s->mu);
        if (token && s->sessions.erase(*token)) s->note("velto signed out");
        return ScriptedResponse{204, "", ""};
    });
    serve(Gate::Session, "GET", "/v1/me/sessions", [s](const RecordedRequest& req) {
        if (auto no = refused(s, req)) return *no;
        return json_answer(200, Json::array());
    });

    // The person's account.
    serve(Gate::Session, "GET", "/v1/me/processing-consent", [s](const RecordedRequest& req) {
        if (auto no = refused(s, req)) return *no;
        std::lock_guard lk(s->mu);
        if (!s->consent) return error_answer(503, "unavailable");
        return json_answer(200, *s->consent);
    });
    serve(Gate::Session, "POST", "/v1/me/processing-consent", [s](const RecordedRequest& req) {
        if (auto no = refused(s, req)) return *no;
        std::lock_guard lk(s->mu);
        s->consent = Json{{"state", "active"}, {"canWithdraw", true}};
        s->note("the person agreed to cloud processing");
        return json_answer(200, {{"status", "granted"}, {"processingConsent", *s->consent}});
    });
    serve(Gate::Session, "POST", "/v1/me/processing-consent/withdraw", [s](const RecordedRequest& req) {
        if (auto no = refused(s, req)) return *no;
        std::lock_guard lk(s->mu);
        s->consent =
            Json{{"state", "not_granted"}, {"canWithdraw", false}, {"lastWithdrawalAt", "2026-01-01T00:00:00Z"}};
        s->note("the person withdrew the cloud-processing consent");
        return json_answer(200, *s->consent);
    });
    for (const auto& [path, member] :
         {std::pair{"/v1/me/preferences", &State::preferences}, std::pair{"/v1/me/profile", &State::profile}}) {
        serve(Gate::Session, "GET", path, [s, member](const RecordedRequest& req) {
            if (auto no = refused(s, req)) return *no;
            std::lock_guard lk(s->mu);
            return json_answer(200, (*s).*member);
        });
        serve(Gate::Session, "PATCH", path, [s, member](const RecordedRequest& req) {
            if (auto no = refused(s, req)) return *no;
            const Json body = parse_to_keep(req.body);
            if (!body.is_object()) return error_answer(400, "invalid_request");
            std::lock_guard lk(s->mu);
            ((*s).*member).update(body);
            return json_answer(200, (*s).*member);
        });
    }
    for (const auto& [path, member] :
         {std::pair{"/v1/me/calendar/events", &State::calendar}, std::pair{"/v1/me/meeting-nudges", &State::nudges},
          std::pair{"/v1/me/ui-state", &State::ui_state}}) {
        serve(Gate::Session, "GET", path, [s, member](const RecordedRequest& req) {
            if (auto no = refused(s, req)) return *no;
            std::lock_guard lk(s->mu);
            return json_answer(200, (*s).*member);
        });
    }
    // The day's overview and the action items the pages and the offline copies read: none here.
    serve(Gate::Session, "GET", "/v1/me/today", [s](const RecordedRequest& req) {
        if (auto no = refused(s, req)) return *no;
        return json_answer(200, {{"meetings", Json::array()}, {"actionItems", Json::array()}});
    });
    serve(Gate::Session, "GET", "/v1/action-items", [s](const RecordedRequest& req) {
        if (auto no = refused(s, req)) return *no;
        return json_answer(200, {{"items", Json::array()}, {"nextCursor", nullptr}});
    });
    serve(Gate::Session, "GET", "/v1/dictionary-entries", [s](const RecordedRequest& req) {
        if (auto no = refused(s, req)) return *no;
        return json_answer(200, {{"items", Json::array()}, {"nextCursor", nullptr}});
    });

    // Speech, voice edit, usage.
    serve(Gate::Session, "POST", "/v1/openai/transcribe-ad-hoc",
          [s](const RecordedRequest& req) { return transcribe(s, req); });
    serve(Gate::Session, "POST", "/v1/ask", [s](const RecordedRequest& req) { return ask(s, req); });
    // The person's live events, as an event stream of two events.
    serve(Gate::Session, "GET", "/v1/me/events", [s](const RecordedRequest& req) {
        if (auto no = refused(s, req)) return *no;
        return ScriptedResponse{200, "data: one\n\ndata: two\n\n", "text/event-stream"};
    });
    serve(Gate::Session, "POST", "/v1/events", [s](const RecordedRequest& req) {
        if (auto no = refused(s, req)) return *no;
        const Json body = parse_within_limits(req.body);
        if (!body.is_object() || !body.value("events", Json()).is_array()) return error_answer(400, "invalid_request");
        std::lock_guard lk(s->mu);
        for (const auto& event : body["events"]) keep(s->usage, event);
        return json_answer(200, {{"accepted", body["events"].size()}});
    });

    // The meeting start: the recording notice (none needed here), the start report and the role check.
    serve(Gate::Session, "GET", "/v1/me/recording-notice", [s](const RecordedRequest& req) {
        if (auto no = refused(s, req)) return *no;
        return json_answer(200, {{"acknowledgementRequired", false}});
    });
    serve(Gate::Session, "POST", "/v1/me/recording-notice/start", [s](const RecordedRequest& req) {
        if (auto no = refused(s, req)) return *no;
        const Json body = parse_within_limits(req.body);
        std::lock_guard lk(s->mu);
        s->note(body.is_object() && body.value("acknowledged", false) ? "a meeting started (the notice acknowledged)"
                                                                      : "a meeting started");
        return json_answer(200, {{"ok", true}});
    });
    serve(Gate::Session, "GET", "/v1/me/permissions", [s](const RecordedRequest& req) {
        if (auto no = refused(s, req)) return *no;
        return json_answer(200, {{"permissions", {"notes.create", "notes.read"}}});
    });

    // The web application's hand-over and sign-out (its pages go by pattern, below).
    serve(Gate::Session, "POST", "/v1/auth/web-session/app-codes",
          [s](const RecordedRequest& req) { return mint_app_code(s, req); });
    // The hand-over is signed by its one-time code (the binding cookie is the handler's to check).
    serve(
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
    serve(Gate::Session, "POST", "/v1/auth/web-session/sign-out",
          [s](const RecordedRequest& req) { return web_sign_out(s, req); });

    // The web application's script and style.
    serve(Gate::Public, "GET", "/app.js", [](const RecordedRequest&) {
        return ScriptedResponse{200, std::string(web_app_script()), "text/javascript; charset=utf-8"};
    });
    serve(Gate::Public, "GET", "/app.css", [](const RecordedRequest&) {
        return ScriptedResponse{200, std::string(web_app_style()), "text/css; charset=utf-8"};
    });

    // The register's control, then the key hand-over relay, the recorder register and the move
    // service, the upload road, crash reports and the web application's pages go by path patterns.
    // (The patterns live in the state: their handlers see it without owning it.)
    const auto path_is = [](std::string_view path) {
        return [path](const RecordedRequest& req) { return req.path == path; };
    };
    const auto recorders = [s = unowned](const RecordedRequest& req) {
        if (auto answer = s->recorders->answer(req)) return *answer;
        return error_answer(404, "not_found");
    };
    const auto notes_road = [s = unowned](const RecordedRequest& req) {
        if (auto answer = s->recordings->answer(req)) return *answer;
        return error_answer(404, "not_found");
    };
    serve_pattern(Gate::OwnerToken, {{"POST", "/dev/recorders"}}, path_is("/dev/recorders"), recorders);
    serve_pattern(
        Gate::Session,
        {{"POST", "/v1/key-handover/links"}, {"GET", "/v1/key-handover/links/x"}, {"PUT", "/v1/key-handover/links/x"}},
        [](const RecordedRequest& req) { return HandoverRelay::handles(req.path); },
        [s = unowned](const RecordedRequest& req) { return s->relay.answer(req); });
    serve_pattern(
        Gate::Session,
        {{"GET", "/v1/me/devices"},
         {"POST", "/v1/devices/claim-check"},
         {"POST", "/v1/devices/setup-reservations"},
         {"POST", "/v1/devices/new/confirm"},
         {"PUT", "/v1/devices/x/status"},
         {"GET", "/v1/devices/x/imported-files"},
         {"POST", "/v1/velto-move/presence"},
         {"POST", "/v1/velto-move/requests"},
         {"GET", "/v1/velto-move/inbox"}},
        [](const RecordedRequest& req) { return RecorderService::handles(req.path); }, recorders);
    // An upload's storage address is signed by its ids: a recording's (random) and its open session's.
    serve_pattern(
        Gate::PreSigned, {{"PUT", "/storage/x/s1/whole"}, {"PUT", "/storage/x/s1/part/1"}},
        [](const RecordedRequest& req) { return req.path.starts_with("/storage/"); }, notes_road,
        [s = unowned](const RecordedRequest& req) { return s->recordings->upload_open(req.path); },
        [](const RecordedRequest&) { return error_answer(404, "no_such_upload"); });
    serve_pattern(
        Gate::Session,
        {{"GET", "/v1/recordings"},
         {"POST", "/v1/recordings"},
         {"GET", "/v1/recordings/x"},
         {"GET", "/v1/recordings/x/audio"},
         {"PATCH", "/v1/recordings/x"},
         {"DELETE", "/v1/recordings/x"}},
        [](const RecordedRequest& req) { return Recordings::handles(req.path); }, notes_road);
    // A crash report is signed by the key of the intake's address (the DSN velto is given).
    serve_pattern(
        Gate::PreSigned, {{"POST", "/api/1/envelope/"}, {"POST", "/api/1/store/"}},
        [](const RecordedRequest& req) { return req.method == "POST" && crash_intake_path(req.path); },
        [s = unowned](const RecordedRequest& req) {
            std::lock_guard lk(s->mu);
            keep(s->crashes, {{"envelope", shown_body(req)}});
            s->note("a crash report arrived");
            return json_answer(200, {{"id", random_hex(16)}});
        },
        [s = unowned](const RecordedRequest& req) { return same_secret(crash_key_of(req), s->crash_key); },
        [](const RecordedRequest&) { return error_answer(401, "unauthorized"); });
    // The web application's pages for a web session; without one, its sign-in.
    serve_pattern(
        Gate::Session, {{"GET", "/notes"}, {"GET", "/notes/x"}, {"GET", "/settings"}},
        [](const RecordedRequest& req) {
            return req.method == "GET" && !req.path.starts_with("/v1/") && !req.path.starts_with("/dev/") &&
                   !req.path.starts_with("/storage/");
        },
        [s = unowned](const RecordedRequest& req) { return web_page(s, req).value_or(error_answer(404, "not_found")); },
        {}, [s = unowned](const RecordedRequest& req) { return redirect(origin_of(s, req) + "/sign-in"); });
    l.otherwise([s](const RecordedRequest& req) {
        for (const auto& route : s->patterns) {
            if (!route.matches(req)) continue;
            if (auto no = gate_refusal(s, route, req)) return *no;
            return route.handler(req);
        }
        if (!own_host(s, req)) return error_answer(403, "not_this_service");
        return error_answer(404, "not_found");
    });

    // The web origin: the web application's pages at its root, and the service's routes beside them,
    // so that its pages reach the API on their own origin with the web session's cookie.
    web_->keep_last(1);
    web_->otherwise([s, &l](const RecordedRequest& req) {
        if (req.method == "GET" && req.path == "/")
            return own_host(s, req) ? redirect("/notes") : error_answer(403, "not_this_service");
        return l.route(req);
    });

    // The world is written once it may have changed (a request that is not a read, or a note of what
    // the service did), at most twice a second, and only when it differs from the last one written: an
    // idle service never serialises it.
    l.after_each([raw](const RecordedRequest& req) {
        if (req.method == "GET" || req.method == "HEAD") return;
        std::lock_guard lk(raw->mu);
        raw->touched();
    });
    if (s->keeps_world)
        keeper_ = std::thread([raw] {
            std::unique_lock lk(raw->mu);
            while (!raw->ending) {
                raw->keeper_wake.wait(lk, [raw] { return raw->ending || raw->world_changed; });
                if (raw->ending) break;
                raw->world_changed = false;
                lk.unlock();
                (void)keep_world(*raw, *raw->options.world_file);
                lk.lock();
                raw->keeper_wake.wait_for(lk, std::chrono::milliseconds(500), [raw] { return raw->ending; });
            }
        });
}

DevService::~DevService() {
    // No handler runs once the servers stopped (the long polls of the relay and of the move service
    // answer at once); then the transcriptions are waited for, and the world is written once more.
    state_->relay.shut_down();
    state_->recorders->stop_waits();
    web_->stop();
    loopback_->stop();
    if (keeper_.joinable()) {
        {
            std::lock_guard lk(state_->mu);
            state_->ending = true;
        }
        state_->keeper_wake.notify_all();
        keeper_.join();
        (void)keep_world(*state_, *state_->options.world_file);
    }
    state_->recordings.reset();
    {
        std::error_code ec;
        std::filesystem::remove(state_->token_header, ec);
    }
    if (state_->own_folder) {
        std::error_code ec;
        std::filesystem::remove_all(state_->folder, ec);
    }
}

void DevService::said(std::string words) {
    std::lock_guard lk(state_->mu);
    state_->words.add({std::move(words), {}, said_now()});
}

std::string DevService::issue_session() const {
    std::lock_guard lk(state_->mu);
    return state_->issue_session();
}

const std::string& DevService::own_token() const { return state_->own_token; }

std::filesystem::path DevService::token_header_file() const { return state_->token_header; }

std::string DevService::crash_dsn() const {
    return fmt::format("http://{}@{}/1", state_->crash_key, state_->base.substr(std::string_view("http://").size()));
}

std::vector<GatedRoute> DevService::routes() const { return state_->table; }

void DevService::request_deletion(bool requested) {
    std::lock_guard lk(state_->mu);
    state_->deletion_requested = requested;
}

}  // namespace velto::dev_service
