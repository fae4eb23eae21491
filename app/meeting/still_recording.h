#pragma once
// The still-recording question of a long-quiet meeting and the answer to a click on it. The
// question goes out as a notification with End and Keep going (its id kept by the quiet watch), or
// as a plain notification where that cannot be shown; a click comes back as a second start. Only a
// click on the open question of the signed-in person's running meeting counts: Keep going starts a
// new quiet stretch, End stops and saves the meeting (as a task); anything else opens the app
// window and changes nothing.
//
// On the caller's thread; the meeting slot and the quiet watch are locked only to copy and to
// match, never together.
#include <functional>
#include <string>
#include <vector>

#include "app/meeting/start.h"
#include "platform/random.h"

namespace velto::app::meeting {

void ask_still_recording(state::AppState& state, MeetingUi& ui, const std::string& recording_id,
                         platform::RandomSource& random = platform::system_random());

// `args` the arguments of a second start; `open_app_window` brings up the app window.
void still_recording_clicked(const Starter& s, const std::vector<std::string>& args,
                             const std::function<void()>& open_app_window);

}  // namespace velto::app::meeting
