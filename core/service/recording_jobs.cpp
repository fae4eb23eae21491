/*
 * Two read-only requests about one recording, each decoding the reply into its own record; the id
 * is escaped first, so a slash in it cannot change the path.
 */
#include "core/service/recording_jobs.h"

#include "core/service/send.h"

namespace velto::core::service {

std::expected<RecordingJobs, ApiError> ApiClient::recording_jobs(std::string_view token,
                                                                 std::string_view recording_id) const {
    return get<RecordingJobs>(url("/v1/recordings/" + encode_path_segment(recording_id) + "/jobs"), token);
}

// Asks for the recording itself, but decodes just the hold reason.
std::expected<Held, ApiError> ApiClient::recording_held(std::string_view token, std::string_view recording_id) const {
    return get<Held>(url("/v1/recordings/" + encode_path_segment(recording_id)), token);
}

}  // namespace velto::core::service
