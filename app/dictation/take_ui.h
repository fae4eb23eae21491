#pragma once
// What the dictation flow shows and tells around a take: the indicator, the tray, the interface's
// events, usage events, crash-report messages and the session check after a refused token. The
// window, tray, usage and crash parts implement it; every member does nothing by default, so a part
// that does not exist yet simply stays silent. Members are called without any lock of the flow held
// and must not wait for long.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/app_shell.h"

namespace velto::app::dictation {

// Whether the take was started hands-free (a double press) rather than held.
enum class HandsFree : bool { No, Yes };
// Whether the finished text stayed on the clipboard instead of being pasted.
enum class CopiedOnly : bool { No, Yes };

class TakeUi {
public:
    virtual ~TakeUi() = default;
    // An interface event without payload ("pending-changed").
    virtual void emit(std::string_view /*event*/) {}
    virtual void refresh_tray() {}
    // The indicator in its error phase: the text of `key` in the interface language, followed by
    // one space and the text of `then_key` when one is given.
    virtual void show_error(std::string_view /*key*/, std::optional<std::string_view> /*then_key*/) {}
    virtual void hide_indicator() {}
    // The usage events of a failure shown to the person: "dictation_failed" {code}, then
    // "error_shown" {screen "keyboard", code}, the code being the usage code of the text key.
    virtual void track_failure(std::string_view /*key*/) {}
    // One crash-report message at error level.
    virtual void report_error(std::string_view /*message*/) {}
    // Starts the session check after the service refused this token; never waits for it.
    virtual void check_session(std::string /*refused_token*/) {}

    // The indicator's other phases: listening (with the level meter, 0 to 1), transcribing, done,
    // and a notice with the text of `key`.
    virtual void show_listening(HandsFree /*hands_free*/, float /*level*/) {}
    virtual void show_transcribing() {}
    virtual void show_done(CopiedOnly /*copied_only*/) {}
    virtual void show_notice(std::string_view /*key*/) {}
    // A desktop notification with the text of `key`.
    virtual void notify_key(std::string_view /*key*/) {}
    // One usage event with its properties (an object).
    virtual void track(std::string_view /*event*/, const platform::Json& /*properties*/) {}
    virtual void show_home() {}
};

// The silent form.
TakeUi& silent_take_ui();

}  // namespace velto::app::dictation
