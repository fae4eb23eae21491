#pragma once
// A meeting recording on disk: a family of files in its owner's folder that share the recording's
// clientRecordingId, and the record `PendingMeeting` (<id>.json) that says what the upload needs
// and whose recording it is. Records are written to <id>.json.tmp, flushed and renamed (an
// unchanged record is not written at all) and read strictly, then leniently without a damaged
// back-off or language. Blocking file work without locks of its own: callers claim a recording
// before they work on its files.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <vector>

#include "core/base/record.h"
#include "core/store/file_ops.h"

namespace velto::core::meeting {

// The retry wait of a recording whose upload failed.
struct Backoff {
    std::uint32_t failures = 0;
    std::uint64_t not_before_ms = 0;
    bool operator==(const Backoff&) const = default;

    static constexpr bool kAlsoReadsAsArray = true;
    static constexpr auto fields() {
        using namespace core::base;
        return std::tuple{required("failures", &Backoff::failures), required("notBeforeMs", &Backoff::not_before_ms)};
    }
};

struct PendingMeeting {
    std::string title;
    std::string client_recording_id;
    std::optional<std::string> language;
    std::uint64_t duration_ms = 0;
    std::optional<std::string> owner_sub;
    std::optional<std::string> start_click_language;
    std::optional<std::uint64_t> start_click_at_ms;
    std::optional<std::int64_t> start_click_clock_ahead_ms;
    bool removing = false;
    bool role_refused = false;
    std::optional<Backoff> backoff;
    std::optional<std::string> workspace_id;
    bool operator==(const PendingMeeting&) const = default;

    static constexpr bool kAlsoReadsAsArray = true;
    static constexpr auto fields() {
        using namespace core::base;
        return std::tuple{required("title", &PendingMeeting::title),
                          required("clientRecordingId", &PendingMeeting::client_recording_id),
                          optional("language", &PendingMeeting::language),
                          required("durationMs", &PendingMeeting::duration_ms),
                          optional("ownerSub", &PendingMeeting::owner_sub),
                          when_set(optional("startClickLanguage", &PendingMeeting::start_click_language)),
                          when_set(optional("startClickAtMs", &PendingMeeting::start_click_at_ms)),
                          when_set(optional("startClickClockAheadMs", &PendingMeeting::start_click_clock_ahead_ms)),
                          when_set(with_default("removing", &PendingMeeting::removing)),
                          when_set(with_default("roleRefused", &PendingMeeting::role_refused)),
                          when_set(optional("backoff", &PendingMeeting::backoff)),
                          when_set(optional("workspaceId", &PendingMeeting::workspace_id))};
    }
};

// The compact JSON object: title, clientRecordingId, language (null for none), durationMs,
// ownerSub (null for none) always; the other keys only when set.
std::string to_json(const PendingMeeting& record);
// Strictly, or else leniently without "backoff" and without a "language" that is neither a text
// nor null; nothing when neither reads.
std::optional<PendingMeeting> parse(std::string_view bytes);

inline constexpr std::string_view kMeetingsFolder = "meetings-pending";
// "user-" and the id's first 64 ASCII letters, digits and hyphens ("unknown" when none).
std::string owner_folder_name(std::string_view owner_id);

// The folder's <id>.json for that id; nothing when missing, unreadable or of another id.
std::optional<PendingMeeting> read_record(const std::filesystem::path& folder, std::string_view id,
                                          const store::FileOps& ops = store::real_file_ops());
// Writes the folder's <id>.json (nothing when it already holds these bytes).
std::expected<void, std::error_code> write_record(const PendingMeeting& record, const std::filesystem::path& folder,
                                                  store::FileOps& ops = store::real_file_ops());

// The finished recordings of a folder (<id>.velto-audio), by id in byte order: their records, or
// records made from the audio when they have none; recordings being removed (marked, or owed in
// memory or in the folder's removals.json) are left out.
std::vector<PendingMeeting> saved_recordings(const std::filesystem::path& folder);
// Writes the record of a finished recording that has none on disk; reports only through the log.
void ensure_record(const std::filesystem::path& folder, const PendingMeeting& record);

}  // namespace velto::core::meeting
