#pragma once
// The development service's recordings: the meeting upload road as velto's upload client walks it,
// and the notes it makes of what was uploaded.
//
// - POST /v1/recordings: one recording per client recording id (a second creation with the same id,
//   a retry or the note made at a meeting's start, answers the same recording);
// - its consent and transcript language; an upload session that is resumable (a second session
//   request for the same size and checksum answers the open session, with the parts already
//   received), with a parts plan when the client asks for parts; GET .../parts for the plan again;
// - storage PUTs under /storage/ on the service's own address, each part kept in a file;
// - the completion: the audio is joined, checked against its size and checksum, and kept as one file
//   under the service's folder; a second completion answers as the first;
// - the processing start, once per recording however often it is asked for: the note is
//   "processing" for a few seconds, then "ready" with the transcript the speech engine made (with a
//   model) or a line saying none was made;
// - the notes list, a note's detail, its jobs (for velto's notes watch), its organisation (for the
//   offline copies) and its audio;
// - of an import from a recorder, its channel, the recorder's serial and file ids and the audio's
//   size and digest, which the account's imported files of a device answer.
//
// Locks: one mutex around the recordings; transcriptions run on threads of their own (joined when
// the service ends), outside it.
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "dev_service/loopback_service.h"

namespace velto::dev_service {

// The text of a WAV take, or why there is none.
using TranscribeAudio =
    std::function<std::expected<std::string, std::string>(const std::string& wav, const std::string& language)>;

struct RecordingsOptions {
    // Where the audio is kept (created when missing).
    std::filesystem::path folder;
    // The service's own address: the storage addresses it hands out start with it.
    std::string base;
    // None: no transcript is made.
    TranscribeAudio transcribe;
    // How long a note stays "processing" at least.
    std::chrono::milliseconds processing_time{3000};
    // A line for the service's page of what happened.
    std::function<void(std::string)> note;
    // The account's interface language, for the titles the service gives; none: English.
    std::function<std::string()> language;
};

class Recordings {
public:
    explicit Recordings(RecordingsOptions options);
    ~Recordings();
    Recordings(const Recordings&) = delete;
    Recordings& operator=(const Recordings&) = delete;

    // The answer to a request of the upload road, the notes or storage; nothing for other paths.
    // The caller has checked the session of /v1/ requests already.
    std::optional<ScriptedResponse> answer(const RecordedRequest& req);
    static bool handles(std::string_view path);
    // Whether the path is the storage address of an upload that is open (/storage/<recording>/
    // <session>/...): what a pre-signed address's ids say.
    bool upload_open(std::string_view path) const;

    // The recent notes listed after the uploaded ones (the service's canned notes), as the list's items.
    void set_canned(std::string items_json);
    // The number of notes made of uploads.
    std::size_t note_count() const;
    // What the account holds of a recorder's files, as GET /v1/devices/<id>/imported-files answers
    // it without the switch: {"withAudio", "pendingUploads", "audio"} (a JSON object text).
    std::string imported_files(const std::string& serial) const;

    // The recordings as the service keeps them across its restarts (a JSON value), and their
    // restoring at a start: a note still being transcribed when the service ended is ready, with a
    // line saying its transcript was cut off. False when the value is not such a world.
    nlohmann::json world() const;
    bool restore(const nlohmann::json& world);

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace velto::dev_service
