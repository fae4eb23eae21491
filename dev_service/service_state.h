#pragma once
// The development service's own state (DevService::State) and the helpers its routes share: their
// answers, who a request comes from, the route table the groups of routes enter theirs in, and the
// world file. For dev_service's own files alone; nothing outside dev_service/ includes it.
//
// Locks as dev_service.h says: `mu` around the state; the recordings' own lock is taken before it,
// never after; `speech_mu` around the speech engine, one transcription at a time.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "dev_service/dev_service.h"
#include "dev_service/handover_relay.h"
#include "dev_service/loopback_service.h"
#include "dev_service/recorder_service.h"
#include "dev_service/recordings.h"
#include "dev_service/route_gate.h"
#include "dev_service/said_words.h"
#include "dev_service/transcriber.h"

namespace velto::dev_service {

using Json = nlohmann::json;

// How many notes, usage events and crash reports the service keeps, and how much of a request's
// body its record holds (and its pages show).
inline constexpr std::size_t kIntakeKept = 200;
inline constexpr std::size_t kBodyShown = 4096;
// The largest body a route takes: a dictation's take (ten minutes of 16 kHz audio, some 19 MB)
// with room to spare; an upload's storage address takes one meeting upload (a WAV image of 500
// MiB at most) and its framing. A body announced larger is refused before any of it is read.
inline constexpr std::size_t kBodyLimit = 32u << 20;
inline constexpr std::size_t kUploadBodyLimit = (500u << 20) + (1u << 20);
// What every session the service issues begins with.
inline constexpr const char* kTokenPrefix = "dev-session-";

// `bytes` random bytes as lower-case hexadecimal.
std::string random_hex(std::size_t bytes);

// A sign-in begun in velto, until its code is exchanged.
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
        // Whether the signature is in the body (a code exchanged), so that the gate can be passed
        // only once the body is read; and the largest body the route takes.
        bool signed_in_body = false;
        std::size_t body_limit = kBodyLimit;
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
    // How this run transcribes, as its page says it (HTML).
    std::string transcription_mode() const;
};

using SharedState = std::shared_ptr<DevService::State>;

// ---- Answers ----

// Texts a client sent that are not UTF-8 (a path, a form field) are written with replacement
// characters: no answer fails on what a client sent.
std::string json_text(const Json& body);
ScriptedResponse json_answer(int status, const Json& body);
ScriptedResponse error_answer(int status, std::string_view code);
// A page of the service's own, with a policy that runs no script and is framed by nobody.
ScriptedResponse page_answer(int status, std::string html);
// A whole page of the service's own look: its title as its heading, then the body (HTML).
std::string page(std::string_view title, std::string_view body);
ScriptedResponse redirect(std::string location, std::optional<std::string> cookie = std::nullopt);

// The bearer token of the request, whatever it is (whether the service gave it is the state's to say).
std::optional<std::string> bearer_of(const RecordedRequest& req);
// Whether two secrets are equal, compared in a time that does not tell how much of them matched.
bool same_secret(std::string_view a, std::string_view b);

// Now as the page shows when words were said.
std::string said_now();

// The body as the service's pages and GET /dev/requests show it: text up to kBodyShown bytes, or
// the size and a hexadecimal head of a body that is not UTF-8. The record may hold only the body's
// head, cut anywhere.
std::string shown_body(const RecordedRequest& req);

// ---- Who asks ----

// A request that finishes a sign-in or reads what the service was sent (sign-in codes, sessions):
// the service's own, and not of a page without an origin of its own (a sandboxed frame, a document
// of data), which would finish a waiting sign-in without the person's click.
bool own_page_request(const SharedState& s, const RecordedRequest& req);
// A caller of the service's own: its own host, no page of another site, and the token the service
// printed at its start (the header of dev-token-<port>.header, or ?token=).
bool own_caller(const SharedState& s, const RecordedRequest& req);
// Whether the request names one of the service's own hosts: 127.0.0.1 or localhost at its API port
// or at its web application's port.
bool own_host(const SharedState& s, const RecordedRequest& req);
// The person behind the request: nothing (and the answer to give) when it carries no live session.
std::optional<ScriptedResponse> refused(const SharedState& s, const RecordedRequest& req);
// The web application's session cookie, for a request of its own pages: a read, or a change sent from
// one of the service's origins (another site's form never counts). Called with the state's lock held.
std::optional<std::string> web_cookie_session(const SharedState& s, const RecordedRequest& req);

// ---- The route table ----

// The one table every group of routes enters its routes in while the service is made, each route
// with the one gate it passes (route_gate.h), checked before its handler runs.
// The exact routes by method and path, with their gates, as the check of a request's head finds them.
using ExactRoutes = std::map<std::pair<std::string, std::string>, DevService::State::PatternRoute>;

// Where a pre-signed route's signature is: in the request's head (its address, its headers), or in
// its body, which the gate then waits for.
enum class SignedIn { Head, Body };

struct RouteTable {
    using Check = std::function<bool(const RecordedRequest&)>;
    // Where the exact routes are served (the API's port; the web origin passes its requests on).
    LoopbackService& api;
    // The state as the exact routes' handlers hold it (the loopback service owns them), and as the
    // patterns' handlers see it without owning it (they live in the state).
    SharedState state;
    SharedState unowned;
    // The exact routes' gates, for the check of every request's head (the loopback services own it,
    // as they own the routes' handlers).
    std::shared_ptr<ExactRoutes> exact;

    // A route of one method and path.
    void serve(Gate gate, const std::string& method, const std::string& path, Handler handler, Check signed_by = {},
               Handler refusal = {}, SignedIn signed_in = SignedIn::Head) const;
    // A pattern's route, with the addresses a test walks it at; the patterns are tried in the order
    // they were entered.
    void serve_pattern(Gate gate, std::vector<std::pair<std::string, std::string>> walked, Check matches,
                       Handler handler, Check signed_by = {}, Handler refusal = {},
                       std::size_t body_limit = kBodyLimit) const;
};

// The answer that refuses a request by its head, before its body is read: the gate of the route it
// names refuses it, or it announces a body larger than that route takes (or, naming no route,
// larger than any route takes); nothing when it may go on. The gate of a route signed in its body
// is left to the route's own check, once the body is read.
std::optional<ScriptedResponse> head_refusal(const SharedState& s, const ExactRoutes& exact,
                                             const RecordedRequest& head);

// The answer of the first pattern that matches a request no exact route names, past its gate.
ScriptedResponse pattern_answer(const SharedState& s, const RecordedRequest& req);

// The groups of routes, entered in this order (the patterns among them are tried in it).
// The service's page and intake, and its controls (GET /dev/..., POST /dev/...).
void add_dev_controls(const RouteTable& table);
// The sign-in road: the mode, the browser's sign-in, the code exchange, the person, a deletion
// request with its second factor, the sign-out and this PC's sessions.
void add_sign_in_routes(const RouteTable& table);
// The person's account: consent, preferences, profile, calendar and the rest velto reads.
void add_account_routes(const RouteTable& table);
// The recorder register and the move service, its control, and the key hand-over relay.
void add_recorder_routes(const RouteTable& table);
// Speech, voice edit and usage, the meeting start, the upload road and the crash intake.
void add_meeting_routes(const RouteTable& table);
// The web application's hand-over, sign-out, script, style and pages.
void add_web_app_routes(const RouteTable& table);

// ---- The service's own pages ----

// GET /: the service's state to anyone here; what the person said, sent and holds only to its owner.
ScriptedResponse home_page(const SharedState& s, const LoopbackService& loopback, bool owner);
// GET /intake: the crash reports and the usage events.
ScriptedResponse intake_page(const SharedState& s);

// ---- The world file ----

// Reads the world file at the start (a file that does not read is set aside, or left alone).
void open_world(DevService::State& s, const std::filesystem::path& file);
// Writes the world when it changed; false when the write failed.
bool keep_world(DevService::State& s, const std::filesystem::path& file);
// The keeper's thread: writes the world a moment after it may have changed, until the service ends.
void keep_world_while_running(DevService::State& s);

}  // namespace velto::dev_service
