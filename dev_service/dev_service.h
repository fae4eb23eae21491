#pragma once
// The development service: a loopback stand-in for velto's web service, for running velto on a
// machine with nothing else (scripts/run starts it on velto's compiled-in development origin,
// 127.0.0.1:4000) and for the tests (on free ports). It is never part of a release.
//
// What it answers (its state in memory, and in its world file when it has one):
// - the sign-in road: the sign-in mode, the start of a browser sign-in, the browser's sign-in page
//   (GET /sign-in), where one click signs the development person in and returns through the deep
//   link (handed to velto by a second start of the program when the service knows it, as the
//   system would), the code exchange, the person, a deletion request and the sign-out;
// - the person's profile, preferences, processing consent and dictionary (empty), this PC's sessions;
// - the person's calendar, meeting reminders and interface state (empty until POST /dev/calendar);
// - the meeting start (recording notice, start report, permissions) and the meeting upload road
//   with its notes (recordings.h: one recording per meeting, resumable sessions, parts plans, the
//   audio kept on disk under its folder, completion and processing answered once per recording);
// - the ask endpoint (voice edit) and the transcription endpoint: with a speech model it
//   transcribes with velto's own engine, without one it answers the words that were last handed to
//   it (POST /dev/said, which the dev shell's "say" route calls);
// - the key hand-over relay between two PCs of the person (handover_relay.h);
// - usage events and crash reports, kept and shown on their own page (GET /intake);
// - the recorder register and the move service (recorder_service.h): claim-checks, set-up
//   reservations, key confirms, the person's devices and their status, presence, move requests and
//   inboxes; POST /dev/recorders scripts a recorder, and the page lists the register;
// - a small web application (web_app.h) on a second port, the web origin: the hand-over from velto's
//   window, the notes list, a note with its transcript and audio, and the settings.
// Only the sessions its code exchange issued (kept in its world until they sign out) and the web
// application's cookie sessions are answered as the person; any other token gets 401. JSON bodies
// nested deeper than velto's own limit (platform/json_limits.h) are refused, as is a world file
// that deep. Its folder and files are the person's alone (0700 and 0600).
// Every route passes the one gate its table names (route_gate.h, routes()), checked before its
// handler runs, and only under the service's own host names. GET / is its page: to anyone here the
// service's state (how it transcribes, how much it holds and did), and opened with its own token
// (?token=) what it did, the words waiting, the register and the last requests; GET /intake?token=
// the usage events and crash reports. GET /dev/requests?token=
// lists the requests as JSON (a body that is not UTF-8 as its size and first bytes) and POST
// /dev/sessions?token= hands out a session of the person, both only with the token of its own
// callers (own_token(), printed at its start); crash reports come only with the key of its crash
// intake's address (crash_dsn()); GET /dev/service
// says that this is the development service and where its two origins are;
// POST /dev/account {"deletionRequested": bool} marks the account; {"keyHandover": bool} switches
// the key hand-over relay (handover_relay.h); {"capabilities": [texts]} changes what GET /v1/me says
// the account may do (by default it may connect a recorder on this computer and import its
// recordings over Bluetooth).
//
// Both ports are bound exclusively: a second service on a taken port fails to start with
// "127.0.0.1:4000 is in use by another program".
//
// Locks: one mutex around its state; the recordings have their own (taken before the state's, never
// after); the speech engine has a lock of its own, so one transcription runs at a time.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dev_service/loopback_service.h"
#include "dev_service/route_gate.h"

namespace velto::dev_service {

// The header that carries the service's own token to its controls (POST /dev/...): the dev shell
// and the tests send it; the service writes it, with the token, to dev-token-<port>.header in its
// folder for the person's curl (-H @file).
inline constexpr const char* kTokenHeader = "x-velto-dev-token";

// The one person of the development service.
inline constexpr const char* kPersonId = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
inline constexpr const char* kPersonEmail = "ann@velto.test";
inline constexpr const char* kPersonName = "Ann Example";
// The sign-in connection the mode names.
inline constexpr const char* kConnection = "0f8fad5b-d9cb-469f-a165-70867728950e";

struct DevServiceOptions {
    // 0: a free port.
    int port = 0;
    // The web application's port (0: a free one).
    int web_port = 0;
    // Where uploaded audio is kept; none: a new temporary folder, removed when the service ends.
    std::optional<std::filesystem::path> folder;
    // How long a note stays "processing" after its processing started, at least.
    std::chrono::milliseconds processing_time{3000};
    // A whisper.cpp model file to transcribe with; none: the transcription answers the words said.
    std::optional<std::filesystem::path> speech_model;
    // How many processors its speech engine may use; none: as the system reports.
    std::optional<unsigned> speech_processors;
    // The velto program a sign-in's deep link is handed to (started with the link, as the system
    // starts it); none: the sign-in page shows the link only.
    std::optional<std::filesystem::path> velto;
    // The folder of the simulated recorders (VELTO_SIM_RECORDERS): the register knows those placed
    // as another person's; none: it knows only what it is told.
    std::optional<std::filesystem::path> sim_recorders;
    // The file the service keeps its world in across restarts (the sessions it issued and the web sessions, the
    // person's preferences, profile, consent and calendar, the words said that wait for their take,
    // the recordings and their notes, the recorder register): read at the start, written (temporary name, flush,
    // rename) a moment after each change and at the end. A file that is there but cannot be read is never written over:
    // it is set aside under a name of its own (and the service says so on stderr) and the run starts a new world; where
    // it cannot be moved, the run keeps its world in memory only. None: in memory only.
    std::optional<std::filesystem::path> world_file;
    // Starts the world from nothing: the world file is removed once both ports are the service's
    // (a start that fails on a taken port leaves a running service's world alone).
    bool fresh_world = false;
};

class DevService {
public:
    explicit DevService(DevServiceOptions options = {});
    ~DevService();
    DevService(const DevService&) = delete;
    DevService& operator=(const DevService&) = delete;

    // Its routes; a test may replace any of them.
    LoopbackService& loopback() { return *loopback_; }
    std::string base_url() const { return loopback_->base_url(); }
    int port() const { return loopback_->port(); }
    // The web application's address ("http://127.0.0.1:PORT").
    std::string web_base_url() const { return web_->base_url(); }

    // A new session of the person, as a finished sign-in hands one to velto: for a caller in this
    // process that asks the service as the person.
    std::string issue_session() const;
    // The token of the service's own callers (GET /dev/requests?token=, POST /dev/sessions?token=).
    const std::string& own_token() const;
    // The file that holds the own token as a header line (curl -H @file).
    std::filesystem::path token_header_file() const;
    // The address of its crash intake ("http://<key>@127.0.0.1:PORT/1"): a crash report reporter
    // given it sends its reports with its key, which the intake takes them by. New with every start.
    std::string crash_dsn() const;
    // Its route table: each route with the one gate it passes (route_gate.h), a pattern's at the
    // addresses it is walked at.
    std::vector<GatedRoute> routes() const;

    // Words the next transcription answers when there is no speech model.
    void said(std::string words);
    // The account waits for its deletion: the person is refused from now on.
    void request_deletion(bool requested);

    struct State;

private:
    std::unique_ptr<LoopbackService> loopback_;
    std::unique_ptr<LoopbackService> web_;
    std::shared_ptr<State> state_;
    // Writes the world file while the service runs.
    std::thread keeper_;
};

}  // namespace velto::dev_service
