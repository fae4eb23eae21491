// The development service's world file: its world as one JSON text, read back at the start (a file
// that does not read is set aside, or left alone), and kept by a thread of its own while the service
// runs (temporary name, flush, rename), once it may have changed and at most twice a second.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <exception>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "core/base/atomic_file.h"
#include "dev_service/json_body.h"
#include "dev_service/service_state.h"
#include "platform/file_link.h"

namespace velto::dev_service {
namespace {

// The words waiting for their take, as the world keeps them.
Json words_of(const WaitingWords& words) {
    Json list = Json::array();
    for (const auto& w : words.waiting())
        list.push_back({{"text", w.text}, {"loudness", w.loudness}, {"saidAt", w.said_at}});
    return list;
}

// The words a world kept; nothing when they are not a list of words (a world of an earlier service
// kept none: an empty list).
std::optional<std::deque<SaidWords>> words_from(const Json& w) {
    std::deque<SaidWords> words;
    if (!w.contains("wordsWaiting")) return words;
    const Json& list = w["wordsWaiting"];
    if (!list.is_array()) return std::nullopt;
    for (const auto& item : list) {
        if (!item.is_object() || !item.value("text", Json()).is_string() || !item.value("saidAt", Json()).is_string() ||
            !item.value("loudness", Json()).is_array())
            return std::nullopt;
        SaidWords said{item["text"].get<std::string>(), {}, item["saidAt"].get<std::string>()};
        for (const auto& level : item["loudness"]) {
            if (!level.is_number() || !std::isfinite(level.get<double>())) return std::nullopt;
            said.loudness.push_back(level.get<float>());
        }
        words.push_back(std::move(said));
    }
    return words;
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
            {"wordsWaiting", words_of(s.words)},
            {"recordings", recordings},
            {"recorders", recorders}};
}

// Restores the world a file held; false (and nothing changed) when it is not one.
bool restore_world(DevService::State& s, const std::string& text) {
    const Json w = parse_within_limits(text);
    if (!w.is_object() || w.value("world", 0) != 1) return false;
    std::set<std::string> sessions, web_sessions;
    auto words = words_from(w);
    if (!words) return false;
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
    s.words.restore(std::move(*words));
    return true;
}

// What a new world means for a recorder set up before: velto's Connect meets the claim-check's "new".
constexpr std::string_view kEmptyRegister =
    "Its recorder register is empty: a recorder set up before is new to the account, and Connect on Your velto "
    "says \"Open velto on your phone first.\". Register it again with POST /dev/recorders "
    "{\"serial\":\"<its ID>\",\"account\":\"ann\"} (the README's recorder register), or free it and add it again";

}  // namespace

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
    // The aside name is made new: nothing there is ever replaced.
    const std::error_code ec = platform::rename_no_replace(file, aside);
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

void keep_world_while_running(DevService::State& s) {
    std::unique_lock lk(s.mu);
    while (!s.ending) {
        s.keeper_wake.wait(lk, [&s] { return s.ending || s.world_changed; });
        if (s.ending) break;
        s.world_changed = false;
        lk.unlock();
        (void)keep_world(s, *s.options.world_file);
        lk.lock();
        s.keeper_wake.wait_for(lk, std::chrono::milliseconds(500), [&s] { return s.ending; });
    }
}

}  // namespace velto::dev_service
