/*
 * Checks the decisions behind a note alert as plain functions, with no clock, service or app. A
 * jobs answer or an error becomes a poll outcome, a hold answer becomes a text key, and an alert
 * with its recording id and title becomes the words of a toast or of a plain notice. The tests are
 * tables, so a new rule is mostly a new row.
 */
#include "app/notify/note_alerts.h"

#include <gtest/gtest.h>

namespace velto::app::notify::note_alerts_test {
namespace {

using core::service::ApiError;
using core::service::Held;
using core::service::RecordingJob;
using core::service::RecordingJobs;

// Each job carries the same id, so a row can differ only in type, status, time and place in the
// list.
RecordingJob job(std::string type, std::string status, std::optional<std::string> created = std::nullopt) {
    RecordingJob j;
    j.id = "j";
    j.type = std::move(type);
    j.status = std::move(status);
    j.createdAt = std::move(created);
    return j;
}

TEST(NoteAlerts, PollOutcomes) {
    // These two shorthands fix the job type, so that a row reads as status and time alone.
    const auto t = [](std::string status, std::optional<std::string> created = std::nullopt) {
        return job("transcription", std::move(status), std::move(created));
    };
    const auto s = [](std::string status, std::optional<std::string> created = std::nullopt) {
        return job("summarization", std::move(status), std::move(created));
    };
    struct Case {
        // Printed when the row fails, so it should state the rule the row is there for.
        const char* name;
        std::string status;
        std::vector<RecordingJob> jobs;
        PollOutcome expected;
    };
    // A deleted or trashed recording is Gone whatever its jobs say; otherwise one succeeded
    // summary is enough for Ready, even on a failed recording. Among transcriptions the latest
    // decides. Times are ordered as text: "2026-05-01T" is a prefix of "2026-05-01T1" and so
    // older, which leaves the failed job as the latest. With equal times, such as "x" twice, the
    // later place in the list wins, and a job without a time counts as the oldest.
    const std::vector<Case> cases = {
        {"failed recording, succeeded summary", "failed", {t("failed"), s("succeeded")}, PollOutcome::Ready},
        {"ready, summary under way", "ready", {t("succeeded"), s("running")}, PollOutcome::Wait},
        {"ready, summary done", "ready", {s("succeeded")}, PollOutcome::Ready},
        {"ready, no summary job", "ready", {t("succeeded")}, PollOutcome::Ready},
        {"stored, no jobs", "stored", {}, PollOutcome::Stored},
        {"stored, summary under way", "stored", {s("queued")}, PollOutcome::Wait},
        {"only the latest transcription counts",
         "stored",
         {t("failed", "2026-05-01T10:00:00Z"), t("succeeded", "2026-05-01T10:05:00Z")},
         PollOutcome::Stored},
        {"latest by createdAt, not by place",
         "stored",
         {t("failed", "2026-05-01T10:05:00Z"), t("succeeded", "2026-05-01T10:00:00Z")},
         PollOutcome::Failed},
        {"a job without createdAt is the oldest",
         "ready",
         {t("succeeded", "2026-05-01"), t("failed")},
         PollOutcome::Ready},
        {"equal createdAt: the later in the list",
         "ready",
         {t("succeeded", "x"), t("canceled", "x")},
         PollOutcome::Failed},
        {"a prefix is older",
         "ready",
         {t("failed", "2026-05-01T1"), t("succeeded", "2026-05-01T")},
         PollOutcome::Failed},
        {"any succeeded summary wins over a later canceled one",
         "ready",
         {s("succeeded", "1"), s("canceled", "2")},
         PollOutcome::Ready},
        {"summary failed, none succeeded", "ready", {s("failed", "1"), s("canceled", "2")}, PollOutcome::Failed},
        {"deleted beats a finished summary", "deleted", {s("succeeded")}, PollOutcome::Gone},
        {"trashed", "trashed", {}, PollOutcome::Gone},
        {"failed recording, no jobs", "failed", {}, PollOutcome::Failed},
        {"another status", "processing", {}, PollOutcome::Wait},
        {"statuses are exact", "Ready", {}, PollOutcome::Wait},
        {"job words are exact", "stored", {job("Summarization", "succeeded")}, PollOutcome::Stored},
    };
    // Jobs go in exactly in the order of the row, because place in the list breaks a tie between
    // equal times.
    for (const auto& c : cases) EXPECT_EQ(poll_outcome(RecordingJobs{"r", c.status, c.jobs}), c.expected) << c.name;

    // Only errors that settle the matter end the watch: 404, 410, and a 403 whose code is
    // not_a_member or note_locked_free_history. A 403 with another code or none waits like a 503,
    // a rate limit or a lost connection, since a later poll may still succeed.
    const std::vector<std::pair<ApiError, PollOutcome>> errors = {
        {ApiError::http_status(404), PollOutcome::Gone},
        {ApiError::http_status(410, "gone"), PollOutcome::Gone},
        {ApiError::http_status(403, "not_a_member"), PollOutcome::Gone},
        {ApiError::http_status(403, "note_locked_free_history"), PollOutcome::Gone},
        {ApiError::http_status(403, "forbidden"), PollOutcome::Wait},
        {ApiError::http_status(403), PollOutcome::Wait},
        {ApiError::unauthorized(), PollOutcome::Wait},
        {ApiError::rate_limited(30), PollOutcome::Wait},
        {ApiError::http_status(503), PollOutcome::Wait},
        {ApiError::network("refused"), PollOutcome::Wait},
        {ApiError::decode("Data error at line 1 column 1"), PollOutcome::Wait},
    };
    for (const auto& [error, expected] : errors)
        EXPECT_EQ(poll_outcome(std::unexpected(error)), expected) << error.display();
}

TEST(NoteAlerts, HoldKeys) {
    // Reasons are matched exactly, without trimming: " over_minutes_left" with its leading space
    // falls back to the general key, as do blank, unknown and absent reasons.
    const std::vector<std::pair<std::optional<std::string>, std::string_view>> reasons = {
        {"over_minutes_left", "notify.minutesUsedUp"},  {"plan_on_device_only", "notify.onDeviceOnly"},
        {" over_minutes_left", "notify.notSummarized"}, {"   ", "notify.notSummarized"},
        {"\xE3\x80\x80", "notify.notSummarized"},  // an ideographic space only
        {"something_new", "notify.notSummarized"},      {std::nullopt, "notify.notSummarized"},
    };
    for (const auto& [reason, key] : reasons) EXPECT_EQ(hold_key(Held{reason}), key) << reason.value_or("(none)");
    EXPECT_EQ(hold_key(std::unexpected(ApiError::http_status(500))), "notify.notSummarized");
    EXPECT_EQ(hold_key(std::unexpected(ApiError::network("down"))), "notify.notSummarized");
    EXPECT_EQ(hold_key(std::unexpected(ApiError::http_status(403, "not_a_member"))), "notify.notSummarized");
    // A locked note gives no key at all, which differs from the general key: the caller has
    // nothing to show. Compare not_a_member just above, which still gets the general words.
    EXPECT_EQ(hold_key(std::unexpected(ApiError::http_status(403, "note_locked_free_history"))), std::nullopt);
}

TEST(NoteAlerts, WordsOfTheAlert) {
    // The id holds a hyphen, an underscore and a capital on purpose: all three may stand in a link
    // and must come through unchanged.
    const std::string link = "com.velto.dictation://open-note/rec-1_A";
    struct Case {
        NoteAlert alert;
        std::string id;
        std::string title;
        // The alternative matters as much as the words: a toast has a button and a link to the
        // note, a plain notice has just a title and a body.
        std::variant<NoteToast, NotePlain> expected;
    };
    // The longest id a link accepts. With one more character, 129 in all, the same alert turns
    // into a plain notice.
    const std::string long_id(128, 'a');
    // The note's title goes on a second line of the toast, and an empty title leaves no line break
    // behind. Control and direction characters are cleaned out: in the fourth row U+202E and the
    // bell vanish, while the carriage return and line feed leave two spaces between "Weekly" and
    // "plan". An ampersand stays as it is. Ids with a space or a dot, and the empty id, give a
    // plain notice, which leaves the note's title out.
    const std::vector<Case> cases = {
        {NoteAlert::ready(), "rec-1_A", "Weekly", NoteToast{"Your note is ready\nWeekly", "Open note", link}},
        {NoteAlert::failed(), "rec-1_A", "", NoteToast{"We couldn't finish your note", "See it in velto", link}},
        {NoteAlert::held_back("notify.minutesUsedUp"), "rec-1_A", "A & B",
         NoteToast{"Your minutes are used up\nA & B", "Open note", link}},
        {NoteAlert::ready(), "rec-1_A", "Week\u202Ely\r\nplan\a",
         NoteToast{"Your note is ready\nWeekly  plan", "Open note", link}},
        {NoteAlert::ready(), long_id, "", NoteToast{"Your note is ready", "Open note", open_note_link(long_id)}},
        {NoteAlert::ready(), long_id + "a", "Weekly", NotePlain{"Your note is ready", ""}},
        {NoteAlert::ready(), "rec 1", "Weekly", NotePlain{"Your note is ready", ""}},
        {NoteAlert::held_back("notify.notSummarized"), "rec.1", "Weekly", NotePlain{"Not summarized yet", ""}},
        {NoteAlert::failed(), "", "Weekly",
         NotePlain{"We couldn't finish your note", "Open the note in velto to see what happened."}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(note_alert_words(c.alert, c.id, c.title, "en"), c.expected) << c.id << " " << c.title;
    EXPECT_EQ(plain_note_alert(NoteAlert::failed(), "en").body, "Open the note in velto to see what happened.");
    // std::get throws if the words came back as a plain notice, so this line also checks that "r"
    // is long enough for a link.
    EXPECT_EQ(std::get<NoteToast>(note_alert_words(NoteAlert::ready(), "r", "", "de")).button, "Notiz öffnen");
}

}  // namespace
}  // namespace velto::app::notify::note_alerts_test
