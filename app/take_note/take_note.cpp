/*
 * start() hands make_note() to the spawn hook as a blocking task, which looks at the meeting slot
 * in passes and calls attempt() until that reports success. A successful attempt puts the new note
 * in the waiting list and then opens its page. When the meeting ends without audio,
 * trash_if_waiting() takes the entry out of that list and a second task sends the delete. Hooks
 * are copied out under their lock before use, so none of them runs while it is held.
 */
#include "app/take_note/take_note.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <charconv>
#include <deque>
#include <mutex>

#include "app/handoff/handoff.h"
#include "app/state/app_state.h"
#include "app/state/runtime.h"
#include "app/state/shell_life.h"
#include "app/windows/interface_opener.h"
#include "core/base/log.h"
#include "core/meeting/consent_confirmation.h"
#include "core/meeting/titles.h"
#include "core/service/send.h"
#include "core/service/upload.h"

namespace velto::app::take_note {
namespace {

constexpr std::string_view kMeetingIdPrefix = "windows-";

NoteHooks default_hooks() {
    NoteHooks h;
    h.local_screens_wanted = [] { return false; };
    h.open_path = [](platform::App& app, const std::string& path) { windows::open_interface(app, path); };
    h.spawn = [](std::function<void()> task) { (void)state::command_runtime().spawn_blocking(std::move(task)); };
    return h;
}

std::mutex& hooks_mutex() {
    static std::mutex mu;
    return mu;
}
// Allocated once and not deleted, as are the slot and the list below, so a task still running
// while the process's statics are destroyed finds them intact.
NoteHooks& current_hooks() {
    static auto* hooks = new NoteHooks(default_hooks());
    return *hooks;
}

// Remembers just the latest meeting: starts for A, A, B spawn two tasks.
struct LastNote {
    std::mutex mu;
    std::optional<std::string> meeting_id;
};
LastNote& last_note() {
    static auto* slot = new LastNote();
    return *slot;
}

struct Waiting {
    std::mutex mu;
    std::deque<WaitingNote> notes;
};
Waiting& waiting() {
    static auto* list = new Waiting();
    return *list;
}

// The hooks do not own the clock: whoever sets one keeps it alive until the tasks that use it have
// ended.
core::base::Clock& clock_of(const NoteHooks& hooks) { return hooks.clock ? *hooks.clock : core::base::system_clock(); }

// A clock set before 1970 gives 0; the cast of a negative count would wrap to a huge time.
std::uint64_t wall_ms(core::base::Clock& clock) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock.system_now().time_since_epoch());
    return ms.count() > 0 ? static_cast<std::uint64_t>(ms.count()) : 0;
}

// The running meeting while it is this one.
std::shared_ptr<state::RunningMeeting> running(state::AppState& state, const std::string& meeting_id) {
    auto meeting = state.meeting.copy();
    if (!meeting || meeting->id != meeting_id) return nullptr;
    return meeting;
}

// Creating and trashing both come through here, so the delete goes to the workspace the note was
// made in. Callers check state.api first.
core::service::ApiClient client_for(const state::AppState& state, const std::optional<std::string>& workspace_id) {
    return workspace_id ? state.api->with_workspace(*workspace_id) : state.api->clone();
}

// Scheme, host and, where the URL has one, the port, with no slash at the end: the script compares
// this text with location.origin for exact equality.
std::string origin_text(boost::urls::url_view url) {
    return fmt::format("{}://{}", url.scheme(), url.encoded_host_and_port());
}

// Opens the note's page in the web window (on its notes view when that window is there).
void open_note(platform::App& app, const state::AppState& state, const std::string& recording_id,
               const NoteHooks& hooks) {
    // The id comes from the service's reply and goes into a path and a script. When it is refused,
    // no page opens, but the note exists and attempt() still counts as done.
    if (!is_plain_id(recording_id) || recording_id.size() > kIdLimit) return;
    const bool local = hooks.local_screens_wanted && hooks.local_screens_wanted();
    const std::string origin = local ? std::string(handoff::kLocalOrigin) : origin_text(handoff::web_app_origin(state));
    const std::string_view label = local ? handoff::kLocalWindow : handoff::kWebWindow;
    // The mark has to be stored before the page is asked for below. A failed script is ignored:
    // the page opens all the same.
    for (const auto& w : app.windows())
        if (w.label == label)
            if (const auto script = note_view_script(recording_id, origin)) (void)app.eval_script(label, *script);
    if (hooks.open_path) hooks.open_path(app, "/recordings/" + recording_id);
}

// One attempt; true when the task is done (the note was made).
bool attempt(platform::App& app, state::AppState& state, const std::string& meeting_id, const NoteHooks& hooks) {
    // Looked up again, since the meeting may have ended after the caller's check. The shared
    // pointer keeps `record` valid through the blocking calls, even if the slot changes meanwhile.
    const auto meeting = running(state, meeting_id);
    if (!meeting || !state.api) return false;
    const auto& record = meeting->record;
    if (!record.owner_sub) return false;
    const auto token = state.session->token_for_user(*record.owner_sub);
    if (!token) return false;
    const auto client = client_for(state, record.workspace_id);
    const auto consent = client.processing_consent(*token);
    if (!consent) return false;
    // The same rule as the meeting's upload: the start click's agreement against the consent state
    // and the service's clock.
    const core::meeting::ConsentReply reply{consent->second, consent->first};
    if (!core::meeting::consent_allows(core::meeting::start_click(record), reply, wall_ms(clock_of(hooks))))
        return false;
    core::service::RecordingUpload upload;
    // A title the program made from the start time goes as a mark, so the service names the note.
    const auto entry = core::meeting::note_entry(record);
    upload.title = entry.title;
    upload.titleGenerated = entry.title_generated;
    upload.recordedAt = recorded_at_of(meeting_id);
    upload.source = core::service::RecordingSource::DesktopWindows;
    upload.clientRecordingId = meeting_id;
    const auto made = client.create_recording(*token, upload);
    if (!made) {
        core::base::log_info(kMeetingTarget, "meeting {}: its note could not be made yet ({}); tried again", meeting_id,
                             made.error().display());
        return false;
    }
    // An entry the service already had is left out of the waiting list, so trash_if_waiting()
    // cannot delete a recording that this attempt did not create.
    if (made->alreadyImported) return false;
    // Listed before the page opens, so a meeting that ends during the opening already finds its
    // note here.
    note_waiting({meeting_id, made->id, *record.owner_sub, record.workspace_id});
    open_note(app, state, made->id, hooks);
    return true;
}

}  // namespace

NoteHooks note_hooks() {
    std::lock_guard lk(hooks_mutex());
    return current_hooks();
}

void set_note_hooks(NoteHooks hooks) {
    std::lock_guard lk(hooks_mutex());
    current_hooks() = std::move(hooks);
}

void start(platform::App& app, const std::string& meeting_id, bool asked) {
    if (!asked) return;
    {
        // Compare and store share one lock, so two calls at once for the same meeting spawn one
        // task. The lock is released before the spawn hook runs.
        auto& slot = last_note();
        std::lock_guard lk(slot.mu);
        if (slot.meeting_id == meeting_id) return;
        slot.meeting_id = meeting_id;
    }
    auto live = std::make_shared<state::LiveApp>(app);
    note_hooks().spawn([live, meeting_id] { make_note(*live, meeting_id); });
}

// The lifetime is checked between attempts, so one begun at 119 s may finish after 120 s. The
// hooks are read once: later changes do not reach a task under way.
void make_note(platform::App& app, const std::string& meeting_id) {
    const auto state = app.state().try_get<state::AppState>();
    if (!state) return;
    const auto hooks = note_hooks();
    auto& clock = clock_of(hooks);
    const auto began = clock.steady_now();
    std::optional<core::base::Clock::steady_time> last;
    while (true) {
        const auto meeting = running(*state, meeting_id);
        const auto now = clock.steady_now();
        // A clock that went backwards counts as less than the task's lifetime.
        if (!meeting || (now > began && now - began >= kLifetime)) return;
        const bool waited = !last || now - *last >= kRetry;
        // A meeting without a clock counts as 0 ms recorded, which holds back the attempt.
        const std::uint64_t recorded = meeting->clock ? meeting->clock->elapsed_ms(now) : 0;
        if (waited && recorded >= static_cast<std::uint64_t>(std::chrono::milliseconds(kRecordedFirst).count())) {
            // Set before the attempt, so the 5 s run from its start: after a quick failure at 2 s
            // the next try comes at about 7 s, while one that blocked for 6 s is followed by
            // another after a single pass.
            last = now;
            if (attempt(app, *state, meeting_id, hooks)) return;
        }
        clock.sleep_for(kPass);
    }
}

// A replaced entry moves to the back and counts as newest. With m1 to m8 listed, adding m9 drops
// m1, whose empty note can then no longer be trashed from here. The erase comes first because it
// compares with entry.meeting_id, which the push moves away.
void note_waiting(WaitingNote entry) {
    auto& list = waiting();
    std::lock_guard lk(list.mu);
    std::erase_if(list.notes, [&](const WaitingNote& n) { return n.meeting_id == entry.meeting_id; });
    list.notes.push_back(std::move(entry));
    while (list.notes.size() > kWaitingLimit) list.notes.pop_front();
}

// Finding and removing happen under one lock, so two callers cannot both get the same note.
std::optional<WaitingNote> take_waiting(std::string_view meeting_id) {
    auto& list = waiting();
    std::lock_guard lk(list.mu);
    for (auto it = list.notes.begin(); it != list.notes.end(); ++it)
        if (it->meeting_id == meeting_id) {
            auto entry = std::move(*it);
            list.notes.erase(it);
            return entry;
        }
    return std::nullopt;
}

std::vector<WaitingNote> waiting_notes() {
    auto& list = waiting();
    std::lock_guard lk(list.mu);
    return {list.notes.begin(), list.notes.end()};
}

// The entry leaves the list before the delete is tried and is not put back on failure: there is
// one try for each note.
void trash_if_waiting(platform::App& app, const std::string& meeting_id) {
    auto entry = take_waiting(meeting_id);
    if (!entry) return;
    auto live = std::make_shared<state::LiveApp>(app);
    note_hooks().spawn([live, entry = std::move(*entry)] { (void)trash_empty_note(*live, entry); });
}

std::expected<void, std::string> trash_empty_note(platform::App& app, const WaitingNote& entry) {
    const auto state = app.state().try_get<state::AppState>();
    if (!state || !state->api) return std::unexpected(std::string("no application state"));
    const auto token = state->session->token_for_user(entry.owner);
    if (!token) return std::unexpected(std::string("not signed in"));
    // Starts as success; the branches below only write failures. A 2xx reply with an empty body
    // passes directly, and any other reply fails only if read_json() does.
    std::expected<void, std::string> done;
    // The id is joined to the URL unescaped, so a slash or a dot in it could address something
    // else.
    if (!is_plain_id(entry.recording_id)) {
        done = std::unexpected(std::string(kNotAPlainId));
    } else {
        const auto client = client_for(*state, entry.workspace_id);
        const auto reply =
            client.send(client.request("DELETE", client.url("/v1/recordings/" + entry.recording_id), *token));
        // A success without a body (204) is a success too.
        if (!reply)
            done = std::unexpected(reply.error().display());
        else if (reply->status < 200 || reply->status > 299 || !reply->body.empty())
            if (auto read = core::service::read_json<nlohmann::ordered_json>(*reply); !read)
                done = std::unexpected(read.error().display());
    }
    if (done)
        core::base::log_info(kTarget, "take {}: its empty note went to the trash; no audio will come",
                             entry.meeting_id);
    else
        core::base::log_info(kTarget, "take {}: its empty note stays ({})", entry.meeting_id, done.error());
    return done;
}

bool is_plain_id(std::string_view id) {
    if (id.empty()) return false;
    for (const char c : id)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
            return false;
    return true;
}

std::optional<std::string> note_view_script(std::string_view recording_id, std::string_view origin) {
    if (!is_plain_id(recording_id) || recording_id.size() > kIdLimit) return std::nullopt;
    // Gives a quoted, escaped literal for the script. Invalid UTF-8 is replaced, where the default
    // handler would throw.
    const auto json_text = [](std::string_view s) {
        return nlohmann::json(std::string(s)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    };
    // Doubled braces are fmt's escape for single ones. For id "abc" the key is
    // "velto.note-view.abc" with the value "notes". The catch keeps a page that denies session
    // storage from raising an error.
    return fmt::format(
        "(function(){{try{{if(location.origin==={}){{window.sessionStorage.setItem({},\"notes\");}}}}catch(e){{}}}})()"
        ";",
        json_text(origin), json_text(fmt::format("velto.note-view.{}", recording_id)));
}

std::optional<std::string> recorded_at_of(std::string_view meeting_id) {
    if (!meeting_id.starts_with(kMeetingIdPrefix)) return std::nullopt;
    const auto digits = meeting_id.substr(kMeetingIdPrefix.size());
    std::int64_t ms = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), ms);
    // from_chars accepts a minus sign and stops at the first non-digit, hence the sign and end
    // checks: "windows-12x" gives none. The upper bound is the last millisecond of year 9999,
    // which keeps the year at four digits.
    if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty() || ms < 0 ||
        ms > 253'402'300'799'999)
        return std::nullopt;
    // Floored to whole seconds because %S would otherwise print a fraction: "windows-1500" gives
    // "1970-01-01T00:00:01Z".
    const auto at = std::chrono::sys_seconds(std::chrono::floor<std::chrono::seconds>(std::chrono::milliseconds(ms)));
    return fmt::format("{:%Y-%m-%dT%H:%M:%S}Z", at);
}

// The two locks are taken one after the other, never together. Hooks stay as set, and running
// tasks are not stopped.
void reset() {
    {
        auto& slot = last_note();
        std::lock_guard lk(slot.mu);
        slot.meeting_id.reset();
    }
    auto& list = waiting();
    std::lock_guard lk(list.mu);
    list.notes.clear();
}

}  // namespace velto::app::take_note
