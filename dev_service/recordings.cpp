#include "dev_service/recordings.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/base/atomic_file.h"
#include "core/base/encoding.h"
#include "core/meeting/titles.h"
#include "dev_service/json_body.h"
#include "platform/file.h"
#include "platform/local_time.h"
#include "platform/random.h"
#include "platform/tree_removal.h"

namespace velto::dev_service {
namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr const char* kNoModel =
    "No transcript was made: this development service has no speech model (VELTO_DEV_SPEECH_MODEL names one).";
constexpr std::size_t kNotesListed = 100;

std::string recording_text(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }
ScriptedResponse json_reply(int status, const Json& body) {
    return ScriptedResponse::json(status, recording_text(body));
}
ScriptedResponse failure(int status, std::string_view code) { return json_reply(status, {{"error", code}}); }

// A recording id as the service gives them: a random UUID (velto lists only such ids among its
// recent notes).
std::string fresh_id() {
    std::vector<std::byte> buf(16);
    if (!platform::system_random().fill(buf)) throw std::runtime_error("no random bytes for a recording id");
    buf[6] = (buf[6] & std::byte{0x0f}) | std::byte{0x40};
    buf[8] = (buf[8] & std::byte{0x3f}) | std::byte{0x80};
    std::string out;
    for (std::size_t i = 0; i < buf.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += fmt::format("{:02x}", static_cast<unsigned>(buf[i]));
    }
    return out;
}

std::string now_text() {
    return fmt::format("{:%Y-%m-%dT%H:%M:%S}Z",
                       std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
}

std::string trimmed(const Json& body, const char* name) {
    if (!body.is_object() || !body.contains(name) || !body[name].is_string()) return {};
    std::string text = body[name].get<std::string>();
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The title the service gives a note whose title velto left to it (`titleGenerated`, no title):
// the meeting's time as recorded, in this machine's local time and in the form velto's own titles
// take in the account's language ("Meeting on Dec 19, 2026, 08:35", "Meeting am 19.12.2026, 08:35"),
// else none.
std::string service_title(const Json& body, const std::string& recorded_at, std::string_view language) {
    if (!body.is_object() || !body.value("titleGenerated", false) || recorded_at.size() < 16) return {};
    platform::CivilTime utc;
    const char* t = recorded_at.c_str();
    if (std::sscanf(t, "%4d-%2d-%2dT%2d:%2d", &utc.year, &utc.month, &utc.day, &utc.hour, &utc.minute) != 5 ||
        utc.month < 1 || utc.month > 12)
        return {};
    const std::int64_t at = platform::seconds_as_utc(utc);
    const auto local = platform::local_civil_time(std::chrono::system_clock::time_point(std::chrono::seconds(at)));
    const auto offset_minutes =
        local ? static_cast<std::int32_t>((platform::seconds_as_utc(*local) - at) / 60) : std::int32_t{0};
    return core::meeting::make_title(language, at * 1000, offset_minutes, std::nullopt, at * 1000);
}

std::optional<std::uint64_t> count_of(const Json& body, const char* name) {
    if (!body.is_object() || !body.contains(name) || !body[name].is_number_unsigned()) return std::nullopt;
    return body[name].get<std::uint64_t>();
}

std::string extension_of(std::string_view content_type) {
    if (content_type.starts_with("audio/wav") || content_type.starts_with("audio/x-wav")) return ".wav";
    if (content_type.starts_with("audio/ogg")) return ".ogg";
    return ".audio";
}

// A recording's or session's id as the service makes them, fit to name a file in its folder (a world
// file may name anything).
bool file_name_id(std::string_view id) {
    return !id.empty() && id.size() <= 64 &&
           id.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-_") ==
               std::string_view::npos;
}

// A folder of the service's made the person's alone (0700), before a file goes in.
void private_folder(const std::filesystem::path& folder) { (void)platform::create_private_folder(folder); }

struct Session {
    std::string id;
    std::uint64_t byte_size = 0;
    std::string checksum;
    std::string content_type;
    std::uint64_t part_size = 0;  // 0: one piece
    std::uint32_t part_count = 0;
    std::map<std::uint32_t, std::string> received;  // part number -> ETag
    std::optional<std::string> whole;               // the ETag of the one-piece upload
};

struct Recording {
    std::string id;
    std::string client_id;
    std::string title;
    std::string recorded_at;
    std::string created_at;
    std::string language;
    std::map<std::string, Session> sessions;
    int next_session = 1;
    std::optional<Json> completion;  // the first completion's answer, given again to every later one
    std::optional<Json> processing;  // likewise for the processing start
    Clock::time_point ready_after{};
    bool transcribing = false;
    std::optional<std::string> transcript;
    std::string no_transcript;
    std::filesystem::path audio;
    std::string content_type;
    std::uint64_t audio_bytes = 0;
    // An import from a recorder: its channel, the recorder's serial and the files it came from
    // ("<dir>/<name>", the first take first), and the digest of the audio once it is in.
    std::string import_channel;
    std::string source_serial;
    std::vector<std::string> source_files;
    std::string digest;
    // What the recorder's own files were, as the upload names them (file id: size and SHA-256 of
    // the recorder's bytes), for each file it gave both; the account answers these for its files.
    std::map<std::string, std::pair<std::uint64_t, std::string>> source_bytes;
};

// The recorder files' sizes and digests of an upload's "sourceDeviceFiles", for the files it names.
std::map<std::string, std::pair<std::uint64_t, std::string>> source_bytes_of(const Json& body,
                                                                             const std::vector<std::string>& files) {
    std::map<std::string, std::pair<std::uint64_t, std::string>> out;
    if (!body.is_object() || !body.contains("sourceDeviceFiles") || !body["sourceDeviceFiles"].is_array()) return out;
    for (const auto& f : body["sourceDeviceFiles"]) {
        if (!f.is_object() || !f.value("fileId", Json()).is_string() ||
            !f.value("byteSize", Json()).is_number_unsigned() || !f.value("sha256", Json()).is_string())
            continue;
        const auto id = f["fileId"].get<std::string>();
        if (std::find(files.begin(), files.end(), id) == files.end()) continue;
        out[id] = {f["byteSize"].get<std::uint64_t>(), f["sha256"].get<std::string>()};
    }
    return out;
}

Json source_bytes_json(const std::map<std::string, std::pair<std::uint64_t, std::string>>& bytes) {
    Json out = Json::object();
    for (const auto& [id, b] : bytes) out[id] = {{"byteSize", b.first}, {"sha256", b.second}};
    return out;
}

// The texts of a list member, when it is a list of texts.
std::vector<std::string> texts_of(const Json& body, const char* name) {
    std::vector<std::string> out;
    if (!body.is_object() || !body.contains(name) || !body[name].is_array()) return out;
    for (const auto& item : body[name])
        if (item.is_string()) out.push_back(item.get<std::string>());
    return out;
}

}  // namespace

struct Recordings::State {
    RecordingsOptions options;
    mutable std::mutex mu;
    std::map<std::string, Recording> recordings;
    std::vector<std::string> order;  // ids, oldest first
    Json canned = Json::array();
    std::vector<std::thread> workers;

    void note(std::string text) const {
        if (options.note) options.note(std::move(text));
    }
    std::filesystem::path folder_of(const std::string& id) const { return options.folder / id; }
    std::filesystem::path part_file(const Recording& r, const Session& s, std::uint32_t n) const {
        return folder_of(r.id) / fmt::format("session-{}.part-{}", s.id, n);
    }
    std::filesystem::path whole_file(const Recording& r, const Session& s) const {
        return folder_of(r.id) / fmt::format("session-{}.whole", s.id);
    }

    bool ready(const Recording& r) const { return r.processing && !r.transcribing && Clock::now() >= r.ready_after; }
    std::string status(const Recording& r) const {
        if (!r.completion) return "created";
        if (!r.processing) return "uploaded";
        return ready(r) ? "ready" : "processing";
    }

    Json plan(const Recording& r, const Session& s) const {
        Json received = Json::array();
        for (const auto& [n, etag] : s.received)
            received.push_back({{"partNumber", n},
                                {"etag", etag},
                                {"byteSize", n < s.part_count ? s.part_size : s.byte_size - (n - 1) * s.part_size}});
        Json targets = Json::array();
        for (std::uint32_t n = 1; n <= s.part_count; ++n)
            targets.push_back({{"partNumber", n},
                               {"method", "PUT"},
                               {"url", fmt::format("{}/storage/{}/{}/part/{}", options.base, r.id, s.id, n)},
                               {"headers", Json::object()}});
        return {
            {"partSizeBytes", s.part_size}, {"partCount", s.part_count}, {"received", received}, {"targets", targets}};
    }

    Json session_answer(const Recording& r, const Session& s) const {
        return {{"sessionId", s.id},
                {"status", "open"},
                {"upload",
                 {{"method", "PUT"},
                  {"url", fmt::format("{}/storage/{}/{}/whole", options.base, r.id, s.id)},
                  {"headers", Json::object()}}},
                {"parts", s.part_count >= 2 ? plan(r, s) : Json()}};
    }

    Json listed(const Recording& r) const {
        return {{"id", r.id},
                {"title", r.title.empty() ? Json() : Json(r.title)},
                {"createdAt", r.created_at},
                {"recordedAt", r.recorded_at.empty() ? Json() : Json(r.recorded_at)},
                {"status", status(r)},
                {"hasAudio", r.completion.has_value()}};
    }

    Json detail(const Recording& r) const {
        Json d = listed(r);
        d["aiHoldReason"] = nullptr;
        d["importChannel"] = r.import_channel.empty() ? Json() : Json(r.import_channel);
        d["sourceDeviceFileIds"] = r.source_files;
        d["transcriptLanguage"] = r.language.empty() ? Json() : Json(r.language);
        const bool done = ready(r);
        d["transcript"] = done && r.transcript ? Json(*r.transcript) : Json();
        d["noTranscript"] = done && !r.transcript ? Json(r.no_transcript) : Json();
        if (r.completion)
            d["audio"] = {{"url", "/v1/recordings/" + r.id + "/audio"},
                          {"byteSize", r.audio_bytes},
                          {"contentType", r.content_type}};
        else
            d["audio"] = nullptr;
        return d;
    }

    Json jobs(const Recording& r) const {
        Json list = Json::array();
        if (r.processing) {
            const bool done = ready(r);
            list.push_back({{"id", r.id + "-transcription"},
                            {"type", "transcription"},
                            {"status", done ? "succeeded" : "running"},
                            {"createdAt", r.created_at}});
            list.push_back({{"id", r.id + "-summarization"},
                            {"type", "summarization"},
                            {"status", done ? "succeeded" : "queued"},
                            {"createdAt", r.created_at}});
        }
        return {{"recordingId", r.id}, {"recordingStatus", status(r)}, {"jobs", list}};
    }

    const Json* canned_note(const std::string& id) const {
        for (const auto& item : canned)
            if (item.is_object() && item.value("id", Json()) == id) return &item;
        return nullptr;
    }
};

namespace {

using StatePtr = std::shared_ptr<Recordings::State>;
using FileBytes = std::map<std::string, std::pair<std::uint64_t, std::string>>;

// Whether a recording holds the audio of a recorder file: the same recorder, the file among those
// it came from, and the recorder's bytes the same where both uploads named them. A file whose bytes
// one side never named is the file of that name (an older velto named none).
bool holds_file(const Recording& r, const std::string& serial, const std::string& file, const FileBytes& bytes) {
    if (!r.completion || r.source_serial.empty() || r.source_serial != serial) return false;
    if (std::find(r.source_files.begin(), r.source_files.end(), file) == r.source_files.end()) return false;
    const auto mine = r.source_bytes.find(file);
    const auto theirs = bytes.find(file);
    return mine == r.source_bytes.end() || theirs == bytes.end() || mine->second == theirs->second;
}

// Whether an upload of the same client id is the recording the account holds: it names no file, or
// its first file is one the recording holds.
bool same_files(const Recording& r, const std::string& serial, const std::vector<std::string>& files,
                const FileBytes& bytes) {
    if (files.empty() || r.source_files.empty()) return true;
    return holds_file(r, serial, files.front(), bytes);
}

// The recording that holds the first file of an upload from a recorder (the recording it would
// make starts there), if any.
std::optional<std::string> held_recording_of(const Recordings::State& s, const std::string& serial,
                                             const std::vector<std::string>& files, const FileBytes& bytes) {
    if (serial.empty() || files.empty()) return std::nullopt;
    for (const auto& id : s.order)
        if (holds_file(s.recordings.at(id), serial, files.front(), bytes)) return id;
    return std::nullopt;
}

ScriptedResponse create(const StatePtr& s, const RecordedRequest& req) {
    const Json body = parse_within_limits(req.body);
    if (!body.is_object()) return failure(400, "invalid_request");
    const std::string client_id = trimmed(body, "clientRecordingId");
    const std::string language = s->options.language ? s->options.language() : std::string("en");
    const bool from_recorder = !trimmed(body, "importChannel").empty();
    const std::string serial = trimmed(body, "sourceDeviceSerial");
    const auto files = texts_of(body, "sourceDeviceFileIds");
    const auto bytes = source_bytes_of(body, files);
    std::lock_guard lk(s->mu);
    // A recorder's file whose audio the account holds already, alone or as a take of a joined
    // recording and whichever PC sent it under whichever id, is not imported again.
    if (from_recorder)
        if (const auto held = held_recording_of(*s, serial, files, bytes)) {
            s->note(fmt::format("recording {}: the recorder's file was imported already", *held));
            return json_reply(
                200, {{"id", *held}, {"status", s->status(s->recordings.at(*held))}, {"alreadyImported", true}});
        }
    if (!client_id.empty())
        for (auto& [id, r] : s->recordings)
            if (r.client_id == client_id) {
                // The same id for another recorder file (its bytes differ from those the account
                // holds for it): a recording of its own.
                if (from_recorder && r.completion) {
                    if (!same_files(r, serial, files, bytes)) break;
                    s->note(fmt::format("recording {}: the recorder's file was imported already", id));
                    return json_reply(200, {{"id", id}, {"status", s->status(r)}, {"alreadyImported", true}});
                }
                if (r.title.empty()) r.title = trimmed(body, "title");
                if (r.title.empty()) r.title = service_title(body, r.recorded_at, language);
                s->note(fmt::format("recording {}: created again for the same meeting; the same note answers", id));
                return json_reply(200, {{"id", id}, {"status", s->status(r)}});
            }
    Recording r;
    r.id = fresh_id();
    r.client_id = client_id;
    r.title = trimmed(body, "title");
    r.recorded_at = trimmed(body, "recordedAt");
    r.created_at = now_text();
    r.import_channel = trimmed(body, "importChannel");
    r.source_serial = trimmed(body, "sourceDeviceSerial");
    r.source_files = texts_of(body, "sourceDeviceFileIds");
    r.source_bytes = source_bytes_of(body, r.source_files);
    if (r.title.empty()) r.title = service_title(body, r.recorded_at.empty() ? r.created_at : r.recorded_at, language);
    const std::string id = r.id;
    s->recordings[id] = std::move(r);
    s->order.push_back(id);
    const auto& made = s->recordings[id];
    if (!made.import_channel.empty())
        s->note(fmt::format("recording {} created from recorder {} over {} ({} file{})", id, made.source_serial,
                            made.import_channel, made.source_files.size(), made.source_files.size() == 1 ? "" : "s"));
    else
        s->note(fmt::format("recording {} created{}", id, client_id.empty() ? "" : " for meeting " + client_id));
    return json_reply(201, {{"id", id}, {"status", "created"}});
}

ScriptedResponse open_session(const StatePtr& s, Recording& r, const RecordedRequest& req) {
    if (r.completion) return json_reply(409, {{"error", "recording_audio_already_uploaded"}, {"status", s->status(r)}});
    const Json body = parse_within_limits(req.body);
    const auto size = count_of(body, "byteSize");
    if (!size || *size == 0) return failure(400, "invalid_request");
    const std::string checksum = body.value("checksumSha256", Json()).is_string() ? body["checksumSha256"] : "";
    const std::uint64_t part_size = count_of(body, "partSizeBytes").value_or(0);
    if (body.contains("partSizeBytes") && part_size == 0) return failure(400, "invalid_part_size");
    if (const Json options = body.value("processingOptions", Json()); options.is_object())
        if (const std::string language = trimmed(options, "language"); !language.empty()) r.language = language;
    // An interrupted upload of the same audio takes up its session again, with what it received.
    for (auto& [sid, open] : r.sessions)
        if (open.byte_size == *size && open.checksum == checksum &&
            open.part_size == (part_size < *size ? part_size : 0)) {
            s->note(fmt::format("recording {}: upload session {} taken up again ({} parts received)", r.id, sid,
                                open.received.size()));
            return json_reply(201, s->session_answer(r, open));
        }
    Session session;
    session.id = fmt::format("s{}", r.next_session++);
    session.byte_size = *size;
    session.checksum = checksum;
    session.content_type = body.value("contentType", Json()).is_string() ? body["contentType"].get<std::string>()
                                                                         : "application/octet-stream";
    if (part_size > 0 && part_size < *size) {
        session.part_size = part_size;
        session.part_count = static_cast<std::uint32_t>((*size + part_size - 1) / part_size);
    }
    const std::string sid = session.id;
    const auto& kept = r.sessions[sid] = std::move(session);
    s->note(fmt::format("recording {}: upload session {} for {} bytes{}", r.id, kept.id, kept.byte_size,
                        kept.part_count ? fmt::format(" in {} parts", kept.part_count) : std::string()));
    return json_reply(201, s->session_answer(r, kept));
}

// Where a note is filed: the development service files nothing, so no folder and no labels (the
// offline copy of a note is kept once its organisation was read).
Json organization(const std::string& id) {
    return {{"recordingId", id}, {"folder", nullptr}, {"labels", Json::array()}};
}

std::expected<std::string, std::string> read_all(const std::filesystem::path& path) {
    auto bytes = core::base::read_file(path);
    if (!bytes) return std::unexpected(bytes.error().message);
    return std::move(*bytes);
}

ScriptedResponse complete(const StatePtr& s, Recording& r, const std::string& sid, const RecordedRequest& req) {
    // A completion whose answer was lost is asked again: it answers as the first did.
    if (r.completion) return json_reply(200, *r.completion);
    const auto found = r.sessions.find(sid);
    if (found == r.sessions.end()) return failure(404, "upload_session_not_found");
    Session& session = found->second;
    const Json body = parse_within_limits(req.body);
    const auto size = count_of(body, "byteSize");
    if (!size || *size != session.byte_size) return failure(400, "byte_size_mismatch");
    std::string audio;
    if (session.part_count) {
        const Json parts = body.value("parts", Json());
        if (!parts.is_array() || parts.size() != session.part_count) return failure(400, "parts_missing");
        for (const auto& p : parts) {
            const auto n = count_of(p, "partNumber");
            const auto got = n ? session.received.find(static_cast<std::uint32_t>(*n)) : session.received.end();
            if (got == session.received.end() || p.value("etag", Json()) != got->second)
                return failure(400, "parts_missing");
        }
        for (std::uint32_t n = 1; n <= session.part_count; ++n) {
            auto part = read_all(s->part_file(r, session, n));
            if (!part) return failure(500, "part_unreadable");
            audio += *part;
        }
    } else {
        if (!session.whole) return failure(400, "audio_missing");
        auto whole = read_all(s->whole_file(r, session));
        if (!whole) return failure(500, "audio_unreadable");
        audio = std::move(*whole);
    }
    const std::string digest = core::base::sha256_hex(audio);
    if (audio.size() != session.byte_size) return failure(400, "byte_size_mismatch");
    if (body.value("checksumSha256", Json()).is_string() && body["checksumSha256"] != digest)
        return failure(400, "checksum_mismatch");
    if (!session.checksum.empty() && session.checksum != digest) return failure(400, "checksum_mismatch");
    const auto kept = s->folder_of(r.id) / ("audio" + extension_of(session.content_type));
    private_folder(s->folder_of(r.id));
    if (auto written = core::base::write_file_atomic(kept, audio); !written) return failure(500, "audio_not_kept");
    r.audio = kept;
    r.audio_bytes = audio.size();
    r.digest = digest;
    r.content_type = session.content_type;
    for (const auto& [other_id, other] : r.sessions) {
        (void)platform::remove_entry(s->whole_file(r, other));
        for (std::uint32_t n = 1; n <= other.part_count; ++n) (void)platform::remove_entry(s->part_file(r, other, n));
    }
    r.sessions.clear();
    r.completion = Json{{"recordingId", r.id}, {"audioObjectId", "audio-" + r.id}, {"status", "uploaded"}};
    s->note(fmt::format("recording {}: {} bytes uploaded, kept in {}", r.id, r.audio_bytes, kept.string()));
    return json_reply(200, *r.completion);
}

ScriptedResponse process(const StatePtr& s, Recording& r) {
    if (!r.completion) return failure(409, "recording_audio_missing");
    if (r.processing) return json_reply(200, *r.processing);
    r.processing =
        Json{{"recordingId", r.id},
             {"jobs",
              {{"transcription", {{"id", r.id + "-transcription"}, {"status", "queued"}, {"created", true}}},
               {"summarization", {{"id", r.id + "-summarization"}, {"status", "queued"}, {"created", true}}}}}};
    r.ready_after = Clock::now() + s->options.processing_time;
    if (!s->options.transcribe) {
        r.no_transcript = kNoModel;
    } else {
        r.transcribing = true;
        s->workers.emplace_back([s, id = r.id, audio = r.audio, language = r.language] {
            auto wav = read_all(audio);
            auto text = wav ? s->options.transcribe(*wav, language)
                            : std::expected<std::string, std::string>(std::unexpected(wav.error()));
            std::lock_guard lk(s->mu);
            auto it = s->recordings.find(id);
            if (it == s->recordings.end()) return;
            it->second.transcribing = false;
            if (text) {
                it->second.transcript = *text;
                s->note(fmt::format("recording {}: transcribed ({} characters)", id, text->size()));
            } else {
                it->second.no_transcript = "No transcript was made: " + text.error();
                s->note(fmt::format("recording {}: no transcript ({})", id, text.error()));
            }
        });
    }
    s->note(fmt::format("recording {}: processing started; its note is ready in a few seconds", r.id));
    return json_reply(200, *r.processing);
}

ScriptedResponse store(const StatePtr& s, const RecordedRequest& req) {
    // /storage/<recording>/<session>/whole or /storage/<recording>/<session>/part/<n>
    std::vector<std::string> segments;
    std::string_view rest = std::string_view(req.path).substr(std::string_view("/storage/").size());
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        segments.emplace_back(rest.substr(0, slash));
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    std::lock_guard lk(s->mu);
    const auto r = segments.size() >= 3 ? s->recordings.find(segments[0]) : s->recordings.end();
    if (r == s->recordings.end() || r->second.completion) return failure(404, "no_such_upload");
    const auto session = r->second.sessions.find(segments[1]);
    if (session == r->second.sessions.end()) return failure(404, "no_such_upload");
    Session& up = session->second;
    std::filesystem::path file;
    std::uint32_t part = 0;
    if (segments.size() == 3 && segments[2] == "whole") {
        if (req.body.size() != up.byte_size) return failure(400, "size_mismatch");
        file = s->whole_file(r->second, up);
    } else if (segments.size() == 4 && segments[2] == "part" && up.part_count) {
        part = static_cast<std::uint32_t>(std::strtoul(segments[3].c_str(), nullptr, 10));
        if (part < 1 || part > up.part_count || segments[3] != std::to_string(part))
            return failure(404, "no_such_part");
        const std::uint64_t expected = part < up.part_count ? up.part_size : up.byte_size - (part - 1) * up.part_size;
        if (req.body.size() != expected) return failure(400, "size_mismatch");
        file = s->part_file(r->second, up, part);
    } else {
        return failure(404, "no_such_upload");
    }
    private_folder(s->folder_of(r->second.id));
    if (auto written = core::base::write_file_atomic(file, req.body); !written) return failure(500, "not_stored");
    const std::string etag = core::base::sha256_hex(req.body).substr(0, 32);
    if (part)
        up.received[part] = etag;
    else
        up.whole = etag;
    ScriptedResponse ok{200, "", ""};
    ok.headers.push_back({"ETag", "\"" + etag + "\""});
    return ok;
}

}  // namespace

Recordings::Recordings(RecordingsOptions options) : state_(std::make_shared<State>()) {
    state_->options = std::move(options);
    private_folder(state_->options.folder);
}

Recordings::~Recordings() {
    std::vector<std::thread> workers;
    {
        std::lock_guard lk(state_->mu);
        workers.swap(state_->workers);
    }
    for (auto& w : workers)
        if (w.joinable()) w.join();
}

bool Recordings::handles(std::string_view path) {
    return path.starts_with("/storage/") || path == "/v1/recordings" || path.starts_with("/v1/recordings/");
}

void Recordings::set_canned(std::string items_json) {
    Json items = Json::parse(items_json, nullptr, false);
    std::lock_guard lk(state_->mu);
    state_->canned = items.is_array() ? items : Json::array();
}

std::size_t Recordings::note_count() const {
    std::lock_guard lk(state_->mu);
    return state_->recordings.size();
}

Json Recordings::world() const {
    std::lock_guard lk(state_->mu);
    Json out = Json::array();
    for (const auto& id : state_->order) {
        const auto& r = state_->recordings.at(id);
        Json sessions = Json::array();
        for (const auto& [sid, sn] : r.sessions) {
            Json received = Json::object();
            for (const auto& [n, etag] : sn.received) received[std::to_string(n)] = etag;
            sessions.push_back({{"id", sn.id},
                                {"byteSize", sn.byte_size},
                                {"checksum", sn.checksum},
                                {"contentType", sn.content_type},
                                {"partSize", sn.part_size},
                                {"partCount", sn.part_count},
                                {"received", received},
                                {"whole", sn.whole ? Json(*sn.whole) : Json()}});
        }
        out.push_back({{"id", r.id},
                       {"clientId", r.client_id},
                       {"title", r.title},
                       {"recordedAt", r.recorded_at},
                       {"createdAt", r.created_at},
                       {"language", r.language},
                       {"sessions", sessions},
                       {"nextSession", r.next_session},
                       {"completion", r.completion.value_or(Json())},
                       {"processing", r.processing.value_or(Json())},
                       {"transcript", r.transcript ? Json(*r.transcript) : Json()},
                       {"noTranscript", r.no_transcript},
                       {"transcribing", r.transcribing},
                       {"audio", r.audio.string()},
                       {"contentType", r.content_type},
                       {"audioBytes", r.audio_bytes},
                       {"importChannel", r.import_channel},
                       {"sourceSerial", r.source_serial},
                       {"sourceFiles", r.source_files},
                       {"digest", r.digest},
                       {"sourceBytes", source_bytes_json(r.source_bytes)}});
    }
    return out;
}

bool Recordings::restore(const Json& world) {
    if (!world.is_array()) return false;
    std::map<std::string, Recording> recordings;
    std::vector<std::string> order;
    try {
        for (const auto& j : world) {
            Recording r;
            r.id = j.at("id").get<std::string>();
            r.client_id = j.at("clientId").get<std::string>();
            r.title = j.at("title").get<std::string>();
            r.recorded_at = j.at("recordedAt").get<std::string>();
            r.created_at = j.at("createdAt").get<std::string>();
            r.language = j.at("language").get<std::string>();
            for (const auto& sj : j.at("sessions")) {
                Session sn;
                sn.id = sj.at("id").get<std::string>();
                if (!file_name_id(sn.id)) return false;
                sn.byte_size = sj.at("byteSize").get<std::uint64_t>();
                sn.checksum = sj.at("checksum").get<std::string>();
                sn.content_type = sj.at("contentType").get<std::string>();
                sn.part_size = sj.at("partSize").get<std::uint64_t>();
                sn.part_count = sj.at("partCount").get<std::uint32_t>();
                for (const auto& [n, etag] : sj.at("received").items())
                    sn.received[static_cast<std::uint32_t>(std::stoul(n))] = etag.get<std::string>();
                if (sj.at("whole").is_string()) sn.whole = sj["whole"].get<std::string>();
                r.sessions[sn.id] = std::move(sn);
            }
            r.next_session = j.at("nextSession").get<int>();
            if (!j.at("completion").is_null()) r.completion = j["completion"];
            if (!j.at("processing").is_null()) r.processing = j["processing"];
            if (j.at("transcript").is_string()) r.transcript = j["transcript"].get<std::string>();
            r.no_transcript = j.at("noTranscript").get<std::string>();
            if (j.at("transcribing").get<bool>() && !r.transcript)
                r.no_transcript = "No transcript was made: the service ended while it transcribed.";
            // Only a file the service kept in the recording's own folder: the name it gave, in this
            // run's folder (a path elsewhere is never served).
            if (!file_name_id(r.id)) return false;
            if (const std::filesystem::path audio = j.at("audio").get<std::string>(); !audio.empty()) {
                const std::string name = audio.filename().string();
                if (name != "audio.wav" && name != "audio.ogg" && name != "audio.audio") return false;
                r.audio = state_->folder_of(r.id) / name;
            }
            r.content_type = j.at("contentType").get<std::string>();
            r.audio_bytes = j.at("audioBytes").get<std::uint64_t>();
            r.import_channel = j.at("importChannel").get<std::string>();
            r.source_serial = j.at("sourceSerial").get<std::string>();
            r.source_files = j.at("sourceFiles").get<std::vector<std::string>>();
            r.digest = j.at("digest").get<std::string>();
            // Worlds kept before recordings knew their recorder files' bytes have none.
            if (const auto bytes = j.value("sourceBytes", Json()); bytes.is_object())
                for (const auto& [id, b] : bytes.items())
                    r.source_bytes[id] = {b.at("byteSize").get<std::uint64_t>(), b.at("sha256").get<std::string>()};
            if (r.id.empty() || recordings.contains(r.id)) return false;
            order.push_back(r.id);
            recordings[r.id] = std::move(r);
        }
    } catch (const std::exception&) {
        return false;
    }
    std::lock_guard lk(state_->mu);
    state_->recordings = std::move(recordings);
    state_->order = std::move(order);
    return true;
}

std::string Recordings::imported_files(const std::string& serial) const {
    std::lock_guard lk(state_->mu);
    Json with_audio = Json::array();
    Json pending = Json::array();
    Json audio = Json::object();
    for (const auto& id : state_->order) {
        const auto& r = state_->recordings.at(id);
        if (r.source_serial.empty() || r.source_serial != serial) continue;
        for (const auto& file : r.source_files) {
            if (!r.completion) {
                pending.push_back({{"fileId", file}});
                continue;
            }
            with_audio.push_back(file);
            // What the upload said the recorder's file was, as the service keeps it for each file
            // (each take of a joined recording too). Without that, the audio of a recording
            // stands for its one file, and that of one joined from several takes for none of them.
            if (const auto bytes = r.source_bytes.find(file); bytes != r.source_bytes.end())
                audio[file] = {{"byteSize", bytes->second.first}, {"sha256", bytes->second.second}};
            else if (r.source_files.size() == 1)
                audio[file] = {{"byteSize", r.audio_bytes}, {"sha256", r.digest}};
            else
                audio[file] = {{"byteSize", nullptr}, {"sha256", nullptr}};
        }
    }
    return recording_text({{"withAudio", with_audio}, {"pendingUploads", pending}, {"audio", audio}});
}

bool Recordings::upload_open(std::string_view path) const {
    if (!path.starts_with("/storage/")) return false;
    std::string_view rest = path.substr(std::string_view("/storage/").size());
    const auto first = rest.find('/');
    if (first == std::string_view::npos) return false;
    const std::string recording(rest.substr(0, first));
    rest.remove_prefix(first + 1);
    const std::string session(rest.substr(0, rest.find('/')));
    std::lock_guard lk(state_->mu);
    const auto r = state_->recordings.find(recording);
    return r != state_->recordings.end() && !r->second.completion && r->second.sessions.contains(session);
}

std::optional<ScriptedResponse> Recordings::answer(const RecordedRequest& req) {
    const auto& s = state_;
    const std::string& path = req.path;
    if (!handles(path)) return std::nullopt;
    if (path.starts_with("/storage/")) {
        if (req.method != "PUT") return failure(405, "method_not_allowed");
        return store(s, req);
    }
    if (path == "/v1/recordings") {
        if (req.method == "POST") return create(s, req);
        if (req.method != "GET") return failure(405, "method_not_allowed");
        std::size_t limit = kNotesListed;
        if (auto it = req.query.find("limit"); it != req.query.end())
            limit = std::clamp<std::size_t>(std::strtoul(it->second.c_str(), nullptr, 10), 1, kNotesListed);
        std::lock_guard lk(s->mu);
        Json items = Json::array();
        for (auto it = s->order.rbegin(); it != s->order.rend() && items.size() < limit; ++it)
            items.push_back(s->listed(s->recordings.at(*it)));
        for (const auto& item : s->canned)
            if (items.size() < limit) items.push_back(item);
        return json_reply(200, {{"items", items}, {"nextCursor", nullptr}});
    }
    const std::string rest = path.substr(std::string_view("/v1/recordings/").size());
    const std::string id = rest.substr(0, rest.find('/'));
    const std::string tail = rest.substr(id.size());
    std::lock_guard lk(s->mu);
    const auto found = s->recordings.find(id);
    if (found == s->recordings.end()) {
        // The canned notes: listed, with a detail and finished jobs, and no audio.
        const Json* canned = s->canned_note(id);
        if (!canned || req.method != "GET") return failure(404, "recording_not_found");
        if (tail == "/jobs")
            return json_reply(200, {{"recordingId", id}, {"recordingStatus", "ready"}, {"jobs", Json::array()}});
        if (tail == "/organization") return json_reply(200, organization(id));
        if (!tail.empty() && tail != "/detail") return failure(404, "not_found");
        Json d = *canned;
        d["status"] = "ready";
        d["aiHoldReason"] = nullptr;
        d["transcript"] = nullptr;
        d["noTranscript"] = "A sample note of the development service: no audio was uploaded for it.";
        d["audio"] = nullptr;
        return json_reply(200, d);
    }
    Recording& r = found->second;
    if (req.method == "GET" && (tail.empty() || tail == "/detail")) return json_reply(200, s->detail(r));
    if (req.method == "GET" && tail == "/transcript") {
        const Json d = s->detail(r);
        return json_reply(200, {{"recordingId", r.id}, {"text", d["transcript"]}, {"noTranscript", d["noTranscript"]}});
    }
    if (req.method == "GET" && tail == "/summary")
        return json_reply(200, {{"recordingId", r.id}, {"summary", nullptr}});
    if (req.method == "GET" && tail == "/jobs") return json_reply(200, s->jobs(r));
    if (req.method == "GET" && tail == "/organization") return json_reply(200, organization(r.id));
    if (req.method == "GET" && tail == "/audio") {
        if (!r.completion) return failure(404, "no_audio");
        auto bytes = read_all(r.audio);
        if (!bytes) return failure(500, "audio_unreadable");
        ScriptedResponse audio{200, std::move(*bytes), r.content_type};
        audio.headers.push_back(
            {"Content-Disposition", fmt::format("inline; filename=\"{}{}\"", r.id, extension_of(r.content_type))});
        return audio;
    }
    if (req.method == "DELETE" && tail.empty()) {
        (void)platform::remove_tree_entries(s->folder_of(id));
        s->order.erase(std::remove(s->order.begin(), s->order.end(), id), s->order.end());
        s->recordings.erase(found);
        s->note("recording " + id + " deleted");
        return ScriptedResponse{204, "", ""};
    }
    if (req.method == "PATCH" && tail.empty()) {
        const Json body = parse_within_limits(req.body);
        if (const std::string language = trimmed(body, "transcriptLanguage"); !language.empty()) r.language = language;
        if (const std::string title = trimmed(body, "title"); !title.empty()) r.title = title;
        return json_reply(200, s->detail(r));
    }
    if (req.method == "POST" && tail == "/processing-consent") return json_reply(200, {{"confirmed", true}});
    if (req.method == "POST" && tail == "/upload-session") return open_session(s, r, req);
    if (req.method == "POST" && tail == "/process") return process(s, r);
    // /upload-session/<session>/parts and /upload-session/<session>/complete
    if (tail.starts_with("/upload-session/")) {
        const std::string after = tail.substr(std::string_view("/upload-session/").size());
        const std::string sid = after.substr(0, after.find('/'));
        const std::string what = after.substr(sid.size());
        if (req.method == "POST" && what == "/complete") return complete(s, r, sid, req);
        if (req.method == "GET" && what == "/parts") {
            if (r.completion) return failure(409, "upload_session_completed");
            const auto session = r.sessions.find(sid);
            if (session == r.sessions.end()) return failure(404, "upload_session_not_found");
            if (session->second.part_count < 2) return failure(409, "not_a_parts_upload");
            return json_reply(200, s->plan(r, session->second));
        }
    }
    return failure(404, "not_found");
}

}  // namespace velto::dev_service
