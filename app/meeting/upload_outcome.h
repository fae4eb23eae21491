#pragma once
// The end of every finishing try of one recording (`settle_outcome`): it decides whether the try
// ends the recording's life on this PC (uploaded), leaves it for a later try or sets it aside for
// good in "failed", moves or writes its files so, picks the one text that tells the person what
// happened (as a notification, on the indicator, both or neither), starts the checks a refused
// token calls for, keeps the second-factor and agreement bookkeeping and the two notes the home
// page reads (why recordings wait, which one went up last), and tells the pages and the tray.
//
// The finishing road (finish_recording.h) hands every try to it once a deletion asked meanwhile
// is ruled out. A plain call on the finishing task's thread; its file work runs in place. It takes the saving
// list's lock (to copy), the agreement list's and the upload problem's, one at a time; the checks
// it starts run as tasks of the starter's run time (in place without one).
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/errors/error_kinds.h"
#include "app/meeting/recovery.h"
#include "app/meeting/start.h"
#include "core/meeting/pending_meeting.h"

namespace velto::app::meeting {

// What a try ended with: the account's id of the uploaded recording, or why it did not go up.
using UploadResult = std::expected<std::string, errors::MeetingError>;

// `record` carries the back-off the caller wrote for a failed try; `report` is set when the person
// waits for this result (the finish right after a stop, an upload asked for in the app);
// `records_whole` is false when records of the file went up as silence.
void settle_outcome(const Starter& s, const core::meeting::PendingMeeting& record, const AudioSource& audio,
                    std::string_view token, const UploadResult& outcome, bool report, bool records_whole);

// The session owes the e-mail code for the upload's token: the note of why recordings wait says
// so, and only the first time the mark is set for that token the person is told and the home comes
// up. (The authenticator's is `tell_totp_owed`, totp_notice.h.)
void tell_email_code_owed(state::AppState& state, MeetingUi& ui, const std::optional<std::string>& owner,
                          std::string_view token);

// The text with the query and fragment of every web address in it cut off (upload addresses carry
// their signatures there).
std::string without_address_queries(std::string_view text);

}  // namespace velto::app::meeting
