/*
 * Turns the state of an upload session into compact JSON and back, and keeps it in one file per
 * recording. Saving copies the service's point into a flat record and replaces the file through a
 * temporary one. Loading reads the same text twice, first for the base members and then for the
 * completion, and deletes a file whose point cannot be used so that it does not come up again.
 */
#include "core/meeting/resume_point.h"

#include "core/base/log.h"
#include "core/base/record.h"
#include "core/base/record_write.h"
#include "core/meeting/file_moves.h"

namespace velto::core::meeting {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kTarget = "velto_windows_lib::meeting";

// The file's record: the same five members as the client's point, in the file's order.
struct KeptPoint {
    std::string recordingId;
    std::optional<std::string> clientRecordingId;
    std::string sessionId;
    std::uint64_t byteSize = 0;
    std::string checksum;

    // Lets the reader take an array of the bare values too. Such an array has no names, so the
    // order in fields() is part of the file format and must stay as it is.
    static constexpr bool kAlsoReadsAsArray = true;
    static constexpr auto fields() {
        using namespace core::base;
        return std::tuple{required("recordingId", &KeptPoint::recordingId),
                          optional("clientRecordingId", &KeptPoint::clientRecordingId),
                          required("sessionId", &KeptPoint::sessionId), required("byteSize", &KeptPoint::byteSize),
                          required("checksum", &KeptPoint::checksum)};
    }
};

// A completion sent for the session, kept in the same file (members the five-member reader skips).
struct KeptPart {
    std::uint32_t partNumber = 0;
    std::string etag;
    static constexpr auto fields() {
        using namespace core::base;
        return std::tuple{required("partNumber", &KeptPart::partNumber), required("etag", &KeptPart::etag)};
    }
};

// Kept apart from KeptPoint, whose array form holds just its own five values; members added there
// would change what that form means.
struct KeptCompletion {
    bool completionSent = false;
    std::optional<std::vector<KeptPart>> completedParts;
    static constexpr auto fields() {
        using namespace core::base;
        return std::tuple{with_default("completionSent", &KeptCompletion::completionSent),
                          optional("completedParts", &KeptCompletion::completedParts)};
    }
};

// What is written: the five members, then the completion's when it was sent.
struct WrittenPoint {
    std::string recordingId;
    std::optional<std::string> clientRecordingId;
    std::string sessionId;
    std::uint64_t byteSize = 0;
    std::string checksum;
    bool completionSent = false;
    std::optional<std::vector<KeptPart>> completedParts;

    static constexpr auto fields() {
        using namespace core::base;
        // when_set leaves the completion's members out while they are unset, so a point whose
        // completion was not sent is written with the base members alone.
        return std::tuple{required("recordingId", &WrittenPoint::recordingId),
                          optional("clientRecordingId", &WrittenPoint::clientRecordingId),
                          required("sessionId", &WrittenPoint::sessionId),
                          required("byteSize", &WrittenPoint::byteSize),
                          required("checksum", &WrittenPoint::checksum),
                          when_set(with_default("completionSent", &WrittenPoint::completionSent)),
                          when_set(optional("completedParts", &WrittenPoint::completedParts))};
    }
};

fs::path resume_file(const fs::path& folder, std::string_view id) {
    return folder / (std::string(id) + std::string(kResumeFile));
}

}  // namespace

std::string resume_point_json(const service::ResumePoint& point) {
    // Filled by position, so the order must follow the members of WrittenPoint. Several of them
    // are strings, and two swapped values would still compile.
    WrittenPoint out{point.recordingId, point.clientRecordingId, point.sessionId, point.byteSize,
                     point.checksum,    point.completionSent,    std::nullopt};
    if (point.completedParts) {
        // A list that is present but empty stays present in the copy, distinct from no list at
        // all.
        out.completedParts.emplace();
        for (const auto& part : *point.completedParts) out.completedParts->push_back({part.partNumber, part.etag});
    }
    return core::base::to_json_text(out);
}

std::optional<service::ResumePoint> parse_resume_point(std::string_view text) {
    auto kept = core::base::from_text<KeptPoint>(text);
    if (!kept) return std::nullopt;
    service::ResumePoint point{std::move(kept->recordingId), std::move(kept->clientRecordingId),
                               std::move(kept->sessionId), kept->byteSize, std::move(kept->checksum)};
    // The array form and files written before completions were kept hold no completion.
    if (const auto first = text.find_first_not_of(" \t\r\n"); first != std::string_view::npos && text[first] == '{') {
        // A completion that is there but does not read voids the whole point. Returning the base
        // members alone would make a session whose completion was already sent look like one still
        // uploading.
        auto completion = core::base::from_text<KeptCompletion>(text);
        if (!completion) return std::nullopt;
        point.completionSent = completion->completionSent;
        if (completion->completedParts) {
            point.completedParts.emplace();
            for (auto& part : *completion->completedParts)
                point.completedParts->push_back({part.partNumber, std::move(part.etag)});
        }
    }
    return point;
}

void save_resume_point(const fs::path& folder, std::string_view id, const std::optional<service::ResumePoint>& point,
                       store::FileOps& ops) {
    const fs::path target = resume_file(folder, id);
    if (!point) {
        (void)ops.remove(target);
        return;
    }
    // The temporary name carries the id, so recordings saved at the same time in one folder do not
    // write over each other's temporary file. The caller is not told of a failure.
    if (auto ec = store::write_replacing(ops, target, resume_point_json(*point),
                                         std::string(id) + std::string(kResumeTempFile)))
        core::base::log_warn(kTarget, "meeting {}: could not keep where its upload stands: {}", id, ec.message());
}

std::optional<service::ResumePoint> load_resume_point(const fs::path& folder, std::string_view id,
                                                      store::FileOps& ops) {
    const fs::path file = resume_file(folder, id);
    auto bytes = ops.read(file);
    // Any failed read counts as no point and leaves the file alone; only a file that was read and
    // found unusable is deleted below.
    if (!bytes) return std::nullopt;
    auto point = parse_resume_point(*bytes);
    // An absent clientRecordingId compares unequal to every id, so it is refused like a foreign
    // one. If a.resume were copied to b.resume, the client id a inside would not match b, and
    // b.resume would be deleted.
    if (!point || point->clientRecordingId != id) {
        core::base::log_warn(kTarget, "meeting {}: the kept upload point does not read; the upload starts afresh", id);
        (void)ops.remove(file);
        return std::nullopt;
    }
    return point;
}

}  // namespace velto::core::meeting
