#pragma once
// How the service's work on a handed-over recording stands: the recording's processing jobs
// (GET /v1/recordings/{id}/jobs) and whether its summary is held back (GET /v1/recordings/{id}).
// The notes watch asks these on behalf of the recording's owner.
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/base/record.h"
#include "core/service/records.h"

namespace velto::core::service {

// The jobs answer (each job a RecordingJob of records.h, of which only type, status and createdAt
// are looked at); also read from an array of its three values in this order.
struct RecordingJobs {
    std::string recordingId;
    std::string recordingStatus;  // "ready", "stored", "failed", "deleted", "trashed", ...
    std::vector<RecordingJob> jobs;
    static constexpr bool kAlsoReadsAsArray = true;
    static constexpr auto fields() {
        using namespace core::base;
        return std::make_tuple(required("recordingId", &RecordingJobs::recordingId),
                               required("recordingStatus", &RecordingJobs::recordingStatus),
                               with_default("jobs", &RecordingJobs::jobs));
    }
    bool operator==(const RecordingJobs&) const = default;
};

// The one member of a recording the watch reads: why its summary is held back, if it is.
struct Held {
    std::optional<std::string> aiHoldReason;
    static constexpr auto fields() {
        using namespace core::base;
        return std::make_tuple(optional("aiHoldReason", &Held::aiHoldReason));
    }
    bool operator==(const Held&) const = default;
};

}  // namespace velto::core::service
