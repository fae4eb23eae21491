#pragma once
// The commands behind the desktop functions of the app's own pages (the screens window and the
// signed-in web window): stopping the recording, the microphone's privacy state and its settings
// page, whether the Your velto page can open, a look for new recordings on the recorder, and the
// dictation part that no page may open (the update card's command is the table's own). Each one first checks that the
// call comes from one of the app's own pages showing their own origin and answers "refused" to any other caller, before
// it reads anything.
#include "app/commands/wrappers.h"

namespace velto::app::commands {

inline constexpr std::string_view kRefused = "refused";

// Whether the call comes from one of the app's own pages (the caller rule of these commands).
bool from_app_page(const Args& a);

Answer stop_recording_from_home(Args& a);
Answer open_microphone_settings_from_page(Args& a);
Answer microphone_access_state(Args& a);
Answer your_velto_page_available(Args& a);
Answer sync_velto_from_home(Args& a);

}  // namespace velto::app::commands
