/*
 * Formats the tray's tooltip and makes labels literal for a menu. `tooltip_text` picks a text by
 * phase and fills in the clock from `recorded_time`; `clean_label` works on its own.
 */
#include "app/tray/tray_text.h"

#include <fmt/format.h>

#include "app/ui/ui_words.h"
#include "core/base/utf8.h"

namespace velto::app::tray {
namespace {

std::string replace_all(std::string text, std::string_view mark, std::string_view with) {
    // The search resumes behind the inserted text, so a replacement that contained the mark would
    // not be replaced again.
    for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at + with.size()))
        text.replace(at, mark.size(), with);
    return text;
}

}  // namespace

std::string recorded_time(std::uint64_t seconds) {
    // 425 seconds give "7:05"; 3725 give 1 hour, 62 % 60 = 2 minutes and 5 seconds, so "1:02:05".
    const auto h = seconds / 3600, m = (seconds / 60) % 60, s = seconds % 60;
    if (h == 0) return fmt::format("{}:{:02}", m, s);
    return fmt::format("{}:{:02}:{:02}", h, m, s);
}

std::string tooltip_text(std::string_view language, std::uint64_t seconds, TipPhase phase, std::uint64_t waiting,
                         bool mic_silent) {
    // The waiting count matters only without a meeting and the silent microphone only while
    // recording, where its warning takes the place of the time.
    switch (phase) {
        case TipPhase::NoMeeting:
            if (waiting == 0) return "velto";
            if (waiting == 1) return ui::ui_words::menu_text(language, "tray.tipWaitingOne");
            return ui::ui_words::counted_text(language, "tray.tipWaitingMany", waiting);
        case TipPhase::Recording:
            if (mic_silent) return ui::ui_words::menu_text(language, "meeting.micSilent");
            return replace_all(ui::ui_words::menu_text(language, "tray.tipRecording"), "{time}",
                               recorded_time(seconds));
        case TipPhase::Paused:
            return replace_all(ui::ui_words::menu_text(language, "tray.tipPaused"), "{time}", recorded_time(seconds));
    }
    return "velto";
}

std::string clean_label(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : core::base::without_controls(text)) {
        // A menu takes a single "&" as the mark of an underlined letter, so "R&D" becomes "R&&D"
        // and shows as typed.
        if (c == '&')
            out += "&&";
        else
            out += c;
    }
    return out;
}

}  // namespace velto::app::tray
