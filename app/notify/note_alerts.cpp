/*
 * Maps the service's answers to verdicts and text keys, and alerts to words, without keeping
 * state. poll_outcome lets the job list decide first and falls back on the recording's status.
 * Texts are looked up only when an alert is worded, so the language is needed no earlier.
 */
#include "app/notify/note_alerts.h"

#include "app/ui/ui_words.h"
#include "core/base/unicode.h"
#include "core/base/utf8.h"

namespace velto::app::notify {
namespace {

using core::service::ApiError;
using core::service::RecordingJob;

// Success is not counted as an end here; callers test for it separately.
bool is_end(std::string_view status) { return status == "failed" || status == "canceled"; }

// The latest job of the type: the greatest createdAt (none is older than any), the later one in the
// list among equals.
const RecordingJob* latest(const std::vector<RecordingJob>& jobs, std::string_view type) {
    // The result points into the caller's list and is good only while that list is unchanged.
    const RecordingJob* found = nullptr;
    for (const auto& job : jobs)
        if (job.type == type && (!found || job.createdAt >= found->createdAt)) found = &job;
    return found;
}

// Without a code, any error of that status matches; errors that are not of the Http kind never do.
bool is_http(const ApiError& e, std::uint16_t status, std::optional<std::string_view> code = std::nullopt) {
    return e.kind == ApiError::Kind::Http && e.status == status && (!code || e.code == *code);
}

// For HeldBack the view refers to the alert's own string, so the alert must outlive it.
std::string_view alert_key(const NoteAlert& alert) {
    switch (alert.kind) {
        case NoteAlert::Kind::Ready: return "notify.ready";
        case NoteAlert::Kind::Failed: return "notify.failed";
        case NoteAlert::Kind::HeldBack: break;
    }
    return alert.key;
}

std::string words(std::string_view language, std::string_view key) {
    return std::string(ui::ui_words::text(language, key));
}

}  // namespace

std::optional<PollOutcome> jobs_outcome(const std::vector<RecordingJob>& jobs) {
    if (jobs.empty()) return std::nullopt;
    // Any finished summary wins, even when a newer job failed: the person already has notes to
    // open.
    for (const auto& job : jobs)
        if (job.type == "summarization" && job.status == "succeeded") return PollOutcome::Ready;
    // Only the latest job counts, so a failed transcription followed by a running one leaves the
    // matter open.
    if (const auto* t = latest(jobs, "transcription"); t && is_end(t->status)) return PollOutcome::Failed;
    if (const auto* s = latest(jobs, "summarization"); s && is_end(s->status)) return PollOutcome::Failed;
    return std::nullopt;
}

PollOutcome poll_outcome(const std::expected<core::service::RecordingJobs, ApiError>& answer) {
    if (!answer) {
        const auto& e = answer.error();
        // A 403 with another code, like a failed connection, may pass, so it means Wait and not
        // Gone.
        const bool gone = is_http(e, 403, "not_a_member") || is_http(e, 403, "note_locked_free_history") ||
                          is_http(e, 404) || is_http(e, 410);
        return gone ? PollOutcome::Gone : PollOutcome::Wait;
    }
    const auto& status = answer->recordingStatus;
    // Comes before the jobs, as a trashed recording can still list a succeeded summary and would
    // be announced as ready.
    if (status == "deleted" || status == "trashed") return PollOutcome::Gone;
    if (auto decided = jobs_outcome(answer->jobs)) return *decided;
    const auto* summary = latest(answer->jobs, "summarization");
    const bool summary_under_way = summary && !is_end(summary->status) && summary->status != "succeeded";
    // A failed recording is final even with a summary under way, whereas "stored" and "ready" wait
    // for that summary. An unknown status waits too.
    if (status == "failed") return PollOutcome::Failed;
    if (status == "stored") return summary_under_way ? PollOutcome::Wait : PollOutcome::Stored;
    if (status == "ready") return summary_under_way ? PollOutcome::Wait : PollOutcome::Ready;
    return PollOutcome::Wait;
}

// The order matters only for the error: a locked note gets no alert, while other errors and
// missing, blank or unknown reasons share the general text.
std::optional<std::string_view> hold_key(const std::expected<core::service::Held, ApiError>& answer) {
    if (!answer) {
        if (is_http(answer.error(), 403, "note_locked_free_history")) return std::nullopt;
        return "notify.notSummarized";
    }
    const auto& reason = answer->aiHoldReason;
    if (!reason || core::base::trim_white(*reason).empty()) return "notify.notSummarized";
    if (*reason == "plan_on_device_only") return "notify.onDeviceOnly";
    if (*reason == "over_minutes_left") return "notify.minutesUsedUp";
    return "notify.notSummarized";
}

// open_note_link adds the id without escaping, so a "/" or "?" let through here would change what
// the link means.
bool is_linkable_note_id(std::string_view id) {
    if (id.empty() || id.size() > 128) return false;
    for (const char c : id)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
            return false;
    return true;
}

std::string open_note_link(std::string_view id) { return std::string(kOpenNoteLink) + "/" + std::string(id); }

std::variant<NoteToast, NotePlain> note_alert_words(const NoteAlert& alert, std::string_view recording_id,
                                                    std::string_view title, std::string_view language) {
    if (!is_linkable_note_id(recording_id)) return plain_note_alert(alert, language);
    std::string body = words(language, alert_key(alert));
    // The title on the notice's second line: one line, never shown turned around.
    const std::string shown = core::base::without_controls(title);
    if (!shown.empty()) body += "\n" + shown;
    const auto button = alert.kind == NoteAlert::Kind::Failed ? "notify.openFailed" : "notify.open";
    return NoteToast{std::move(body), words(language, button), open_note_link(recording_id)};
}

// The alert's text goes in as the title; only a failure has a body, which names the next step.
NotePlain plain_note_alert(const NoteAlert& alert, std::string_view language) {
    return {words(language, alert_key(alert)),
            alert.kind == NoteAlert::Kind::Failed ? words(language, "notify.failedNext") : std::string()};
}

}  // namespace velto::app::notify
