#pragma once
// The still-recording question: a notification with two buttons, End first and Keep going second,
// each opening a link of the program's own scheme with the question's fresh random id. The click
// comes back as a second start of the program (the meeting side answers it).
//
// Synchronous (one toast call); no lock of its own. The caller passes what it read of the
// settings, the session and the text catalogue.
#include <optional>
#include <string>
#include <string_view>

#include "platform/random.h"

namespace velto::app::notify {

inline constexpr std::string_view kStillLogTarget = "velto_windows_lib::notify";

// What the question is asked with: the notifications setting, who is signed in, and the texts of
// "still.question", "still.end" and "still.keepGoing" in the person's language.
struct StillQuestion {
    bool notifications_on = true;
    std::optional<std::string> person;
    std::string question;
    std::string end;
    std::string keep_going;
};

// The question shown: its recording, the person asked and its id (32 lower-case hex digits).
struct StillAsked {
    std::string recording_id;
    std::string owner;
    std::string ask_id;
};

// The links of the question's buttons.
std::string still_end_link(std::string_view ask_id);
std::string still_keep_going_link(std::string_view ask_id);

// None when it was not shown: notifications off, nobody signed in, no random bytes, or the toast
// failed (each but nobody signed in logged).
std::optional<StillAsked> ask_still_recording(std::string_view recording_id, const StillQuestion& asked,
                                              platform::RandomSource& random = platform::system_random());

}  // namespace velto::app::notify
