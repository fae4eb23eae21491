#pragma once
// The tray icon: its tooltip and status dot (`refresh`), its menu built whole from the present
// state (`build_menu`, `rebuild_menu`), what its items and a click on it do (`on_menu_event`,
// `on_icon_event`), the Quit that never loses a meeting unasked, and the two ways every part of
// the program brings velto up (`open_app_window`, `open_settings`).
//
// Threads: the event handlers run on the main thread and never wait for the tasks they start;
// `refresh` and `rebuild_menu` may be called from any thread. The status dot and the badge key are
// exchanged atomically so that racing refreshes draw and log a change once; the quit-warned list
// has its own lock, held only inside `quit_warning_is_new`.
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/state/subsystems.h"
#include "app/tray/tray_recent.h"
#include "app/tray/tray_text.h"
#include "platform/app_shell.h"

namespace velto::app::tray {

inline constexpr std::string_view kTrayId = "velto";
inline constexpr std::string_view kTarget = "velto_windows_lib::tray";

// The updater's state as the tray reads it.
enum class UpdateOffer : std::uint8_t { None = 0, Ready = 1, Failed = 2, Blocked = 3 };

// One coming-up calendar meeting: its id (a path of the web application) and its label.
struct ComingUp {
    std::string id;
    std::string label;
};

// What the tray asks of the parts that come after it in the program (the meeting commands, the
// updater, the calendar, the screens window, the quit). The set-up step puts its own in place; the
// null forms answer "none" and do nothing.
struct TrayHooks {
    // Opens or raises the person's interface at the page path (none: its start page), as a task.
    std::function<void(platform::App&, const std::optional<std::string>&)> open_screens_window;
    // A meeting start asked from the tray: makes its own checks and starts the meeting as a task.
    std::function<void(platform::App&)> request_meeting_start;
    // Stops and saves whatever meeting runs, and waits (runs on a task).
    std::function<void(platform::App&)> stop_meeting;
    // Pauses or resumes the running meeting by its state when it runs, and waits (on a task).
    std::function<void(platform::App&)> toggle_pause;
    // Saves the meeting that records now and waits; nothing when none runs (on a task).
    std::function<void(platform::App&)> save_running;
    // Clears the quit in progress and honours a second start that came in meanwhile.
    std::function<void(platform::App&)> open_second_start_after_quit;
    // The coming-up calendar meetings, labelled.
    std::function<std::vector<ComingUp>(platform::App&)> coming_up;
    // The meeting shortcut in place: 0 Win+Alt+M, 1 Ctrl+Alt+Shift+M, 2 off.
    std::function<std::optional<std::uint8_t>()> meeting_shortcut;
    // The updater: its state, the install of the waiting update, the person's check, the download
    // page, and the install at quit (when one is ready).
    std::function<UpdateOffer(platform::App&)> update_offer;
    std::function<void(platform::App&)> install_update;
    std::function<void(platform::App&)> check_for_updates;
    std::function<void(platform::App&)> open_download_page;
    std::function<void(platform::App&)> install_at_quit;
    // Whether this build can check for updates at all (it has a feed address and a public key);
    // unset counts as yes.
    std::function<bool()> updates_checkable;
    // The recorder: linked, records, and whether its take clock has ended or waits for its first take.
    std::function<bool()> recorder_linked;
    std::function<bool()> recorder_recording;
    std::function<bool()> take_clock_waiting;
    // Opens or raises the recorder test page; unset in every build or run without the page, and
    // then the menu has no item for it.
    std::function<void(platform::App&)> open_recorder_test;
};
TrayHooks tray_hooks();
void set_tray_hooks(TrayHooks hooks);

// ---- The menu ----
// Everything a menu is made from, read once per build.
struct MenuInputs {
    std::string language = "en";
    bool signed_in = false;
    state::OwnerRelation relation = state::OwnerRelation::NoMeeting;
    bool paused = false;  // only for the person's own meeting
    bool recorder_linked = false;
    bool recorder_recording = false;
    bool take_clock_waiting = false;
    std::vector<ComingUp> coming_up;
    std::vector<tray_recent::RecentNote> notes;
    UpdateOffer update = UpdateOffer::None;
    // A build without an update feed offers its check greyed: a click could only fail.
    bool updates_checkable = true;
    std::optional<std::uint8_t> meeting_shortcut;
    std::optional<std::uint8_t> paste_last_shortcut;
    // The item "recorder-test" that opens the recorder test page.
    bool recorder_test = false;
    // Items other parts of the program put at the menu's end (id, label).
    std::vector<std::pair<std::string, std::string>> extra;
};
platform::Menu build_menu(const MenuInputs& in);
// The inputs as the program stands now.
MenuInputs read_menu_inputs(platform::App& app);
// Puts a fresh menu on the icon (the old one stays when none can be built), then refreshes.
void rebuild_menu(platform::App& app);

// ---- The icon ----
// The bundle icon the tray is drawn from: 32 x 32 RGBA, compiled in.
const platform::IconImage& bundle_icon();
// Builds the menu and puts the icon in place (id "velto", tooltip "velto", the bundle icon).
std::expected<void, std::string> create(platform::App& app);
// Tooltip, dot and taskbar badge as the program stands now; nothing before `create`.
void refresh(platform::App& app);

// ---- Clicks ----
// What a click on an item does, decided from the state at the click.
enum class Act : std::uint8_t {
    OpenApp,
    OpenPage,
    MeetingStart,
    StopMeeting,
    TogglePause,
    UsageOnly,
    DeviceSettings,
    Settings,
    InstallUpdate,
    CheckUpdates,
    DownloadPage,
    SignIn,
    SignOutQuestion,
    Quit,
    PasteLast,
    RecorderTest,
};
struct Click {
    std::string control;  // the usage control name
    Act act;
    std::string path;  // OpenPage's, and where OpenApp opens the app window (empty: where it was)
    bool operator==(const Click&) const = default;
};
// None: an unknown id, or one whose test at the click fails (ignored, nothing recorded).
std::optional<Click> decide(std::string_view id, state::OwnerRelation relation, bool paused);

void on_menu_event(platform::App& app, const std::string& id);
void on_icon_event(platform::App& app, platform::TrayClick click);

// True when the names held only in memory hold one the last Quit did not warn about (and keeps
// them); false for none or only names already warned about.
bool quit_warning_is_new(const std::vector<std::string>& names);
// The Quit task: asks while a meeting runs, saves it, stays once for a meeting held only in
// memory, else exits with code 0.
void quit(platform::App& app);

// ---- Bringing velto up ----
// Signed in: the interface's start page (or its settings) opened by a task; else the home window.
// The app window signed in (at `path`, or where it was), else the home window.
void open_app_window(platform::App& app, const std::optional<std::string>& path = std::nullopt);
void open_settings(platform::App& app);
// The screens window at a page the menu names, or at the device settings ("/settings/device"),
// whoever is signed in.
void open_page(platform::App& app, const std::optional<std::string>& path);
void open_device_settings(platform::App& app);

// The tray as the program's tray subsystem, in front of the one in place (whose extra items it
// shows and runs).
void install(platform::App& app);

}  // namespace velto::app::tray
