/*
 * Shows velto in the tray, with a menu, a status dot, a tooltip and taskbar badges, and carries
 * out what is clicked there. read_menu_inputs takes a snapshot of the state, build_menu turns it
 * into entries, and a clicked entry's id goes through decide, which weighs it against the state of
 * that moment, to run_click. Much of the work is reached through a table of hooks, copied out
 * under its mutex for each use. install puts this tray in front of the earlier one, create sets up
 * the icon, and rebuild_menu and refresh update menu and marks later.
 */
#include "app/tray/tray.h"

#include <fmt/format.h>

#include <algorithm>
#include <future>
#include <mutex>

#include "app/dictation/paste_last_run.h"
#include "app/meeting/control.h"
#include "app/meeting/figures.h"
#include "app/meeting/running.h"
#include "app/meeting/saving.h"
#include "app/signin/sign_out_ask.h"
#include "app/state/app_state.h"
#include "app/state/runtime.h"
#include "app/state/shell_life.h"
#include "app/tray/sign_in.h"
#include "app/ui/home_signals.h"
#include "app/ui/home_window.h"
#include "app/ui/indicator.h"
#include "app/ui/quit_answer.h"
#include "app/ui/ui_words.h"
#include "app/ui/web_window.h"
#include "app/windows/home_marks.h"
#include "app/windows/interface_opener.h"
#include "app/windows/screen_share.h"
#include "core/base/log.h"
#include "core/desktop_signs/desktop_signs.h"
#include "core/shortcuts/shortcut_settings.h"
#include "platform/bluetooth_rules.h"

namespace velto::app::tray {

// 32 by 32 pixels of 4 bytes. Declared outside the unnamed namespace, inside which the name would
// mean a different array with internal linkage.
extern const std::uint8_t kBundleIconRgba[4096];

namespace {

using state::OwnerRelation;

std::mutex& hooks_mutex() {
    static std::mutex mu;
    return mu;
}

void log_none(std::string_view what) { core::base::log_info(kTarget, "tray: {}: not set up in this run", what); }

// The hooks in force until set_tray_hooks replaces them. open_recorder_test and updates_checkable
// stay empty here and are tested before use; the others are called untested, so a replacement
// table has to fill them.
TrayHooks null_hooks() {
    TrayHooks h;
    h.open_screens_window = [](platform::App& app, const std::optional<std::string>& path) {
        windows::open_interface(app, path);
    };
    h.request_meeting_start = [](platform::App&) { log_none("starting a meeting"); };
    h.stop_meeting = [](platform::App&) { log_none("ending a meeting"); };
    h.toggle_pause = [](platform::App&) { log_none("pausing a meeting"); };
    h.save_running = [](platform::App& app) { state::subsystems().meetings->save_running(app); };
    // quit raises the flag before it saves; when it then decides to stay, this lowers it again.
    h.open_second_start_after_quit = [](platform::App&) { state::quitting().store(false); };
    h.coming_up = [](platform::App&) { return std::vector<ComingUp>{}; };
    h.meeting_shortcut = [] { return std::optional<std::uint8_t>(); };
    h.update_offer = [](platform::App&) { return UpdateOffer::None; };
    h.install_update = [](platform::App&) { log_none("installing an update"); };
    h.check_for_updates = [](platform::App&) { log_none("checking for updates"); };
    h.open_download_page = [](platform::App&) { log_none("the download page"); };
    h.install_at_quit = [](platform::App&) {};
    h.recorder_linked = [] { return false; };
    h.recorder_recording = [] { return ui::recording_bar_showing(); };
    h.take_clock_waiting = [] { return false; };
    return h;
}

// The caller holds hooks_mutex. The table is never deleted, so a task still running while the
// process ends can read it.
TrayHooks& current_hooks() {
    static auto* h = new TrayHooks(null_hooks());
    return *h;
}

// The status dot last put on the icon (0 plain, 1 red, 2 amber) and the badge last put on the
// windows (bit 32: the recorder records; low 32 bits: the number of windows).
std::atomic<std::uint8_t> g_dot{0};
std::atomic<std::uint64_t> g_badge{0};

std::mutex& warned_mutex() {
    static std::mutex mu;
    return mu;
}
// Names of the meetings quit has already warned about, guarded by warned_mutex.
std::vector<std::string>& warned() {
    static auto* w = new std::vector<std::string>();
    return *w;
}

std::string text(std::string_view language, std::string_view key) { return ui::ui_words::menu_text(language, key); }

// Presets 0, 1 and 2 stand for the Windows-key form, the Ctrl form and off; with no preset or an
// unknown one the label stays bare. The result views string literals, so it needs no owner.
std::optional<std::string_view> shortcut_text(std::optional<std::uint8_t> preset, std::string_view win,
                                              std::string_view ctrl) {
    if (!preset) return std::nullopt;
    switch (*preset) {
        case 0: return win;
        case 1: return ctrl;
        case 2: return "Off";
        default: return std::nullopt;
    }
}

std::string with_shortcut(std::string label, std::optional<std::string_view> keys) {
    if (!keys) return label;
    return label + "\t" + std::string(*keys);
}

// A path of the web application's meetings: "/meetings/" and more, without "." or ".." segments
// (also written with %2e), so that the path cannot climb out of it.
bool is_meetings_path(std::string_view path) {
    constexpr std::string_view prefix = "/meetings/";
    if (!path.starts_with(prefix) || path.size() == prefix.size()) return false;
    // Without its leading slash the path starts with the segment "meetings" rather than an empty
    // one.
    std::string_view rest = path.substr(1);
    while (!rest.empty()) {
        const auto end = rest.find('/');
        std::string segment(rest.substr(0, end));
        // Lower case lets one search find %2E and %2e alike. In "/meetings/%2E%2e/x" the second
        // segment becomes ".." and the path is refused.
        for (auto& c : segment) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (auto at = segment.find("%2e"); at != std::string::npos; at = segment.find("%2e"))
            segment.replace(at, 3, ".");
        if (segment == "." || segment == "..") return false;
        if (end == std::string_view::npos) break;
        rest = rest.substr(end + 1);
    }
    return true;
}

std::shared_ptr<state::AppState> app_state(platform::App& app) { return app.state().try_get<state::AppState>(); }

// Only a running meeting has an owner to compare with, so without one, or before the state exists,
// the answer is NoMeeting.
OwnerRelation relation_now(platform::App& app, state::AppState* state) {
    if (!state || !state::subsystems().meetings->running_id(app)) return OwnerRelation::NoMeeting;
    return meeting::owner_relation(*state);
}

// Runs the task on the command run time with a handle of its own, so the click returns at once.
// quit depends on this: it blocks until the person answers.
void spawn(platform::App& app, std::function<void(platform::App&)> task) {
    (void)state::command_runtime().spawn([live = state::LiveApp::of(app), task = std::move(task)] { task(*live); });
}

// The question is raised before the window is shown and told, so it is already standing when the
// signal goes out.
void ask_sign_out(platform::App& app) {
    signin::raise_sign_out_question(signin::WebMark::None);
    ui::show_home(app);
    ui::emit_to_home(app, "sign-out-question");
}

void paste_last(platform::App& app) {
    const auto state = app_state(app);
    if (!state) return;
    if (auto flow = state->take_flow.copy().lock()) dictation::start_paste_last(flow, dictation::ViaKey::No);
}

void run_click(platform::App& app, const Click& click) {
    const auto hooks = tray_hooks();
    switch (click.act) {
        // An empty path means none was asked for, which is not the same as "/", the start page.
        case Act::OpenApp: return open_app_window(app, click.path.empty() ? std::nullopt : std::optional(click.path));
        case Act::Settings: return open_settings(app);
        case Act::OpenPage: return open_page(app, click.path);
        case Act::DeviceSettings: return open_device_settings(app);
        case Act::MeetingStart:
            // Checked again although build_menu greys the entry: the recorder may have started
            // after the menu was built. The person then gets a notice in place of a meeting start.
            if (hooks.recorder_recording() || hooks.take_clock_waiting()) {
                if (const auto state = app_state(app)) ui::notify_key(app, *state, "meeting.finishRunningFirst");
                return;
            }
            return hooks.request_meeting_start(app);
        case Act::StopMeeting: return spawn(app, hooks.stop_meeting);
        case Act::TogglePause: return spawn(app, hooks.toggle_pause);
        case Act::UsageOnly: return;
        case Act::InstallUpdate: return spawn(app, hooks.install_update);
        case Act::CheckUpdates: return spawn(app, hooks.check_for_updates);
        case Act::DownloadPage: return hooks.open_download_page(app);
        case Act::SignIn: return spawn_sign_in(app, state::command_runtime());
        case Act::SignOutQuestion: return ask_sign_out(app);
        case Act::Quit: return spawn(app, [](platform::App& a) { quit(a); });
        case Act::PasteLast: return paste_last(app);
        case Act::RecorderTest:
            if (hooks.open_recorder_test) hooks.open_recorder_test(app);
            return;
    }
}

// The tray as the program's tray subsystem. The form it stands in front of keeps what it
// offers beyond the tray's own items.
class AppTray final : public state::Tray {
public:
    explicit AppTray(std::shared_ptr<state::Tray> inner) : inner_(std::move(inner)) {}
    void open_app_window(platform::App& app) override { tray::open_app_window(app, std::nullopt); }
    void on_menu_event(platform::App& app, const std::string& id) override {
        // The inner tray's extra items are matched first, so one that reused an id of the tray's
        // own menu would take its clicks.
        for (const auto& [extra, label] : inner_->more_menu_items())
            if (extra == id) return inner_->on_menu_event(app, id);
        // The qualifier is needed: the plain name finds this member, which would call itself
        // without end.
        tray::on_menu_event(app, id);
    }
    void refresh(platform::App& app) override { tray::rebuild_menu(app); }
    std::vector<std::pair<std::string, std::string>> more_menu_items() const override {
        return inner_->more_menu_items();
    }
    std::shared_ptr<state::Tray> inner() const { return inner_; }

private:
    // Used without a null check, so a tray subsystem has to be in place before install.
    std::shared_ptr<state::Tray> inner_;
};

}  // namespace

// Returns a copy, so a hook runs with the mutex free and may itself read or replace the table. A
// replacement reaches code that already holds a copy only at its next call.
TrayHooks tray_hooks() {
    std::lock_guard lk(hooks_mutex());
    return current_hooks();
}

// Replaces the whole table; entries left empty do not fall back to the defaults.
void set_tray_hooks(TrayHooks hooks) {
    std::lock_guard lk(hooks_mutex());
    current_hooks() = std::move(hooks);
}

// ---- The menu ----

platform::Menu build_menu(const MenuInputs& in) {
    using platform::MenuEntry;
    const auto& lang = in.language;
    // Three readings of one relation. Mine may stop and pause, NotLastOwners may stop but sees
    // pause greyed, and OtherAccount sees a greyed start and a greyed pause.
    const bool own = in.relation == OwnerRelation::Mine;
    const bool stop = own || in.relation == OwnerRelation::NotLastOwners;
    const bool runs = in.relation != OwnerRelation::NoMeeting;
    platform::Menu menu;
    menu.push_back(MenuEntry::item("open", text(lang, "tray.open")));
    menu.push_back(MenuEntry::item("home", text(lang, "tray.homeNotes")));
    menu.push_back(MenuEntry::separator());
    bool listed = false;
    if (!in.coming_up.empty()) {
        // A greyed heading; decide knows no such id, so it could not act even if clicked.
        menu.push_back(MenuEntry::item("coming-up", text(lang, "calendar.comingUp"), false));
        // The id carries the path behind its prefix, and decide cuts the prefix off again:
        // "upcoming:/meetings/42" opens "/meetings/42".
        for (const auto& event : in.coming_up)
            menu.push_back(MenuEntry::item("upcoming:" + event.id, clean_label(event.label)));
        listed = true;
    }
    if (!in.notes.empty()) {
        platform::Menu notes;
        for (const auto& note : in.notes)
            notes.push_back(
                MenuEntry::item("recent:" + note.id, clean_label(tray_recent::menu_label(lang, note.title))));
        menu.push_back(MenuEntry::submenu(text(lang, "tray.recent"), std::move(notes)));
        listed = true;
    }
    if (listed) menu.push_back(MenuEntry::separator());
    const auto meeting_keys = shortcut_text(in.meeting_shortcut, "Win+Alt+M", "Ctrl+Alt+Shift+M");
    if (stop) {
        menu.push_back(MenuEntry::item("meeting-stop", with_shortcut(text(lang, "tray.meetingStop"), meeting_keys)));
    } else {
        const bool can_start = in.signed_in && in.relation != OwnerRelation::OtherAccount && !in.recorder_recording &&
                               !in.take_clock_waiting;
        menu.push_back(
            MenuEntry::item("meeting-start", with_shortcut(text(lang, "tray.meetingStart"), meeting_keys), can_start));
        if (in.recorder_linked) menu.push_back(MenuEntry::item("velto-connect", text(lang, "tray.connectVelto")));
    }
    if (runs) {
        // The paused state is shown only to the meeting's owner; anyone else sees a greyed Pause
        // whatever the state.
        const bool paused = own && in.paused;
        menu.push_back(paused ? MenuEntry::item("resume", text(lang, "tray.resume"), own)
                              : MenuEntry::item("pause", text(lang, "tray.pause"), own));
    }
    menu.push_back(
        MenuEntry::item("paste-last",
                        with_shortcut(text(lang, "tray.pasteLast"),
                                      shortcut_text(in.paste_last_shortcut, "Win+Alt+V", "Ctrl+Alt+Shift+V")),
                        in.signed_in));
    menu.push_back(MenuEntry::separator());
    menu.push_back(MenuEntry::item("settings", text(lang, "tray.settings")));
    if (in.update == UpdateOffer::Ready) menu.push_back(MenuEntry::item("update", text(lang, "tray.restartToUpdate")));
    if (in.update == UpdateOffer::Failed) menu.push_back(MenuEntry::item("update", text(lang, "tray.restartToRetry")));
    menu.push_back(MenuEntry::item("check-updates", text(lang, "tray.checkUpdates"), in.updates_checkable));
    menu.push_back(MenuEntry::item("download-latest", text(lang, "tray.downloadLatest")));
    menu.push_back(in.signed_in ? MenuEntry::item("signout", text(lang, "tray.signOut"))
                                : MenuEntry::item("signin", text(lang, "tray.signIn")));
    menu.push_back(MenuEntry::separator());
    if (in.recorder_test) menu.push_back(MenuEntry::item("recorder-test", "velto test (debug)"));
    menu.push_back(MenuEntry::item("quit", text(lang, "tray.quit")));
    // Extra items come after Quit, under the ids the inner tray gave them, and AppTray hands their
    // clicks back to it.
    for (const auto& [id, label] : in.extra) menu.push_back(MenuEntry::item(id, label));
    return menu;
}

MenuInputs read_menu_inputs(platform::App& app) {
    MenuInputs in;
    const auto hooks = tray_hooks();
    const auto state = app_state(app);
    if (state) {
        in.language = std::string(ui::ui_language(*state));
        in.signed_in = state->session->is_signed_in();
        in.relation = relation_now(app, state.get());
        in.paused = in.relation == OwnerRelation::Mine && meeting::is_paused(*state);
        {
            // The block ends the settings lock before the hooks below run, so none of them is
            // called while it is held.
            std::lock_guard lk(state->settings->lock);
            in.paste_last_shortcut =
                static_cast<std::uint8_t>(core::shortcuts::paste_last_preset_in_force(state->settings->record));
        }
    }
    in.recorder_linked = hooks.recorder_linked();
    in.recorder_recording = hooks.recorder_recording();
    in.take_clock_waiting = hooks.take_clock_waiting();
    in.recorder_test = static_cast<bool>(hooks.open_recorder_test);
    if (in.signed_in) in.coming_up = hooks.coming_up(app);
    in.notes = tray_recent::notes_for(tray_recent::current_owner(app));
    in.update = hooks.update_offer(app);
    // Where the hook is unset, checking for updates stays enabled.
    in.updates_checkable = !hooks.updates_checkable || hooks.updates_checkable();
    in.meeting_shortcut = hooks.meeting_shortcut();
    // Extra items appear only once install has put AppTray in place; with another tray the cast
    // gives null.
    if (auto self = std::dynamic_pointer_cast<AppTray>(state::subsystems().tray)) in.extra = self->more_menu_items();
    return in;
}

void rebuild_menu(platform::App& app) {
    const auto in = read_menu_inputs(app);
    // The advice a failing Windows Bluetooth call gives the person follows the interface language too.
    platform::bluetooth_rules::set_call_failed_advice(
        std::string(ui::ui_words::text(in.language, "bluetooth.callFailed")));
    // Without a tray icon there is no menu to replace, yet the advice above has been updated
    // already and the steps below still follow.
    if (app.has_tray(kTrayId)) (void)app.set_tray_menu(kTrayId, build_menu(in));
    refresh(app);
    // Windows the change brought get the capture protection the person chose. The walk finishes on
    // the event loop with the handle it was given: only the shell's own handle outlives it (a task's
    // handle goes with the task, and the windows it made were protected as they were built).
    if (!dynamic_cast<state::LiveApp*>(&app)) windows::screen_share().apply_to_all_windows(app);
}

// ---- The icon ----

const platform::IconImage& bundle_icon() {
    static const platform::IconImage icon{32, 32, std::vector<std::uint8_t>(kBundleIconRgba, kBundleIconRgba + 4096)};
    return icon;
}

std::expected<void, std::string> create(platform::App& app) {
    auto menu = build_menu(read_menu_inputs(app));
    // The menu is checked before anything is set, so a refused one leaves no half-made tray
    // behind.
    if (auto ok = platform::check_menu(menu); !ok) return std::unexpected(ok.error());
    // Menu clicks look up the tray subsystem at the moment of the click, so AppTray gets them even
    // if it was installed after the icon; icon clicks go to on_icon_event directly.
    app.set_tray(platform::TrayIcon{
        std::string(kTrayId),
        "velto",
        bundle_icon(),
        std::move(menu),
        [](platform::App& a, const std::string& id) { state::subsystems().tray->on_menu_event(a, id); },
        [](platform::App& a, platform::TrayClick click) { on_icon_event(a, click); },
    });
    // A fresh icon is plain and unbadged, so the remembered marks go back to zero; an old value
    // could make refresh take the wanted dot as already drawn.
    g_dot.store(0);
    g_badge.store(0);
    return {};
}

void refresh(platform::App& app) {
    if (!app.has_tray(kTrayId)) return;
    const auto hooks = tray_hooks();
    const auto state = app_state(app);
    const auto running = state::subsystems().meetings->running_id(app);
    const std::string language = state ? std::string(ui::ui_language(*state)) : "en";
    std::uint64_t seconds = 0;
    bool paused = false;
    if (running && state) {
        paused = meeting::is_paused(*state);
        seconds = meeting::running_elapsed_secs(*state, core::base::system_clock().steady_now()).value_or(0);
    }
    const auto phase = !running ? TipPhase::NoMeeting : paused ? TipPhase::Paused : TipPhase::Recording;
    const std::uint64_t waiting = state ? meeting::waiting_meetings(*state).size() : 0;
    const bool silent = meeting::mic_silent().load();
    // A running meeting outranks the recorder, whose own state then shows in neither tooltip, dot
    // nor badge.
    const bool recorder = !running && (hooks.recorder_recording() || hooks.take_clock_waiting());

    // A recorder's take that waits for a press (paused) captures nothing.
    const auto recorder_text = recorder && hooks.take_clock_waiting && hooks.take_clock_waiting()
                                   ? "meeting.veltoPaused"
                                   : "meeting.veltoRecording";
    (void)app.set_tray_tooltip(
        kTrayId, recorder ? text(language, recorder_text) : tooltip_text(language, seconds, phase, waiting, silent));

    // Amber means a silent microphone in a meeting that is not paused; a paused or heard meeting
    // is red, and so is the recorder.
    const std::uint8_t dot = running ? (silent && !paused ? 2 : 1) : recorder ? 1 : 0;
    // The exchange stores the new value and tells the old one in one step, so the icon is redrawn
    // only on a change and two refreshes at once do not both draw the same dot.
    if (g_dot.exchange(dot) != dot) {
        core::base::log_info(kTarget, "tray: the icon is {}{}",
                             dot == 0   ? "plain"
                             : dot == 1 ? "the red dot"
                                        : "the amber dot",
                             recorder ? " (the velto records)" : "");
        const auto& icon = bundle_icon();
        auto drawn = icon;
        if (dot != 0)
            drawn.rgba = core::desktop_signs::icon_with_dot(
                icon.rgba, icon.width, icon.height,
                dot == 1 ? core::desktop_signs::kRedDot : core::desktop_signs::kAmberDot);
        (void)app.set_tray_icon(kTrayId, std::move(drawn));
    }

    std::vector<std::string> windows;
    // Layers laid over another window have a parent and are left out; only top-level windows get a
    // badge.
    for (const auto& w : app.windows())
        if (w.parent.empty()) windows.push_back(w.label);
    // The window count is part of the value so that a newly opened window gets the badge too:
    // recording with three windows is 4294967299, with four 4294967300.
    const std::uint64_t badge = (recorder ? (std::uint64_t{1} << 32) : 0) | (windows.size() & 0xFFFFFFFFULL);
    if (g_badge.exchange(badge) != badge) {
        core::base::log_info(kTarget, "tray: the taskbar badge is {}", recorder ? "the red dot" : "off");
        std::optional<platform::IconImage> overlay;
        if (recorder) overlay = platform::IconImage{16, 16, core::desktop_signs::badge_dot(16)};
        for (const auto& label : windows) (void)app.set_taskbar_overlay(label, overlay);
    }
}

// ---- Clicks ----

std::optional<Click> decide(std::string_view id, OwnerRelation relation, bool paused) {
    const bool stops = relation == OwnerRelation::Mine || relation == OwnerRelation::NotLastOwners;
    // A person who may stop but does not own the meeting gets UsageOnly, so pausing is recorded as
    // a click and changes nothing.
    const auto pause_act = relation == OwnerRelation::Mine ? Act::TogglePause : Act::UsageOnly;
    const std::string pause_control = paused ? "tray_resume" : "tray_pause";
    if (id == "open") return Click{"tray_open", Act::OpenApp, {}};
    // "Notes" opens the web application at its start, its notes, whatever page it was left on.
    if (id == "home") return Click{"tray_home", Act::OpenApp, "/"};
    if (id.starts_with("upcoming:")) {
        // 9 is the length of "upcoming:". The rest is checked although build_menu wrote the id,
        // since the path came from an event, not from this code.
        const auto path = id.substr(9);
        if (!is_meetings_path(path)) return std::nullopt;
        return Click{"tray_open", Act::OpenPage, std::string(path)};
    }
    if (id.starts_with("recent:")) {
        const auto note = id.substr(7);
        if (!tray_recent::is_canonical_id(note)) return std::nullopt;
        return Click{"tray_recent_note", Act::OpenPage, "/recordings/" + std::string(note)};
    }
    if (id == "meeting-start") {
        if (stops) return std::nullopt;
        return Click{"tray_meeting_start", Act::MeetingStart, {}};
    }
    if (id == "meeting-stop") {
        if (!stops) return std::nullopt;
        return Click{"tray_meeting_stop", Act::StopMeeting, {}};
    }
    if (id == "pause") {
        if (!stops || paused) return std::nullopt;
        return Click{pause_control, pause_act, {}};
    }
    if (id == "resume") {
        if (!stops || !paused) return std::nullopt;
        return Click{pause_control, pause_act, {}};
    }
    if (id == "velto-connect") return Click{"tray_connect_velto", Act::DeviceSettings, {}};
    if (id == "settings") return Click{"tray_settings", Act::Settings, {}};
    if (id == "update") return Click{"tray_update", Act::InstallUpdate, {}};
    if (id == "check-updates") return Click{"tray_check_updates", Act::CheckUpdates, {}};
    if (id == "download-latest") return Click{"tray_download_latest", Act::DownloadPage, {}};
    if (id == "signin") return Click{"tray_sign_in", Act::SignIn, {}};
    if (id == "signout") return Click{"tray_sign_out", Act::SignOutQuestion, {}};
    if (id == "quit") return Click{"tray_quit", Act::Quit, {}};
    if (id == "paste-last") return Click{"tray_paste_last", Act::PasteLast, {}};
    if (id == "recorder-test") return Click{"tray_recorder_test", Act::RecorderTest, {}};
    return std::nullopt;
}

void on_menu_event(platform::App& app, const std::string& id) {
    const auto state = app_state(app);
    const auto relation = relation_now(app, state.get());
    const bool paused = state && relation != OwnerRelation::NoMeeting && meeting::is_paused(*state);
    const auto click = decide(id, relation, paused);
    if (!click) return;
    state::subsystems().usage->track("control_used",
                                     {{"screen", "tray"}, {"control", click->control}, {"via", "menu"}});
    run_click(app, *click);
}

void on_icon_event(platform::App& app, platform::TrayClick click) {
    if (click != platform::TrayClick::LeftUp) return;
    state::subsystems().usage->track("control_used", {{"screen", "tray"}, {"control", "tray_icon"}, {"via", "click"}});
    open_app_window(app);
}

// Tells whether names holds a meeting not yet warned about. After a warning for A, the list {A, B}
// is new and {B} then is not; A, dropped because it was missing that time, would be new again
// later. An empty list clears the memory and gives false.
bool quit_warning_is_new(const std::vector<std::string>& names) {
    std::lock_guard lk(warned_mutex());
    auto& list = warned();
    std::erase_if(list, [&](const std::string& n) { return std::find(names.begin(), names.end(), n) == names.end(); });
    if (names.empty()) return false;
    const bool all_warned = std::all_of(names.begin(), names.end(), [&](const std::string& n) {
        return std::find(list.begin(), list.end(), n) != list.end();
    });
    if (all_warned) return false;
    list = names;
    return true;
}

void quit(platform::App& app) {
    const auto hooks = tray_hooks();
    auto meetings = state::subsystems().meetings;
    if (meetings->running_id(app)) {
        // The question exists before the window is told of it, so an answer has somewhere to go.
        // The get below blocks this thread until one comes.
        auto answer = ui::new_quit_question();
        ui::show_home_and_tell(app, "quit-question");
        bool yes = false;
        try {
            yes = answer.get();
        } catch (const std::future_error&) {
            yes = false;  // a newer question took its place
        }
        if (!yes) return;
    }
    // Read again: the meeting may have ended while the question stood.
    const bool meeting_ran = meetings->running_id(app).has_value();
    state::quitting().store(true);
    hooks.save_running(app);
    const auto state = app_state(app);
    // Unsaved meetings stop the first Quit only. The same names on a second Quit are no longer
    // new, so it goes on and exits.
    if (state && quit_warning_is_new(meeting::saving_names(*state))) {
        core::base::log_warn(kTarget, "quit: a meeting is held only in memory; velto stays, a second Quit loses it");
        hooks.open_second_start_after_quit(app);
        ui::notify_key(app, *state, "meeting.onlyInMemory");
        ui::show_indicator(app, {.phase = ui::IndicatorState::Phase::Warning,
                                 .message = ui::text_for(*state, "meeting.onlyInMemory")});
        return;
    }
    hooks.save_running(app);
    core::base::log_info(kTarget, "quit: Quit chosen in the tray; velto saves its work and quits");
    // The install step is skipped when a meeting was running at this Quit.
    if (!meeting_ran) hooks.install_at_quit(app);
    app.exit(0);
}

// ---- Bringing velto up ----

namespace {

// "Open velto" is the web window itself: a home page laid over it as a part or Your velto goes
// (the notice layer stays while it still asks something).
void clear_layers(platform::App& app, const state::AppState& state) {
    if (ui::home_has_question(state)) return;
    windows::clear_page_requested();
    const auto shown = app.windows();
    for (const auto label : {ui::kHomeNotice, ui::kYourVeltoLayer})
        if (std::any_of(shown.begin(), shown.end(), [&](const platform::WindowInfo& w) { return w.label == label; }))
            (void)app.close_window(label);
}

}  // namespace

// Without a path the web window is opened with none. Signed out, the path is dropped and the home
// window comes up instead.
void open_app_window(platform::App& app, const std::optional<std::string>& path) {
    const auto state = app_state(app);
    if (state && state->session->is_signed_in()) {
        clear_layers(app, *state);
        return tray_hooks().open_screens_window(app, path);
    }
    ui::show_home(app);
}

void open_settings(platform::App& app) {
    const auto state = app_state(app);
    if (state && state->session->is_signed_in()) return tray_hooks().open_screens_window(app, std::string("/settings"));
    ui::show_home(app);
}

// For a path taken from a menu id, decide has already checked it; here it is passed on as it is.
void open_page(platform::App& app, const std::optional<std::string>& path) {
    tray_hooks().open_screens_window(app, path);
}

void open_device_settings(platform::App& app) { open_page(app, std::string("/settings/device")); }

void install(platform::App&) {
    auto n = state::subsystems();
    // A second call changes nothing; otherwise one AppTray would wrap another.
    if (std::dynamic_pointer_cast<AppTray>(n.tray)) return;
    n.tray = std::make_shared<AppTray>(n.tray);
    state::set_subsystems(std::move(n));
}

}  // namespace velto::app::tray
