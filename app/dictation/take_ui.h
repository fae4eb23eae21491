#pragma once
// What the dictation flow shows and tells around a take: the indicator, the tray, the interface's
// events, usage events, crash-report messages and the session check after a refused token. The
// window, tray, usage and crash parts implement it; every member does nothing by default, so a part
// that does not exist yet simply stays silent. Members are called without any lock of the flow held
// and must not wait for long.
#include <optional>
#include <string>
#include <string_view>

namespace velto::app::dictation {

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
};

// The silent form.
TakeUi& silent_take_ui();

}  // namespace velto::app::dictation
