/*
 * Carries out the steps that follow a new link to a recorder and keeps the process-wide records
 * behind them: the hooks, the tray listener, the let-go mark, the colour and the moving state.
 * link_up passes its person and recorder through the hooks, the page event and the recorder list,
 * then recomputes the main action from what it has just written. The hooks and the listener are
 * copied under their lock and called after it is released. The functions of the moving part only
 * change the shared record, which other modules reach under the same lock.
 */
#include "app/velto_connect/link_up.h"

#include "app/signin/presence.h"
#include "app/velto_connect/cards.h"
#include "app/velto_connect/context.h"
#include "app/velto_connect/moving.h"
#include "app/velto_connect/page_guard.h"
#include "app/velto_connect/slots.h"
#include "app/velto_import/recording_flag.h"
#include "core/base/ascii.h"
#include "core/base/log.h"
#include "core/recorder/names.h"
#include "core/recorder/switches.h"
#include "core/recorder_keys/key_situation.h"
#include "core/recorder_keys/recorder_list.h"

namespace velto::app::velto_connect {
namespace flow {
namespace {

constexpr std::string_view kLinkUpTarget = "velto_windows_lib::velto_connect::flow";

struct HookSlot {
    std::mutex mu;
    LinkUpHooks hooks;
};
// Made on first use, so a module may set its hooks before anything else here has run.
HookSlot& hook_slot() {
    static HookSlot slot;
    return slot;
}

struct ListenerSlot {
    std::mutex mu;
    std::function<void(platform::App&)> listener;
};
ListenerSlot& listener_slot() {
    static ListenerSlot slot;
    return slot;
}

void main_action_changed(platform::App& app) {
    std::function<void(platform::App&)> listener;
    {
        auto& slot = listener_slot();
        std::lock_guard lk(slot.mu);
        listener = slot.listener;
    }
    // Called on the copy with the lock free, so a listener may set another listener without
    // blocking on itself.
    if (listener) listener(app);
}

std::atomic<std::uint8_t>& colour_slot() {
    static std::atomic<std::uint8_t> colour{0};
    return colour;
}

}  // namespace

// The do-nothing forms go into the copy and the slot itself stays as set. Callers may then call
// each hook untested; calling an empty std::function would throw.
LinkUpHooks link_up_hooks() {
    LinkUpHooks hooks;
    {
        auto& slot = hook_slot();
        std::lock_guard lk(slot.mu);
        hooks = slot.hooks;
    }
    if (!hooks.note_reconnect) hooks.note_reconnect = [](const std::string&, const std::string&) {};
    if (!hooks.watch_link) hooks.watch_link = [](const std::string&, const std::string&) {};
    if (!hooks.forget_reconnect) hooks.forget_reconnect = [](const std::string&) {};
    if (!hooks.follow_recording) hooks.follow_recording = [](const std::string&, const std::string&) {};
    if (!hooks.wake_status_report) hooks.wake_status_report = [] {};
    if (!hooks.import_link_up) hooks.import_link_up = [] {};
    if (!hooks.request_import_pass) hooks.request_import_pass = [] {};
    if (!hooks.import_let_go) hooks.import_let_go = [] {};
    if (!hooks.start_reconnect) hooks.start_reconnect = [] {};
    if (!hooks.let_go_after_give) hooks.let_go_after_give = [](const std::string&, const std::string&) {};
    return hooks;
}

// The change runs while the slot is locked, so it must not read or set the hooks through the
// functions here: the mutex is not recursive and the thread would block on itself.
void change_link_up_hooks(const std::function<void(LinkUpHooks&)>& change) {
    auto& slot = hook_slot();
    std::lock_guard lk(slot.mu);
    change(slot.hooks);
}

// Replaces the whole set, so a hook put in earlier through change_link_up_hooks is gone unless the
// new set carries it.
void set_link_up_hooks(LinkUpHooks hooks) {
    auto& slot = hook_slot();
    std::lock_guard lk(slot.mu);
    slot.hooks = std::move(hooks);
}

void link_up(const state::AppState& state, const std::string& person, const std::string& recorder_id,
             const std::optional<std::string>& fingerprint) {
    // One copy serves the whole sequence; a hook changed meanwhile counts from the next link on.
    const auto hooks = link_up_hooks();
    hooks.note_reconnect(person, recorder_id);
    hooks.watch_link(person, recorder_id);
    const auto app = application();
    if (app) app->emit_to(kYourVeltoLabel, kLinkChanged, platform::Json(nullptr));
    // The key that worked: the confirmed key this PC holds for the pair, when the caller did not say.
    auto proven = fingerprint;
    if (!proven) proven = core::recorder_keys::confirmed_key_fingerprint(key_store(state).store(), person, recorder_id);
    if (proven) signin::note_proven(state, person, recorder_id, *proven);
    if (app) set_last_recorder(state, person, recorder_id);
    // Cleared before the main action is recomputed: with the mark still set, Connect velto would
    // stay the main action although the link is up.
    let_go_mark().store(false);
    refresh_main_action(state);
    moving::note_linked_here(recorder_id);
    // Gives linked_recorder_id an answer to fall back on while the link check is busy.
    moving::remember_linked(person, recorder_id);
    hooks.wake_status_report();
    const auto seen = find_scanned(recorder_id);
    auto colour =
        core::recorder::colour(seen ? std::optional<std::string_view>(seen->name) : std::nullopt, recorder_id);
    // A recorder without a known colour is stored as 0, the same value as light blue.
    colour_slot().store(colour == core::recorder::RecorderColour::None ? 0 : static_cast<std::uint8_t>(colour));
    if (app) {
        hooks.follow_recording(person, recorder_id);
        hooks.import_link_up();
    }
}

bool main_action_is_connect(bool connect_on, const std::optional<std::string>& page_person,
                            const std::optional<std::string>& signed_in_user, bool last_recorder_in_use, bool let_go) {
    // Both persons must be known before they are compared, so a page without a person never counts
    // as open.
    const bool page_open = connect_on && page_person && signed_in_user && *page_person == *signed_in_user;
    if (!page_open) return false;
    // With the page open, a last recorder in use gives false while the mark is clear and true once
    // it is set; no recorder in use gives true either way.
    return !last_recorder_in_use || let_go;
}

bool connect_is_main_action() { return velto_import::connect_main_action(); }

void refresh_main_action(const state::AppState& state) {
    const auto app = application();
    if (!app) return;
    std::optional<std::string> user;
    if (state.session)
        if (auto signed_in = state.session->signed_in_user()) user = signed_in->id;
    // Stays false when nobody is signed in, when the list names no last recorder and when that
    // recorder was forgotten.
    bool in_use = false;
    if (const auto person = signed_in_person_tag(state)) {
        const auto list = read_list(state.data_folder);
        if (const auto last = list.last.find(*person); last != list.last.end())
            in_use = !core::recorder_keys::recorder_list::list_is_forgotten(list, *person, last->second);
    }
    const bool value = main_action_is_connect(core::recorder::RecorderSwitches::current().connects(), page_person(),
                                              user, in_use, let_go_mark().load());
    // An unchanged value ends here, so the menu is rebuilt only on a change. The new value is
    // stored before the listener runs, which can then read it.
    if (velto_import::connect_main_action() == value) return;
    velto_import::set_connect_main_action(app.get(), value);
    main_action_changed(*app);
}

void set_main_action_listener(std::function<void(platform::App&)> listener) {
    auto& slot = listener_slot();
    std::lock_guard lk(slot.mu);
    slot.listener = std::move(listener);
}

void drop_main_action() {
    if (!velto_import::connect_main_action()) return;
    const auto app = application();
    velto_import::set_connect_main_action(app.get(), false);
    if (app) main_action_changed(*app);
}

std::atomic<bool>& let_go_mark() {
    static std::atomic<bool> mark{false};
    return mark;
}

std::uint8_t linked_colour() { return colour_slot().load(); }

}  // namespace flow

namespace moving {

std::mutex& state_lock() {
    static std::mutex lock;
    return lock;
}

// Callers hold state_lock for as long as they use the reference, not only while they fetch it.
MovingState& state_record() {
    static MovingState record;
    return record;
}

std::atomic<std::uint64_t>& poll_wakes() {
    static std::atomic<std::uint64_t> wakes{0};
    return wakes;
}

void note_linked_here(const std::optional<std::string>& recorder_id, std::chrono::system_clock::time_point now) {
    {
        std::lock_guard lk(state_lock());
        auto& s = state_record();
        if (recorder_id) {
            // Whatever an earlier let-go or ask left behind is removed together, so the moving
            // view does not go on showing it beside a live link.
            s.letting_go.erase(*recorder_id);
            s.letting_go_to.erase(*recorder_id);
            s.ask_phase.erase(*recorder_id);
            s.where_by_recorder[*recorder_id] = Where::Here;
            s.holder_by_recorder.erase(*recorder_id);
            s.last_linked[*recorder_id] = now;
        } else {
            for (const auto& [id, where] : s.where_by_recorder)
                if (where == Where::Here) s.last_linked[id] = now;
        }
    }
    // Raised once the lock is free, so the woken poll task does not run straight into it.
    raise_poll_wake();
}

void reset_state() {
    std::lock_guard lk(state_lock());
    auto& s = state_record();
    MovingState empty;
    empty.off_until = s.off_until;
    empty.poll_interval = s.poll_interval;
    s = std::move(empty);
}

}  // namespace moving
}  // namespace velto::app::velto_connect
