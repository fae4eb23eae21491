#pragma once
// The small process-wide records the connect flow keeps between commands (none is on disk, all are
// empty at start), the application handle of the recorder flows, and who the flow acts for.
//
//   hand-over mark        (person tag, recorder ID upper-cased): the recorder a hand-over may start for
//   held hand-over        (person tag, recorder ID, the receive session) while a hand-over to this PC runs
//   hand-over-next note   (person tag, recorder ID): the key check saw another key of this account
//   digits-try count      0 to 3 between resets
//
// Locks: each record has a plain lock of its own, held only to copy, compare or replace; no two are
// held together and none across a wait. The application handle is set once (the first grant that
// finds recorder connect on) and never replaced; reading it takes no lock once it is set.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/state/app_state.h"
#include "app/state/shell_life.h"
#include "core/auth/user.h"
#include "platform/app_shell.h"

namespace velto::app::velto_connect::handover {
class HandoverSession;
}  // namespace velto::app::velto_connect::handover

namespace velto::app::velto_connect::flow {

using HandoverSession = handover::HandoverSession;

// A value of the flow's process-wide state behind its own lock.
template <class T>
struct Locked {
    std::mutex mu;
    T value{};
};

void mark_recorder(std::string_view person, std::string_view recorder_id);
bool is_marked_recorder(std::string_view person, std::string_view recorder_id);
void clear_mark();

void hold_handover(std::string person, std::string recorder_id, std::shared_ptr<HandoverSession> session);
// The held session when the person is given and equals the held one byte for byte and the ID
// equals with ASCII case ignored.
std::shared_ptr<HandoverSession> held_handover_for(const std::optional<std::string>& person,
                                                   std::string_view recorder_id);
// Empties the slot and gives what it held.
std::shared_ptr<HandoverSession> release_held_handover();
// Empties the slot only while it holds this session; true when it did.
bool release_held_handover_if(const std::shared_ptr<HandoverSession>& session);

void note_handover_next(std::string person, std::string recorder_id);
// Always empties the note; true when it held exactly this pair (bytes compared).
bool take_handover_next(std::string_view person, std::string_view recorder_id);

// Adds one while the count is 2 or less: three tries after each reset.
bool count_digits_try();
void reset_digits_tries();

// The application handle of the recorder flows; null until the first grant with connect on.
std::shared_ptr<state::LiveApp> application();
// Fills the slot unless it is set; true when this call filled it.
bool set_application(std::shared_ptr<state::LiveApp> app);

// The person tag of the user; none without a user or for an id that gives no tag.
std::optional<std::string> current_person_tag(const std::optional<core::auth::User>& user);
// The signed-in person's tag; none while a sign-out runs.
std::optional<std::string> signed_in_person_tag(const state::AppState& state);

// Back to the start: the flow's records emptied and the recorder link ended; completes when done.
void reset(const state::AppState& state);
void reset();

namespace detail {
// Empties every record and the application handle (tests).
void reset_slots();
}  // namespace detail

}  // namespace velto::app::velto_connect::flow
