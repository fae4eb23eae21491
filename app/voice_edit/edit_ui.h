#pragma once
// What voice edit shows and tells: the indicator's phases (listening with its level meter, a
// working text, a notice, a message, done, hidden), the home window, the interface's events, the
// tray, the start and stop cues, the usage event of a finished edit and the session check after a
// refused token. The window, tray, sound and usage parts implement it; every member does nothing by
// default. Members are called without any lock of voice edit held and must not wait for long.
#include <string>
#include <string_view>

#include "speech/sound/sound.h"

namespace velto::app::voice_edit {

class EditUi {
public:
    virtual ~EditUi() = default;
    // The indicator in its error phase with the text of the key.
    virtual void show_message(std::string_view /*key*/) {}
    virtual void show_notice(std::string_view /*key*/) {}
    virtual void show_working(std::string_view /*key*/) {}
    virtual void show_listening(float /*level*/, bool /*hands_free*/) {}
    // Done; `copied_only` when the rewrite stayed on the clipboard.
    virtual void show_done(bool /*copied_only*/) {}
    virtual void hide() {}
    virtual void show_home() {}
    // An interface event without payload ("pending-changed").
    virtual void emit(std::string_view /*event*/) {}
    virtual void refresh_tray() {}
    // Plays a cue when the person wants cue sounds.
    virtual void cue(speech::sound::Tone /*tone*/) {}
    // The usage event "voice_edit_used", without properties.
    virtual void track_used() {}
    // Starts the session check after the service refused this token; never waits for it.
    virtual void check_session(std::string /*refused_token*/) {}
};

// The silent form.
EditUi& silent_edit_ui();

}  // namespace velto::app::voice_edit
