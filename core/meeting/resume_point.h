#pragma once
// Where a recording's open upload session stands, kept on disk beside the recording as
// "<id>.resume", so that a later try, also after a restart, goes on with the same session instead of
// sending everything again; once the session's completion is about to go out, the file says so
// (completionSent, and completedParts when the session has parts), and a later try completes and
// processes that recording instead of uploading the meeting anew. The file is compact JSON
// (recordingId, clientRecordingId, sessionId, byteSize, checksum, then the completion's members
// when it was sent; an array of the first five values reads too), written through "<id>.resume.tmp",
// flushed and renamed. A point that does not read, has no client id or names another recording is
// dropped with its file, and the upload starts afresh.
//
// Blocking file work for a recording the caller has claimed; no lock of its own.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/service/client.h"
#include "core/store/file_ops.h"

namespace velto::core::meeting {

inline constexpr std::string_view kResumeTempFile = ".resume.tmp";

// The point as the file holds it; none when the text is not one point followed by white space.
std::string resume_point_json(const service::ResumePoint& point);
std::optional<service::ResumePoint> parse_resume_point(std::string_view text);

// With a point: writes "<folder>/<id>.resume" (a failure is logged, the old file stays as it was);
// without one: removes the file (a missing file is no failure), silently.
void save_resume_point(const std::filesystem::path& folder, std::string_view id,
                       const std::optional<service::ResumePoint>& point, store::FileOps& ops = store::real_file_ops());
// The point kept for that id; none when there is no file (silently) or it is not usable (logged,
// and the file goes).
std::optional<service::ResumePoint> load_resume_point(const std::filesystem::path& folder, std::string_view id,
                                                      store::FileOps& ops = store::real_file_ops());

}  // namespace velto::core::meeting
