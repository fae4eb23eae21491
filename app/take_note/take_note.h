#pragma once
// Taking a note: when the person starts a meeting, the meeting's note is made in the account at
// once, so that they can write in it while the meeting records. A task watches the new meeting;
// once it has recorded 2 s it creates the recording entry at the service (title, recording time,
// the meeting id as client recording id) and opens the note page ("/recordings/<id>") in the web
// window on its notes view. Failed attempts are tried again every 5 s while the meeting runs, for at
// most 120 s. The notes made this way wait in a short list (8, oldest out): when their meeting ends
// without audio (too short, or removed), the empty note goes to the service's trash.
//
// Threads: `start` returns at once; the note task and the trash task run on the command run time's
// blocking pool and block on the service (30 s at most a call). The last-note slot and the waiting
// list each have their own lock, held only for the read or change; the meeting slot's lock only
// while the running meeting's record is copied.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/runtime.h"
#include "core/service/records.h"
#include "platform/app_shell.h"

namespace velto::app::take_note {

inline constexpr std::string_view kTarget = "velto_windows_lib::take_note";
inline constexpr std::string_view kMeetingTarget = "velto_windows_lib::meeting";
inline constexpr std::chrono::milliseconds kPass{500};
inline constexpr std::chrono::seconds kLifetime{120};
inline constexpr std::chrono::seconds kRetry{5};
inline constexpr std::chrono::seconds kRecordedFirst{2};
inline constexpr std::size_t kWaitingLimit = 8;
inline constexpr std::size_t kIdLimit = 80;
inline constexpr std::string_view kNotAPlainId = "not_a_plain_id";

// A note this module made: the local meeting's id (its client recording id), the id the service
// gave the note, whose meeting it is, and its workspace.
struct WaitingNote {
    std::string meeting_id;
    std::string recording_id;
    std::string owner;
    std::optional<std::string> workspace_id;
    bool operator==(const WaitingNote&) const = default;
};

// What the note task asks of the rest of the program; the set-up step and tests put theirs in place.
struct NoteHooks {
    core::base::Clock* clock = nullptr;  // none: the system clock
    // Whether the interface comes from the local screens (then the note opens there).
    std::function<bool()> local_screens_wanted;
    // Opens the interface at the path (by default through the tray's screens window).
    std::function<void(platform::App&, const std::string& path)> open_path;
    // Runs a blocking task (by default on the command run time's blocking pool).
    std::function<void(std::function<void()>)> spawn;
};
NoteHooks note_hooks();
void set_note_hooks(NoteHooks hooks);

// A meeting began: a note task for it, when the person asked for the meeting and no task was
// started for that meeting before.
void start(platform::App& app, const std::string& meeting_id, bool asked);
// The note task (blocking): until the note page opened, the meeting stopped or 120 s passed.
void make_note(platform::App& app, const std::string& meeting_id);

// Adds the note (replacing one of the same meeting; the oldest goes beyond 8).
void note_waiting(WaitingNote entry);
// Takes out the note of that meeting.
std::optional<WaitingNote> take_waiting(std::string_view meeting_id);
std::vector<WaitingNote> waiting_notes();
// The meeting ended without audio: its waiting note, if any, goes to the trash in a task.
void trash_if_waiting(platform::App& app, const std::string& meeting_id);
// DELETE /v1/recordings/<id> with the owner's token (blocking); nothing without the owner's token.
std::expected<void, std::string> trash_empty_note(platform::App& app, const WaitingNote& entry);

// An id of at least one character, each of A-Z, a-z, 0-9, "-" and "_" (a page opens only for one
// of at most 80).
bool is_plain_id(std::string_view id);
// The script that makes the note page open on its notes view while the window shows `origin`;
// none for a recording id that is not plain or longer than 80.
std::optional<std::string> note_view_script(std::string_view recording_id, std::string_view origin);
// The recording time a meeting id carries ("windows-<ms since 1970>"), as RFC 3339 in UTC.
std::optional<std::string> recorded_at_of(std::string_view meeting_id);

// The slot and the list back to their start (tests).
void reset();

}  // namespace velto::app::take_note
