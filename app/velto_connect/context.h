#pragma once
// What one step of the recorder flow receives for one person, and the process-wide stores behind
// it. Every store is made once per run from the application record's data folder (which exists
// before anything is granted), so what a step files before the flow's commands are granted is kept:
//
//   superseded list   velto-keys-superseded.txt        marks of keys another device replaced
//   take-over note    velto-takeover-not-released.txt  the set-up's notes on take-over keys
//   conflict marks    (memory)                         recorders marked in conflict this run
//   set-up record     (memory)                         the set-up operations' own record
//
// The service clients (set-up server, key hand-over relay, move service) are built anew for each
// step for the person signed in now, from the API origin and that person's session token; a test
// build with the test-server setting builds them from that setting instead.
//
// Locks: the stores are made under a once-only initialisation; the moved-aside reports are atomic
// exchanges, so one unreadable file is logged once. Nothing here holds a lock across a call.
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/state/app_state.h"
#include "core/handover/relay_client.h"
#include "core/recorder/session.h"
#include "core/recorder_keys/key_marks.h"
#include "core/recorder_keys/key_store.h"
#include "core/recorder_keys/setup_marks.h"
#include "core/recorder_keys/superseded.h"
#include "core/recorder_setup/setup_server.h"
#include "core/recorder_setup/test_server.h"
#include "core/velto_move/move_client.h"
#include "platform/bluetooth.h"
#include "platform/environment.h"

namespace velto::app::velto_connect::flow {

class AppSetupServer;

inline constexpr std::string_view kNobodySignedIn = "nobody is signed in: the live server is not asked";

std::shared_ptr<core::recorder_keys::SupersededList> superseded_list(const state::AppState& state);
core::recorder_keys::KeyStoreHandle key_store(const state::AppState& state);
std::shared_ptr<core::recorder_keys::ConflictMarks> conflict_marks(const state::AppState& state);
std::shared_ptr<core::recorder_keys::ConflictMarks> setup_record(const state::AppState& state);

// The test-server setting as this build and the environment give it.
core::recorder_setup::TestServerSetting test_server_setting(const platform::Environment& env);

// Each: the client for the signed-in person, or the text the flow shows instead ("nobody is signed
// in: the live server is not asked", "live server refused: " and why, or the test server's text).
// The live service's set-up client for the signed-in person, whatever the test-server setting.
std::expected<core::recorder_setup::SetupClient, std::string> live_server_client(const state::AppState& state);
std::expected<core::recorder_setup::SetupClient, std::string> setup_client(
    const state::AppState& state, const platform::Environment& env = platform::system_environment());
std::expected<core::handover::RelayClient, std::string> relay_client(
    const state::AppState& state, const platform::Environment& env = platform::system_environment());
std::expected<core::velto_move::MoveClient, std::string> move_client(
    const state::AppState& state, const platform::Environment& env = platform::system_environment());

struct FlowContext {
    std::string person;
    core::recorder_keys::KeyStoreHandle keys;
    std::function<std::optional<std::string>()> signed_in_person;
    std::function<bool(std::string_view recorder_id)> in_conflict;
    std::shared_ptr<core::recorder_keys::ConflictMarks> conflicts;
    std::shared_ptr<core::recorder_keys::ConflictMarks> setup_record;
    std::function<platform::BluetoothReport()> bluetooth;
    std::function<std::string()> clock;
    std::function<std::string()> new_install_id;
    core::recorder::StepReporter reporter;
    std::shared_ptr<core::recorder_keys::KeyNotes> takeover_note;
    std::shared_ptr<core::recorder_setup::SetupCalls> server;
    // The same register as the flow's own claim checks and the Connect steps' key check ask it.
    std::shared_ptr<AppSetupServer> app_server;
};

// The context of one step for the person; fails only when the set-up client cannot be built. A
// take-over note or a superseded list found unreadable (and moved aside) is logged here, once.
std::expected<FlowContext, std::string> load_context(const state::AppState& state, std::string_view person,
                                                     const platform::Environment& env = platform::system_environment());

// The claim-check's state as the key check reads it.
struct ServerRecord {
    enum class Kind : std::uint8_t { New, Mine, Taken, Failure };
    Kind kind = Kind::Failure;
    std::string_view failure;
    bool operator==(const ServerRecord&) const = default;
};
ServerRecord server_record_of_claim(core::recorder_setup::ClaimState state);

// After a claim-check that names the server's owner-key fingerprint: marks the key this PC holds as
// replaced when the server records another one. 0 nothing to do, 1 marked, 2 marking failed.
int mark_replaced_key(core::recorder_keys::KeyStore& keys, core::recorder_keys::SupersededList& superseded,
                      std::string_view person, std::string_view recorder_id,
                      const std::optional<std::string>& server_fingerprint);

// A shared step reporter that drops every line.
core::recorder::StepReporter silent_reporter();

// What the receive side of a hand-over files a handed-over key with: the set-up client when one
// can be built, the owner-key store, the take-over note.
struct HandoverFiling {
    std::optional<core::recorder_setup::SetupClient> client;
    core::recorder_keys::KeyStoreHandle keys;
    std::shared_ptr<core::recorder_keys::KeyNotes> takeover_note;
};
std::shared_ptr<HandoverFiling> handover_filing(const state::AppState& state);
// The server check of a handed-over key: the owner-key fingerprint the claim-check records for the
// recorder when it is this account's, else none (also without a set-up client or install id).
std::optional<std::string> server_fingerprint(const HandoverFiling& filing, std::string_view recorder_id);
// Makes the handed-over key this PC's key for the person and recorder when the server records it
// and the key held before is `held_before` (filed under the next key generation: no item is written
// over); logs the outcome. True only when the key was adopted.
bool file_handed_over_key(HandoverFiling& filing, std::string_view person, std::string_view recorder_id,
                          std::string_view held_before, std::string_view server_fp, std::string_view key_text);

// The relay client for the signed-in person of the flows' application: Disabled when it cannot be
// built (the text is dropped), Network while the application handle is not set.
std::expected<core::handover::RelayClient, core::handover::RelayError> relay_client_from_app();

namespace detail {
// Forgets that the moved-aside files were logged (tests).
void reset_moved_aside_reports();
}  // namespace detail

}  // namespace velto::app::velto_connect::flow
