#pragma once
// The recording upload road and its calls: create the recording, confirm consent, set its
// language, open (or take up again) an upload session, send the audio to storage in one piece or
// in parts, complete the session and start processing. The audio is read from its source piece by
// piece, so a recording on disk is never held in memory whole.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/net/http.h"
#include "core/service/client.h"
#include "core/service/records.h"

namespace velto::core::service {

// Where a recording's audio comes from: bytes in memory or a file read in pieces.
class AudioSource {
public:
    virtual ~AudioSource() = default;
    virtual std::uint64_t size() const = 0;
    // The body of bytes [offset, offset + length), read when sent.
    virtual std::shared_ptr<core::net::BodySource> range(std::uint64_t offset, std::uint64_t length) const = 0;
    // SHA-256 of all the bytes as 64 lower-case hex digits.
    virtual std::expected<std::string, std::string> sha256_hex() const = 0;

    static std::shared_ptr<const AudioSource> from_bytes(std::string bytes);
    // Bytes held elsewhere, shared instead of copied.
    static std::shared_ptr<const AudioSource> from_shared(std::shared_ptr<const std::string> bytes);
    // The file's size is taken now; the bytes are read when each part is sent.
    static std::expected<std::shared_ptr<const AudioSource>, std::string> from_file(const std::filesystem::path& path);
};

enum class ConfirmationSource { UploadAudioConfirmation, ManualRetryConfirmation, RecordingPreflight, FileUpload };
enum class RecordingSource { PhoneApp, MirtDevice, DesktopWindows };
enum class ImportChannel { RecorderBle, RecorderUsb };

struct ConsentConfirmation {
    std::optional<std::uint64_t> confirmedAtMs;
    std::string languageCode;
    bool reconfirm = false;
    ConfirmationSource source = ConfirmationSource::UploadAudioConfirmation;
};

// A recorder file's own bytes as the PC received them (sent as `sourceDeviceFiles`, so that the
// account can later say it holds this very file).
struct SourceBytes {
    std::uint64_t byteSize = 0;
    std::string sha256;
};

struct FurtherTake {
    std::string takeId;
    std::optional<SourceBytes> bytes;
};

struct SourceDevice {
    std::string serial;
    std::string firstTakeId;
    std::vector<FurtherTake> furtherTakes;
    std::optional<SourceBytes> firstTakeBytes;
};

inline constexpr std::uint64_t kMaxRecordingBytes = 524'288'000;

struct RecordingUpload {
    std::optional<ConsentConfirmation> consent;
    std::shared_ptr<const AudioSource> audio;
    std::string contentType;
    std::optional<std::string> title;
    std::optional<std::string> language;
    std::optional<std::string> summaryLanguage;
    std::optional<std::string> clientRecordingId;
    std::optional<std::string> recordedAt;
    std::optional<std::string> workspaceId;
    std::optional<SourceDevice> sourceDevice;
    bool titleFromFileName = false;
    // The title was made by the program from the start time (sent as `titleGenerated`).
    bool titleGenerated = false;
    std::optional<ImportChannel> importChannel;
    std::optional<RecordingSource> source;
};

struct UploadedRecording {
    std::string recordingId;
    bool alreadyImported = false;
    bool operator==(const UploadedRecording&) const = default;
};

// Told each time the resume point of an upload may have changed.
class UploadObserver {
public:
    virtual ~UploadObserver() = default;
    virtual void notify() = 0;
};

class NoopObserver final : public UploadObserver {
public:
    void notify() override {}
};

// ---- Answer records of the road ----

struct RecordingRef {
    std::string id;
    std::string status;
    bool alreadyImported = false;
    static constexpr auto fields() {
        using namespace core::base;
        return std::make_tuple(required("id", &RecordingRef::id), required("status", &RecordingRef::status),
                               with_default("alreadyImported", &RecordingRef::alreadyImported));
    }
};

struct ProcessJobs {
    std::optional<JobRef> transcription;
    std::optional<JobRef> summarization;
    static constexpr auto fields() {
        using namespace core::base;
        return std::make_tuple(optional("transcription", &ProcessJobs::transcription),
                               optional("summarization", &ProcessJobs::summarization));
    }
};

struct ProcessState {
    std::string recordingId;
    ProcessJobs jobs;
    static constexpr auto fields() {
        using namespace core::base;
        return std::make_tuple(required("recordingId", &ProcessState::recordingId),
                               with_default("jobs", &ProcessState::jobs));
    }
};

struct UploadSession {
    std::string sessionId;
    std::optional<std::string> audioObjectId;
    std::optional<std::string> status;
    UploadTarget upload;
    std::optional<PartsPlan> parts;
    static constexpr auto fields() {
        using namespace core::base;
        return std::make_tuple(required("sessionId", &UploadSession::sessionId),
                               optional("audioObjectId", &UploadSession::audioObjectId),
                               optional("status", &UploadSession::status), required("upload", &UploadSession::upload),
                               optional("parts", &UploadSession::parts));
    }
};

struct UploadCompletion {
    std::optional<std::string> recordingId;
    std::optional<std::string> audioObjectId;
    std::optional<std::string> status;
    static constexpr auto fields() {
        using namespace core::base;
        return std::make_tuple(optional("recordingId", &UploadCompletion::recordingId),
                               optional("audioObjectId", &UploadCompletion::audioObjectId),
                               optional("status", &UploadCompletion::status));
    }
};

// ---- Request bodies (members in byte order of their names) ----

nlohmann::json creation_body(const RecordingUpload& upload);
nlohmann::json consent_body(const ConsentConfirmation& consent);
nlohmann::json upload_session_body(const std::string& content_type, std::uint64_t byte_size,
                                   const std::optional<std::string>& checksum, std::optional<std::uint64_t> part_size,
                                   const std::optional<std::string>& language,
                                   const std::optional<std::string>& summary_language);
nlohmann::json completion_body(std::uint64_t byte_size, const std::optional<std::string>& checksum,
                               const std::optional<std::vector<CompletedPart>>& parts);
nlohmann::json processing_body(const std::optional<std::string>& language,
                               const std::optional<std::string>& summary_language);

// True when the plan has at least 2 parts, a part size above 0 and ceil(size / part size) parts.
bool plan_fits(const PartsPlan& plan, std::uint64_t byte_size);

// Seconds of a storage PUT's time-out: 60 plus one per whole 32,768 bytes of the body.
std::chrono::seconds storage_timeout(std::uint64_t body_bytes);

// The text with Unicode white space trimmed at both ends; none when nothing is left.
std::optional<std::string> trimmed_text(const std::optional<std::string>& text);

}  // namespace velto::core::service
