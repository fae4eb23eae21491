// The development service's meeting routes: speech (a take's transcription), voice edit, usage
// events, the meeting start, the upload road with its notes (recordings.h) and the crash intake.
#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/base/encoding.h"
#include "dev_service/json_body.h"
#include "dev_service/service_state.h"

namespace velto::dev_service {
namespace {

// The form field of that name.
const FormField* field(const RecordedRequest& req, std::string_view name) {
    for (const auto& f : req.form)
        if (f.name == name) return &f;
    return nullptr;
}

ScriptedResponse transcribe(const SharedState& s, const RecordedRequest& req) {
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

ScriptedResponse ask(const SharedState& s, const RecordedRequest& req) {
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
// (velto's reporter), or at the intake's address itself, /<project>, as a person posts one to the
// address the service printed (curl sends the key before its "@" as the user of the address).
bool crash_intake_path(std::string_view path) {
    std::string_view project;
    if (path.starts_with("/api/")) {
        project = path.substr(5);
        if (project.ends_with("/envelope/"))
            project.remove_suffix(10);
        else if (project.ends_with("/store/"))
            project.remove_suffix(7);
        else
            return false;
    } else {
        project = path.substr(std::min<std::size_t>(1, path.size()));
    }
    return !project.empty() && project.find_first_not_of("0123456789") == std::string_view::npos;
}

// The key a crash report names: sentry_key= in its X-Sentry-Auth header or in its address, or the
// user of its address (Basic authorization, the key with no password).
std::string crash_key_of(const RecordedRequest& req) {
    const std::string auth = req.header("x-sentry-auth").value_or("");
    if (const auto at = auth.find("sentry_key="); at != std::string::npos) {
        const auto from = at + 11;
        const auto to = auth.find_first_of(", ", from);
        return auth.substr(from, to == std::string::npos ? std::string::npos : to - from);
    }
    if (const auto query = req.query.find("sentry_key"); query != req.query.end()) return query->second;
    const std::string basic = req.header("authorization").value_or("");
    if (!basic.starts_with("Basic ")) return {};
    const auto user = core::base::base64_decode(std::string_view(basic).substr(6));
    if (!user) return {};
    return user->substr(0, user->find(':'));
}

// Keeps the item, and of the list only the last kIntakeKept.
void keep(std::deque<Json>& list, Json item) {
    list.push_back(std::move(item));
    while (list.size() > kIntakeKept) list.pop_front();
}

}  // namespace

void add_meeting_routes(const RouteTable& table) {
    const SharedState& s = table.state;
    const SharedState& unowned = table.unowned;
    // Speech, voice edit, usage.
    table.serve(Gate::Session, "POST", "/v1/openai/transcribe-ad-hoc",
                [s](const RecordedRequest& req) { return transcribe(s, req); });
    table.serve(Gate::Session, "POST", "/v1/ask", [s](const RecordedRequest& req) { return ask(s, req); });
    table.serve(Gate::Session, "POST", "/v1/events", [s](const RecordedRequest& req) {
        if (auto no = refused(s, req)) return *no;
        const Json body = parse_within_limits(req.body);
        if (!body.is_object() || !body.value("events", Json()).is_array()) return error_answer(400, "invalid_request");
        std::lock_guard lk(s->mu);
        for (const auto& event : body["events"]) keep(s->usage, event);
        return json_answer(200, {{"accepted", body["events"].size()}});
    });

    // The meeting start: the recording notice (none needed here), the start report and the role check.
    table.serve(Gate::Session, "GET", "/v1/me/recording-notice", [s](const RecordedRequest& req) {
        if (auto no = refused(s, req)) return *no;
        return json_answer(200, {{"acknowledgementRequired", false}});
    });
    table.serve(Gate::Session, "POST", "/v1/me/recording-notice/start", [s](const RecordedRequest& req) {
        if (auto no = refused(s, req)) return *no;
        const Json body = parse_within_limits(req.body);
        std::lock_guard lk(s->mu);
        s->note(body.is_object() && body.value("acknowledged", false) ? "a meeting started (the notice acknowledged)"
                                                                      : "a meeting started");
        return json_answer(200, {{"ok", true}});
    });
    table.serve(Gate::Session, "GET", "/v1/me/permissions", [s](const RecordedRequest& req) {
        if (auto no = refused(s, req)) return *no;
        return json_answer(200, {{"permissions", {"notes.create", "notes.read"}}});
    });

    // The upload road and crash reports go by path patterns, which live in the state: their handlers
    // see it without owning it.
    const auto notes_road = [s = unowned](const RecordedRequest& req) {
        if (auto answer = s->recordings->answer(req)) return *answer;
        return error_answer(404, "not_found");
    };
    // An upload's storage address is signed by its ids: a recording's (random) and its open session's.
    table.serve_pattern(
        Gate::PreSigned, {{"PUT", "/storage/x/s1/whole"}, {"PUT", "/storage/x/s1/part/1"}},
        [](const RecordedRequest& req) { return req.path.starts_with("/storage/"); }, notes_road,
        [s = unowned](const RecordedRequest& req) { return s->recordings->upload_open(req.path); },
        [](const RecordedRequest&) { return error_answer(404, "no_such_upload"); }, kUploadBodyLimit);
    table.serve_pattern(
        Gate::Session,
        {{"GET", "/v1/recordings"},
         {"POST", "/v1/recordings"},
         {"GET", "/v1/recordings/x"},
         {"GET", "/v1/recordings/x/audio"},
         {"PATCH", "/v1/recordings/x"},
         {"DELETE", "/v1/recordings/x"}},
        [](const RecordedRequest& req) { return Recordings::handles(req.path); }, notes_road);
    // A crash report is signed by the key of the intake's address (the DSN velto is given).
    table.serve_pattern(
        Gate::PreSigned, {{"POST", "/api/1/envelope/"}, {"POST", "/api/1/store/"}, {"POST", "/1"}},
        [](const RecordedRequest& req) { return req.method == "POST" && crash_intake_path(req.path); },
        [s = unowned](const RecordedRequest& req) {
            std::lock_guard lk(s->mu);
            keep(s->crashes, {{"envelope", shown_body(req)}});
            s->note("a crash report arrived");
            return json_answer(200, {{"id", random_hex(16)}});
        },
        [s = unowned](const RecordedRequest& req) { return same_secret(crash_key_of(req), s->crash_key); },
        [](const RecordedRequest&) { return error_answer(401, "unauthorized"); });
}

}  // namespace velto::dev_service
