#pragma once
// What the notes watch makes of the service's answers, and what a note alert says: the verdict of
// one look at a recording's jobs, the text of a hold, and the words and link of the alert. Pure
// functions; every comparison of a value from the service is exact (byte for byte).
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/service/error.h"
#include "core/service/recording_jobs.h"

namespace velto::app::notify {

inline constexpr std::string_view kNotifyLogTarget = "velto_windows_lib::notify";
inline constexpr std::string_view kOpenNoteLink = "com.velto.dictation://open-note";

// The verdict of one look: the notes failed or are ready; the recording is stored with no summary
// made or under way; ask again later; the note is gone (or locked) for good.
enum class PollOutcome : std::uint8_t { Failed, Ready, Stored, Wait, Gone };

// The verdict of the job list alone; none when the list does not decide.
std::optional<PollOutcome> jobs_outcome(const std::vector<core::service::RecordingJob>& jobs);
// The verdict of the jobs request's answer or error.
PollOutcome poll_outcome(const std::expected<core::service::RecordingJobs, core::service::ApiError>& answer);

// The text key of the held alert from the recording request's answer or error; none when the
// service says the note is locked (403 "note_locked_free_history").
std::optional<std::string_view> hold_key(const std::expected<core::service::Held, core::service::ApiError>& answer);

// What the alert tells: ready, failed, or held back with the key of its text.
struct NoteAlert {
    enum class Kind : std::uint8_t { Ready, Failed, HeldBack };
    Kind kind = Kind::Ready;
    std::string key;  // HeldBack only
    static NoteAlert ready() { return {Kind::Ready, {}}; }
    static NoteAlert failed() { return {Kind::Failed, {}}; }
    static NoteAlert held_back(std::string_view key) { return {Kind::HeldBack, std::string(key)}; }
    bool operator==(const NoteAlert&) const = default;
};

// A recording id that may stand in a link: 1 to 128 ASCII letters, digits, "-" and "_".
bool is_linkable_note_id(std::string_view id);
// "com.velto.dictation://open-note/<id>".
std::string open_note_link(std::string_view id);

// The alert as a notice with one button that opens the note (shown under the product's name).
struct NoteToast {
    std::string body;
    std::string button;
    std::string link;
    bool operator==(const NoteToast&) const = default;
};
// The alert as a plain notification.
struct NotePlain {
    std::string title;
    std::string body;
    bool operator==(const NotePlain&) const = default;
};

// The alert's words in the language: a notice with a button when the id may stand in a link, else
// the plain notification (without the title line).
std::variant<NoteToast, NotePlain> note_alert_words(const NoteAlert& alert, std::string_view recording_id,
                                                    std::string_view title, std::string_view language);
// The plain notification that stands in for a notice that could not be shown.
NotePlain plain_note_alert(const NoteAlert& alert, std::string_view language);

}  // namespace velto::app::notify
