#pragma once
// What follows when a link to a recorder comes up for a person (the flow's Connect, and later the
// automatic reconnect), the tray's main action, and the moving state's link times.
//
// The link-up sequence, in order: the reconnect learns the target and a link watch starts; the
// Your velto page hears "velto-link-changed"; the key counts as seen working; the recorder becomes
// the person's last one; the let-go mark clears; the main action is recomputed; the moving state
// notes the recorder held here; the status report wakes; the recorder's colour is kept; the
// recording state is asked afresh and the import hears of the link. The parts of that sequence
// that belong to the reconnect, the recording state, the status report and the import are reached
// through `LinkUpHooks`, whose empty forms do nothing.
//
// Locks: the hooks' slot, the list's lock and the moving state's lock are each held only to copy
// or change their record, one after the other. The main action, the let-go mark and the colour
// are atomics.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "app/state/app_state.h"
#include "core/velto_move/move_records.h"
#include "platform/app_shell.h"

namespace velto::app::velto_connect {

inline constexpr std::string_view kLinkChanged = "velto-link-changed";

namespace flow {

struct LinkUpHooks {
    // The reconnect's target and the link watch (person tag, recorder ID).
    std::function<void(const std::string&, const std::string&)> note_reconnect;
    std::function<void(const std::string&, const std::string&)> watch_link;
    // The automatic reconnect leaves the recorder alone (forget).
    std::function<void(const std::string&)> forget_reconnect;
    // The recording-state follower of the new link (person tag, recorder ID).
    std::function<void(const std::string&, const std::string&)> follow_recording;
    std::function<void()> wake_status_report;
    std::function<void()> import_link_up;
    // Asks the import for a pass (a recording ended, the state settled); never waits.
    std::function<void()> request_import_pass;
    // The recorder is let go: the import stops using it.
    std::function<void()> import_let_go;
    // The automatic reconnect starts (again) for the signed-in person.
    std::function<void()> start_reconnect;
    // A key was given (person tag, recorder ID): the device whose give request asked for it is let go.
    std::function<void(const std::string&, const std::string&)> let_go_after_give;
};
// The hooks as set, each filled with its do-nothing form where it is empty.
LinkUpHooks link_up_hooks();
void set_link_up_hooks(LinkUpHooks hooks);
// Changes some hooks under the slot's lock, leaving the others as they are (each module sets its own).
void change_link_up_hooks(const std::function<void(LinkUpHooks&)>& change);

// `fingerprint`: the owner key's fingerprint of the link (none: the confirmed key this PC holds
// for the pair, when there is one, is noted as seen working).
void link_up(const state::AppState& state, const std::string& person, const std::string& recorder_id,
             const std::optional<std::string>& fingerprint);

// Whether Connect velto is the tray's main action now (the tray's `recorder_linked` hook).
bool connect_is_main_action();
// Recomputes it; the tray's menu is rebuilt when it changed.
void refresh_main_action(const state::AppState& state);
// The tray's recorder-linked state is that main action.
inline constexpr auto& refresh_tray_link = refresh_main_action;
// What rebuilds the tray's menu when the main action changed (set once at start; none: nothing).
void set_main_action_listener(std::function<void(platform::App&)> listener);
// The page was left to nobody (sign-out): Connect velto is no longer the main action.
void drop_main_action();
// The computation: the switch, the page, the signed-in person, the list's last recorder, the mark.
bool main_action_is_connect(bool connect_on, const std::optional<std::string>& page_person,
                            const std::optional<std::string>& signed_in_user, bool last_recorder_in_use, bool let_go);

// Set while this PC let a recorder's key go and no link came up since.
std::atomic<bool>& let_go_mark();
// The colour of the recorder linked last (0 light blue, 1 navy, 2 silver).
std::uint8_t linked_colour();

}  // namespace flow

namespace moving {

enum class Where : std::uint8_t { Here, Elsewhere, Nowhere };
// A device of the person as the move service describes it.
using ClientRecord = core::velto_move::MoveDevice;
// Another device asks this PC for the recorder's key; the person gives it on this PC.
struct GiveRequest {
    std::string recorder_id;
    std::string request_id;
    ClientRecord to;
    bool operator==(const GiveRequest&) const = default;
};
// The move request that goes with a key hand-over to this PC.
struct MovingWithKey {
    std::string recorder_id;
    std::string request_id;
    std::optional<ClientRecord> holder;
};
// The move service's view of this person's recorders. Phases of `ask_phase`: "asking",
// "connecting", "holderAsleep", "holderBusy". Instants are read from the run time's clock.
struct MovingState {
    std::optional<std::string> person;
    std::optional<MovingWithKey> moving_with_key;
    std::optional<GiveRequest> give_request;
    // A key given by the hand-over before the asking device's request reached this PC, and when.
    std::map<std::string, std::chrono::system_clock::time_point> given_before_asked;
    std::optional<std::string> last_answered_request;
    std::optional<std::chrono::steady_clock::time_point> devices_fetched_at;
    std::map<std::string, Where> where_by_recorder;
    // The holder the service named with a recorder's `where_by_recorder` entry.
    std::map<std::string, ClientRecord> holder_by_recorder;
    std::map<std::string, std::chrono::system_clock::time_point> letting_go;
    // The device each `letting_go` entry let the key go to.
    std::map<std::string, ClientRecord> letting_go_to;
    std::map<std::string, std::string> ask_phase;
    std::set<std::string> not_current;
    // Recorder ID to the service's device id.
    std::map<std::string, std::string> device_ids;
    std::map<std::string, std::chrono::system_clock::time_point> last_linked;
    std::optional<std::chrono::system_clock::time_point> off_until;
    std::optional<std::chrono::seconds> poll_interval;
};
// The process's one record and its lock.
std::mutex& state_lock();
MovingState& state_record();
// The poll task's wake-up: raised here; the move service's poll task waits on it.
std::atomic<std::uint64_t>& poll_wakes();
// Counts a wake-up in `poll_wakes` and ends the poll task's wait (at most one stays pending).
void raise_poll_wake();

// With a recorder: held here, asked of nobody, linked now; without: every recorder held here
// linked now. Raises the poll's wake-up afterwards.
void note_linked_here(const std::optional<std::string>& recorder_id,
                      std::chrono::system_clock::time_point now = std::chrono::system_clock::now());
// Everything back to empty except the off-until instant and the poll interval.
void reset_state();

}  // namespace moving
}  // namespace velto::app::velto_connect
