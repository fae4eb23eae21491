#pragma once
// The client of the web service's API: the base address, one shared HTTP client with the identity
// headers and the redirect rule, an optional workspace scope, and the memory that every copy of
// the client shares (the upload resume points and the offset between this PC's clock and the
// service's). Every authorised request starts at ApiClient::request.
#include <boost/url/url.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/runtime.h"
#include "core/net/http.h"
#include "core/service/error.h"

namespace velto::core::service {

// Answer records (core/service/records.h).
struct Me;
struct CalendarEvents;
struct MeetingNudges;
struct UiState;
struct ConsentState;
struct AccountPreferences;
struct RecordingRef;
struct RecordingUpload;
struct ConsentConfirmation;
struct ProcessState;
struct UploadSession;
struct UploadCompletion;
struct CompletedPart;
struct UploadTarget;
struct UploadPartTarget;
struct PartsPlan;
struct UploadedRecording;
struct RecordingJobs;
struct Held;
class AudioSource;
class UploadObserver;

// One uploaded part of a session, as its completion names it.
struct CompletedPart {
    std::uint32_t partNumber = 0;
    std::string etag;
    bool operator==(const CompletedPart&) const = default;
};

// An open upload session of a recording, kept so that a cut-off upload can go on: a multi-part
// session while its parts go up, and any session once its completion is about to be sent. A
// completion may reach the service while its answer is lost; a later try with such a point sends
// the same completion and the processing request again, never the audio as a new recording.
struct ResumePoint {
    std::string recordingId;
    std::optional<std::string> clientRecordingId;
    std::string sessionId;
    std::uint64_t byteSize = 0;
    std::string checksum;  // SHA-256 of the audio, 64 lower-case hex digits
    bool completionSent = false;
    std::optional<std::vector<CompletedPart>> completedParts;  // the completion's parts, when it has parts
    bool operator==(const ResumePoint&) const = default;
};

using ResumeTable = std::map<std::string, ResumePoint>;

// A held lock on the resume-point table.
class ResumeTableLock {
public:
    ResumeTableLock(std::mutex& mu, ResumeTable& table) : lock_(mu), table_(&table) {}
    ResumeTable& operator*() { return *table_; }
    ResumeTable* operator->() { return table_; }

private:
    std::unique_lock<std::mutex> lock_;
    ResumeTable* table_;
};

// The redirect rule of the API client: at most nine redirects; a chain that starts at the API
// origin stops when it would leave it; any other chain follows wherever it leads.
core::net::RedirectDecision redirect_policy(std::string_view api_origin, const std::vector<boost::urls::url>& visited,
                                            const boost::urls::url& next);

// A storage request's rule: at most nine redirects and never from https to http.
core::net::RedirectDecision storage_redirect_policy(const std::vector<boost::urls::url>& visited,
                                                    const boost::urls::url& next);

struct ApiClientOptions {
    // Trust these authorities instead of the system's (tests against a loopback TLS service).
    std::optional<std::string> ca_file;
    // The clock whose time the server's Date is compared with.
    core::base::Clock* clock = nullptr;
};

inline constexpr std::string_view kUserAgent = "velto-windows/0.1.0";
inline constexpr std::chrono::seconds kRequestTimeout{30};

class ApiClient {
public:
    // Builds the client for the API base address. A base that is not an absolute URL, or a client
    // that cannot be built, is a broken program.
    static ApiClient make(std::string_view base_url, ApiClientOptions options = {});

    ApiClient clone() const { return *this; }
    ApiClient with_workspace(std::string workspace_id) const;
    ApiClient with_workspace_opt(std::optional<std::string> workspace_id) const;

    const boost::urls::url& base() const { return base_; }
    const std::optional<std::string>& workspace_id() const { return workspace_id_; }
    std::uint64_t multipart_threshold() const { return multipart_threshold_; }
    std::uint64_t part_size() const { return part_size_; }
    const core::net::Client& transport() const { return *shared_->http; }
    // The client for pre-signed storage addresses: no identity headers, no downgrade to http.
    const core::net::Client& storage_transport() const { return *shared_->storage; }

    // The base address with its trailing slashes removed, then the path; no query or fragment.
    std::string url(std::string_view path) const;

    // An authorised request: bearer token (sensitive), JSON accepted, 30-second time-out, and the
    // workspace header when the client is scoped.
    core::net::Request request(std::string method, std::string url, std::string_view token) const;

    // Resume points, each operation under the table's lock.
    void remember_resume_point(ResumePoint point) const;
    void remove_resume_point(std::string_view recording_id) const;
    void forget_recording_resume_point(std::string_view recording_id) const { remove_resume_point(recording_id); }
    std::optional<std::string> resumable_session(std::string_view recording_id, std::uint64_t byte_size,
                                                 std::string_view checksum) const;
    std::optional<std::string> resume_point_for_upload(std::string_view recording_id, std::uint64_t byte_size,
                                                       std::string_view checksum) const {
        return resumable_session(recording_id, byte_size, checksum);
    }
    std::optional<ResumePoint> resume_point_for_client_id(std::string_view client_recording_id) const;
    void forget_resume_point(std::string_view client_recording_id) const;
    ResumeTableLock lock_resume_points() const;

    // Learns the clock offset from a reply's Date header; gives the server time it read.
    std::optional<std::uint64_t> note_server_time(const core::net::Headers& headers) const;
    bool note_server_clock(const core::net::Headers& headers) const { return note_server_time(headers).has_value(); }
    // This PC's clock minus the service's, in milliseconds, once learned.
    std::optional<std::int64_t> clock_offset_ms() const;

    // Sending (each call blocks; run it on the run time's blocking pool, see on_blocking_pool).
    // The send step alone: the reply with its headers and whole body, or the transport error.
    std::expected<core::net::Response, ApiError> send(const core::net::Request& request) const;
    // The send step and the read step, decoding a success reply as T (see core/service/send.h).
    template <class T>
    std::expected<T, ApiError> send_json(const core::net::Request& request) const;
    template <class T>
    std::expected<T, ApiError> get(std::string url, std::string_view token) const;
    template <class T>
    std::expected<T, ApiError> post_json(std::string_view token, std::string_view path,
                                         const nlohmann::ordered_json& body) const;

    // Account reads (core/service/account.cpp).
    // GET /v1/me; the Date header is noted before the status is looked at.
    std::expected<Me, ApiError> me(std::string_view token) const;
    // GET /v1/me/preferences, tidied.
    std::expected<AccountPreferences, ApiError> preferences(std::string_view token) const;
    // The "transcriptionLanguages" of GET /v1/me/preferences, as sent.
    std::expected<std::vector<std::string>, ApiError> transcription_languages(std::string_view token) const;
    // GET /v1/me/processing-consent with the server time of its Date header.
    std::expected<std::pair<std::optional<std::uint64_t>, ConsentState>, ApiError> processing_consent(
        std::string_view token) const;

    // The calendar prompts' reads (core/service/calendar_reads.cpp).
    // GET /v1/me/calendar/events, the query in order from, to (Unix ms, sent as RFC 3339 UTC with
    // milliseconds), complete=true and view=coming_up, form-encoded.
    std::expected<CalendarEvents, ApiError> calendar_events(std::string_view token, std::int64_t from_ms,
                                                            std::int64_t to_ms) const;
    // GET /v1/me/meeting-nudges.
    std::expected<MeetingNudges, ApiError> meeting_nudges(std::string_view token) const;
    // GET /v1/me/ui-state?prefix=...
    std::expected<UiState, ApiError> ui_state(std::string_view token, std::string_view prefix) const;

    // The recording upload road and its calls (core/service/upload.cpp).
    std::expected<RecordingRef, ApiError> create_recording(std::string_view token, const RecordingUpload& upload) const;
    std::expected<void, ApiError> confirm_recording_consent(std::string_view token, std::string_view recording_id,
                                                            const ConsentConfirmation& consent) const;
    std::expected<void, ApiError> set_transcript_language(std::string_view token, std::string_view recording_id,
                                                          std::string_view language) const;
    std::expected<ProcessState, ApiError> start_processing(std::string_view token, std::string_view recording_id,
                                                           const std::optional<std::string>& language,
                                                           const std::optional<std::string>& summary_language) const;
    std::expected<UploadSession, ApiError> create_upload_session(
        std::string_view token, std::string_view recording_id, const std::string& content_type, std::uint64_t byte_size,
        const std::optional<std::string>& checksum, std::optional<std::uint64_t> part_size,
        const std::optional<std::string>& language, const std::optional<std::string>& summary_language) const;
    std::expected<UploadCompletion, ApiError> complete_upload_session(
        std::string_view token, std::string_view recording_id, std::string_view session_id, std::uint64_t byte_size,
        const std::optional<std::string>& checksum, const std::optional<std::vector<CompletedPart>>& parts) const;
    // A storage PUT to a pre-signed address; gives the reply's ETag without quotes, if any. With a
    // pool, the PUT goes over a connection the pool keeps open (the parts of one upload share one).
    std::expected<std::optional<std::string>, ApiError> put_to_storage(
        std::shared_ptr<core::net::BodySource> body, std::string_view method, std::string_view url,
        const std::map<std::string, std::string>& headers,
        std::shared_ptr<core::net::ConnectionPool> connections = nullptr) const;
    std::expected<void, ApiError> upload_single(const AudioSource& audio, const UploadTarget& target) const;
    std::expected<std::string, ApiError> put_part(
        std::shared_ptr<core::net::BodySource> bytes, const UploadPartTarget& target,
        std::shared_ptr<core::net::ConnectionPool> connections = nullptr) const;
    std::expected<PartsPlan, ApiError> parts_plan(std::string_view token, std::string_view recording_id,
                                                  std::string_view session_id) const;
    std::expected<std::optional<PartsPlan>, ApiError> resume_parts_plan(std::string_view token,
                                                                        std::string_view recording_id,
                                                                        std::string_view session_id,
                                                                        std::uint64_t byte_size) const;
    std::expected<std::vector<CompletedPart>, ApiError> upload_parts(std::string_view token,
                                                                     std::string_view recording_id,
                                                                     std::string_view session_id,
                                                                     const AudioSource& audio, PartsPlan plan,
                                                                     UploadObserver& observer) const;
    std::expected<UploadedRecording, ApiError> upload_recording(std::string_view token, const RecordingUpload& upload,
                                                                UploadObserver& observer) const;
    // The end of the road for a session whose completion went out: completes it (again; the service
    // answers that idempotently) and starts the processing. The point goes once that is done or the
    // service refused the completion for good.
    std::expected<UploadedRecording, ApiError> complete_and_process(std::string_view token, const ResumePoint& point,
                                                                    const RecordingUpload& upload) const;
    std::expected<UploadedRecording, ApiError> upload_recording_for_workspace(std::string_view token,
                                                                              const RecordingUpload& upload) const;

    // The notes watch's two reads (core/service/recording_jobs.h); the id is one path segment.
    // GET /v1/recordings/{id}/jobs.
    std::expected<RecordingJobs, ApiError> recording_jobs(std::string_view token, std::string_view recording_id) const;
    // GET /v1/recordings/{id}, of which only the hold reason is read.
    std::expected<Held, ApiError> recording_held(std::string_view token, std::string_view recording_id) const;

    // The clock the client compares the service's times with.
    core::base::Clock& clock() const { return *shared_->clock; }

    // Blocking calls on the run time's blocking pool.
    template <class F>
    static auto on_blocking_pool(core::base::Runtime& runtime, F&& fn) {
        return runtime.spawn_blocking(std::forward<F>(fn));
    }

private:
    ApiClient() = default;
    struct Shared {
        std::shared_ptr<const core::net::Client> http;
        std::shared_ptr<const core::net::Client> storage;
        std::mutex resume_mu;
        ResumeTable resume;
        mutable std::mutex clock_mu;
        std::optional<std::int64_t> clock_offset;
        core::base::Clock* clock = nullptr;
    };

    boost::urls::url base_;
    std::optional<std::string> workspace_id_;
    std::shared_ptr<Shared> shared_;
    std::uint64_t multipart_threshold_ = 33'554'432;
    std::uint64_t part_size_ = 16'777'216;
};

// Reads an HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT") as milliseconds since 1970.
std::optional<std::uint64_t> parse_http_date_ms(std::string_view value);

}  // namespace velto::core::service
