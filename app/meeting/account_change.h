#pragma once
// The meeting side of a change of the signed-in person (a sign-in, a sign-out, a check of the
// stored sign-in): the meeting of a person who signs out is saved and kept for that person, another
// account's running meeting goes on recording and the new person is told once, a meeting left with
// nobody signed in goes on and says so once, and recordings that did not open on this Windows
// account are brought back once somebody is signed in.
//
// Blocking (the save of a left meeting and the look into "cant-open" folders): a task's work. The
// meeting slot is locked only to copy; the last owner and each notice slot sit behind their own
// locks, taken only to copy or compare and replace.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/meeting/start.h"

namespace velto::app::meeting {

// How the running meeting relates to a change.
enum class MeetingRelation : std::uint8_t { None = 0, Orphaned = 1, OtherAccount = 2, LeftBehind = 3 };
// `owner` the running meeting's owner (the empty id for none), none when nothing runs; `left` the
// person who signed out when the caller names one; `signed_in` the person now; `during_sign_out`
// whether a sign-out caused the change (then nobody signed in is no news).
MeetingRelation meeting_relation(const std::optional<std::string>& owner, const std::optional<std::string>& left,
                                 const std::optional<std::string>& signed_in, bool during_sign_out);

void after_account_change(const Starter& s, const std::optional<std::string>& left, bool during_sign_out);
// Brings back the recordings of every "cant-open" folder that open now; the next upload pass takes them.
void reopen_cant_open(const Starter& s);

// The person last seen with the meeting machinery (a meeting's start, a change with somebody signed in).
void set_last_owner(state::AppState& state, std::string_view id);

// A slot that remembers the key its notice was last shown for.
class NoticeSlot {
public:
    // Keeps the key; true when it differs from the one kept (the notice is due).
    bool note_once(std::string key);

private:
    std::mutex mu_;
    std::optional<std::string> last_;
};

// Another account's meeting records: told once per meeting and signed-in account.
void tell_other_account_recording(MeetingUi& ui, std::string_view recording_id, std::string_view account_id);
// The session ended while the meeting records: told once per meeting, once more when its owner's
// account turns out to be gone.
void tell_session_ended(MeetingUi& ui, std::string_view recording_id, bool account_gone);

}  // namespace velto::app::meeting
