#pragma once
// Moving a recorder between the person's devices, this PC's side: the presence report that tells
// the move service which recorders this PC holds keys for (and learns where each key is, who holds
// it, whether the key here is still current and what other devices ask of this PC), the inbox watch
// that long-polls for requests while a recorder is (or lately was) linked here, this PC's client id
// (velto-move-client.txt), the list of keys seen working here (velto-move-proven.txt), asking the
// holder of a recorder to let go, letting go when another device asks, and the rows of the moving
// view. The record itself, `MovingState`, is link_up.h's.
//
// Trust: a request that asks this PC only to let a recorder go (no key wanted) is acted on without
// asking the person. Only the move service, which signs the person's devices in, and the rule that
// a request counts only within 420 s of a link here vouch for the asking device. No key leaves this
// PC that way, so the worst a forged request can do is end a link: that is accepted.
//
// Locks: the moving state's plain lock is taken through `bind_to_person` (which first forgets the
// state of any other person) and held only to read or change the record, never across a call to
// the service, a wait or a file. The presence pass runs under the move-call lock (the sign-out
// takes it too), one pass at a time; requests it found are handled after it is released. The
// proven list's lock is held for its read, change and write only, never with the state lock.
//
// Everything here blocks its caller: run it on the run time's blocking pool.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/state/app_state.h"
#include "app/velto_connect/link_up.h"
#include "core/base/stop.h"
#include "core/velto_move/move_client.h"
#include "core/velto_move/move_records.h"
#include "platform/environment.h"

namespace velto::core::base {
class Clock;
}  // namespace velto::core::base

namespace velto::app::velto_connect::moving {

inline constexpr std::string_view kMovingTarget = "velto_windows_lib::velto_connect::moving";
inline constexpr std::chrono::seconds kOffFor{600};
inline constexpr std::chrono::seconds kDevicesFresh{60};
inline constexpr std::chrono::seconds kRecentLink{420};
inline constexpr std::chrono::seconds kLettingGoNowhere{60};
inline constexpr std::chrono::seconds kAskDeadline{45};
inline constexpr std::chrono::seconds kInboxWait{25};
inline constexpr std::chrono::seconds kInboxPause{2};
inline constexpr std::chrono::seconds kInboxFailPause{8};
inline constexpr std::chrono::seconds kDefaultPoll{60};
// How long a key given by the hand-over waits for the asking device's request to come in.
inline constexpr std::chrono::seconds kGivenBeforeAsked{120};

// The ask phases of `MovingState::ask_phase`.
inline constexpr std::string_view kAsking = "asking";
inline constexpr std::string_view kConnecting = "connecting";
inline constexpr std::string_view kHolderAsleep = "holderAsleep";
inline constexpr std::string_view kHolderBusy = "holderBusy";

// Locks the moving state for the person; when it belonged to someone else (or nobody), it is
// emptied for this person first (the poll interval stays).
std::unique_lock<std::mutex> bind_to_person(std::string_view person);

// The signed-in person's tag while recorder connect is on, the Your velto page is open for that
// person and no sign-out runs; else none.
std::optional<std::string> page_person_tag(const state::AppState& state);
// True when the service says the key held here for the recorder is no longer current.
bool has_recorder(std::string_view recorder_id);
// The recorder linked to this PC for the person (the flow's session); while a step holds the
// session, the recorder it said last.
std::optional<std::string> linked_recorder_id(const std::string& person);
// A link just made: what a look at the session says while the link's first steps hold it.
void remember_linked(const std::string& person, const std::string& recorder_id);

struct ClientIdentity {
    std::string id;    // version-4 UUID, lower case
    std::string name;  // COMPUTERNAME as given (the records clean it)
};
// velto-move-client.txt read anew; a missing file or one of another form gets a new id, written
// durably first (none when no random bytes come or the write fails).
std::optional<ClientIdentity> client_identity(const std::filesystem::path& data_folder,
                                              const platform::Environment& env,
                                              const std::function<bool(std::span<std::uint8_t, 16>)>& random = {});

// What the moving operations reach of the program for one person; `sides(state)` is the running
// program's form, tests give their own.
struct MovingSides {
    core::base::Clock* clock = nullptr;
    std::filesystem::path data_folder;
    std::function<std::optional<std::string>()> page_person;
    // The recorders this PC holds a key for, for the person, in the cards' order.
    std::function<std::vector<std::string>(const std::string& person)> held;
    // The fingerprint of the confirmed owner key held here for (person, recorder).
    std::function<std::optional<std::string>(const std::string& person, const std::string& recorder_id)> fingerprint;
    std::function<std::optional<std::string>(const std::string& person)> linked;
    std::function<std::expected<core::velto_move::MoveClient, std::string>()> client;
    std::function<std::optional<ClientIdentity>()> identity;
    // "velto-link-changed" to the Your velto page.
    std::function<void()> changed;
    // Letting go: the import stops; the link of the person ends (awaited); what follows a let-go
    // of the linked recorder (status report, let-go mark, main action, reconnect aimed elsewhere).
    std::function<void()> stop_import;
    std::function<void(const std::string& person, const std::string& recorder_id)> end_link;
    std::function<void(const std::string& person, const std::string& recorder_id)> after_let_go;
};
MovingSides sides(const state::AppState& state);

// One presence pass for the person.
void refresh(const MovingSides& s, const std::string& person);
void refresh(const state::AppState& state, const std::string& person);

// The person's device ids (recorder ID to the service's), fetched again when forced or older than
// 60 s; a failed fetch keeps what was known.
std::map<std::string, std::string> device_ids_for(const MovingSides& s, const core::velto_move::MoveClient& client,
                                                  const std::string& person, std::span<const std::string> recorder_ids,
                                                  bool force);

void handle_request(const MovingSides& s, const core::velto_move::MoveRequestInfo& request, const std::string& person,
                    const core::velto_move::MoveClient& client, const ClientIdentity& identity);

void set_ask_phase(const MovingSides& s, const std::string& person, const std::string& recorder_id,
                   std::string_view phase);

// The proven list: the fingerprint seen working for (person, recorder), none while the file cannot
// be read; note a key seen working (its confirmed fingerprint); a key forgotten here (owed to the
// service from now on; the poll task wakes).
std::optional<std::string> proven_fingerprint(const std::filesystem::path& data_folder, std::string_view person,
                                              std::string_view recorder_id);
void note_proven(const MovingSides& s, const std::string& person, const std::string& recorder_id);
void note_forgotten(const std::filesystem::path& data_folder, std::string_view person, std::string_view recorder_id);

// One inbox pass (after its 2 s pause); the watch repeats it. Answers the pause before the next.
std::chrono::seconds inbox_pass(const MovingSides& s, core::base::StopToken stop);

// The poll task and the inbox watch, each once per process, on the run time's blocking pool.
void start_tasks();

// ---- Asking the holder, letting go, the rows ----

// Answer words of `velto_move_ask`.
std::expected<std::string, std::string> velto_move_ask(const MovingSides& s, const std::string& person,
                                                       std::string_view mac12);
// The command: the page guard, the switch, the person; then the ask.
std::expected<std::string, std::string> velto_move_ask(std::string_view webview, const state::AppState& state,
                                                       std::string_view mac12);

// The move request of a key hand-over to this PC is withdrawn (moving_with_key is emptied always).
void withdraw_handover_ask(const MovingSides& s);

// Lets the recorder go for the asking device and answers its request, once per request id.
void let_go(const MovingSides& s, const ClientRecord& to, const std::string& person,
            const core::velto_move::MoveClient& client, const std::string& client_id, const std::string& recorder_id,
            const std::string& request_id);

// After a key was given by the hand-over: a give request of another device for the recorder is
// taken out and the recorder let go for it (its request answered). Without one the give is noted:
// the device's request may still be on its way, and is let go when it comes (kGivenBeforeAsked).
void let_go_after_give(const MovingSides& s, const std::string& person, const std::string& recorder_id);
// Sets the flow's hook that runs it for the running program.
void install_give_let_go();

struct MoveViewRow {
    std::string mac12;
    std::string state;
    std::optional<std::string> device_kind;
    std::optional<std::string> device_name;
    bool operator==(const MoveViewRow&) const = default;
};
// The rows of the recorders (at most one each, in order), from the locked state.
std::vector<MoveViewRow> view_rows(std::span<const std::string> recorder_ids, const MovingState& state,
                                   const std::optional<std::string>& linked);
// The command's answer: [{"mac12", "state", "deviceKind", "deviceName"}...], members in that order.
platform::Json move_state_json(std::span<const MoveViewRow> rows);
// The rows of the person's recorders, then the one of a recorder moving with its key.
platform::Json velto_move_state(const MovingSides& s, const std::string& person, bool fresh);
std::expected<platform::Json, std::string> velto_move_state(std::string_view webview, const state::AppState& state,
                                                            bool fresh);

}  // namespace velto::app::velto_connect::moving
