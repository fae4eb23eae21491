#pragma once
// The development service: a loopback stand-in for velto's web service, for running velto on a
// machine with nothing else (scripts/run starts it on velto's compiled-in development origin,
// 127.0.0.1:4000) and for the tests (on free ports). It is never part of a release.
//
// What it answers, with its state in memory only:
// - the sign-in road: the sign-in mode, the start of a browser sign-in, the browser's sign-in page
//   (GET /sign-in), where one click signs the development person in and returns through the deep
//   link (handed to velto by a second start of the program when the service knows it, as the
//   system would), the code exchange, the person, a deletion request and the sign-out;
// - the person's profile, preferences, processing consent and dictionary (empty), this PC's sessions;
// - the person's calendar, meeting reminders and interface state (empty until POST /dev/calendar);
// - the meeting upload road (recording, consent, upload session, storage parts, completion,
//   processing), the ask endpoint (voice edit) and the transcription endpoint: with a speech model
//   it transcribes with velto's own engine, without one it answers the words that were last handed
//   to it (POST /dev/said, which the dev shell's "say" route calls);
// - usage events and crash reports, kept and shown on their own page (GET /intake).
// GET / is its page: how it transcribes, the sign-ins, the last requests. GET /dev/requests lists
// the requests as JSON; POST /dev/account {"deletionRequested": bool} marks the account.
//
// Locks: one mutex around its state; the speech engine has a lock of its own, so one transcription
// runs at a time (a few seconds for a short take). Time limits: none of its own.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "dev_service/loopback_service.h"

namespace velto::dev_service {

// The one person of the development service.
inline constexpr const char* kPersonId = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
inline constexpr const char* kPersonEmail = "ann@velto.test";
inline constexpr const char* kPersonName = "Ann Example";
// The sign-in connection the mode names.
inline constexpr const char* kConnection = "0f8fad5b-d9cb-469f-a165-70867728950e";

struct DevServiceOptions {
    // 0: a free port.
    int port = 0;
    // A whisper.cpp model file to transcribe with; none: the transcription answers the words said.
    std::optional<std::filesystem::path> speech_model;
    // The velto program a sign-in's deep link is handed to (started with the link, as the system
    // starts it); none: the sign-in page shows the link only.
    std::optional<std::filesystem::path> velto;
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

    // Words the next transcription answers when there is no speech model.
    void said(std::string words);
    // The account waits for its deletion: the person is refused from now on.
    void request_deletion(bool requested);

    struct State;

private:
    std::unique_ptr<LoopbackService> loopback_;
    std::shared_ptr<State> state_;
};

}  // namespace velto::dev_service
