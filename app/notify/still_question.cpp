/*
 * Asks in a toast with two buttons whether a recording should go on. ask_still_recording draws a
 * fresh id, puts it in both links and returns it with the recording and the person, so that the
 * caller can match a click to its question. No state is kept here.
 */
#include "app/notify/still_question.h"

#include "app/notify/deep_links.h"
#include "app/notify/toasts.h"
#include "core/base/log.h"

namespace velto::app::notify {

std::string still_end_link(std::string_view ask_id) {
    // For an id of 0af3 this gives the prefix followed by /end/0af3.
    return std::string(kStillRecordingPrefix) + "/end/" + std::string(ask_id);
}
std::string still_keep_going_link(std::string_view ask_id) {
    return std::string(kStillRecordingPrefix) + "/keep-going/" + std::string(ask_id);
}

std::optional<StillAsked> ask_still_recording(std::string_view recording_id, const StillQuestion& asked,
                                              platform::RandomSource& random) {
    if (!asked.notifications_on) {
        core::base::log_info(kStillLogTarget,
                             "still recording: not asked in a notification; notifications are off on this PC");
        return std::nullopt;
    }
    if (!asked.person) return std::nullopt;
    // 16 random bytes in hex make the 32 digits of the id.
    auto ask_id = random_hex_id(16, random);
    if (!ask_id) {
        core::base::log_warn(kStillLogTarget, "still recording: not asked; no secure random source");
        return std::nullopt;
    }
    const platform::ToastAction buttons[] = {{asked.end, still_end_link(*ask_id)},
                                             {asked.keep_going, still_keep_going_link(*ask_id)}};
    // A click on the notice itself opens the bare prefix, which carries neither an id nor an
    // answer.
    auto shown =
        show_action_toast(std::nullopt, *asked.person, "velto", asked.question, kStillRecordingPrefix, buttons);
    if (!shown) {
        core::base::log_warn(kStillLogTarget, "still recording: the notification with its buttons was not shown: {}",
                             shown.error());
        return std::nullopt;
    }
    return StillAsked{std::string(recording_id), *asked.person, std::move(*ask_id)};
}

}  // namespace velto::app::notify
