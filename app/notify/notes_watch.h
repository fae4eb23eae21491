#pragma once
// The notes watch: after a meeting recording reached the account, a task per recording asks the
// service how its notes stand, on behalf of the person who made it, and tells that person once
// when the summary is held back and once when the notes are ready or failed. The watched
// recordings are kept in notes-watch.json (core/store/notes_watch.h) for at most 48 hours, so
// watching goes on after a restart or a new sign-in. The alert is a notice with a button that opens
// the note in the interface; where none can be shown, a plain notification.
//
// Threads: the calls here only touch the list file, the watching set and the notification centre,
// and spawn tasks; a task's passes run on the run time's blocking pool and its waits are timers (or
// the test clock's sleeps), never under a lock. The watching set's lock is held for one
// test-and-insert or one removal.
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/notify/note_alerts.h"
#include "core/base/runtime.h"
#include "platform/app_shell.h"

namespace velto::app::notify {

inline constexpr std::chrono::seconds kWatchFirstWait{20};
inline constexpr std::chrono::seconds kWatchPace{20};
inline constexpr std::chrono::seconds kWatchHeldPace{600};

// Whether velto may show notices on this PC (the setting "notificationsOn", read under the settings
// lock); false until the application record is in place.
bool notifications_on(platform::App& app);

// The recording enters the watch when its owner is the signed-in person: the entry is written
// (unless the recording is listed already) and its task started. Anyone else: only a log line.
void watch_note(platform::App& app, const std::string& owner, const std::string& recording_id, const std::string& title,
                const std::optional<std::string>& workspace_id);
// Starts the tasks of the signed-in person's listed recordings (nothing for nobody).
void resume_note_watches(platform::App& app);
// Removes the owner's entries and the owner's notices from the notification centre (nothing
// without an owner). Running tasks end at their next pass.
void clear_at_sign_out(platform::App& app, const std::optional<std::string>& owner);
// Starts the recording's task unless one runs for it (that one keeps its values).
void start_watch(platform::App& app, const std::string& owner, const std::string& recording_id,
                 const std::string& title, const std::optional<std::string>& workspace_id);
// Shows the alert to the owner (nothing while notifications are off).
void show_note_alert(platform::App& app, const NoteAlert& alert, const std::string& owner,
                     std::string_view recording_id, std::string_view title);
// Opens the interface at the note's page; before the application record is in place, the main
// window at its start page instead.
void open_note(platform::App& app, const std::string& id);

// How the interface is opened at a page (set by the set-up step; none: the tray's way).
void set_note_opener(std::function<void(platform::App&, const std::string& path)> opener);

// How many recordings have a task running now.
std::size_t watching_count();

// The clock of the tasks' waits and of the list's times: none (the default) waits on the run time's
// timers; a test clock waits through its own sleeps on the blocking pool.
void set_watch_clock(core::base::Clock* clock);

}  // namespace velto::app::notify
