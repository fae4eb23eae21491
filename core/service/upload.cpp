#include "core/service/upload.h"

#include <fmt/format.h>

#include <cstdio>
#include <optional>
#include <span>

#include "core/base/ascii.h"
#include "core/base/encoding.h"
#include "core/base/log.h"
#include "core/base/try.h"
#include "core/base/unicode.h"
#include "core/base/url.h"
#include "core/base/utf8.h"
#include "core/service/send.h"
#include "core/store/file_ops.h"

namespace velto::core::service {
namespace {

constexpr std::string_view kTarget = "velto_core::api";

// A range of a byte string, sent piece by piece.
class BytesRange final : public core::net::BodySource {
public:
    BytesRange(std::shared_ptr<const std::string> bytes, std::uint64_t offset, std::uint64_t length)
        : bytes_(std::move(bytes)), offset_(offset), length_(length) {}
    std::uint64_t size() const override { return length_; }
    std::expected<void, std::string> rewind() override {
        pos_ = 0;
        return {};
    }
    std::expected<std::size_t, std::string> read(char* out, std::size_t n) override {
        const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n, length_ - pos_));
        std::copy_n(bytes_->data() + offset_ + pos_, k, out);
        pos_ += k;
        return k;
    }

private:
    std::shared_ptr<const std::string> bytes_;
    std::uint64_t offset_, length_, pos_ = 0;
};

// A range of a file, read from disk as it is sent.
class FileRange final : public core::net::BodySource {
public:
    FileRange(std::filesystem::path path, std::uint64_t offset, std::uint64_t length)
        : path_(std::move(path)), offset_(offset), length_(length) {}
    std::uint64_t size() const override { return length_; }
    std::expected<void, std::string> rewind() override {
        pos_ = 0;
        in_.reset();
        return {};
    }
    std::expected<std::size_t, std::string> read(char* out, std::size_t n) override {
        if (!in_) {
            // A regular file only, never through a final link: a FIFO or a device is no audio.
            auto opened = store::open_for_reading(path_);
            if (!opened)
                return std::unexpected(
                    fmt::format("{} could not be opened: {}", path_.filename().string(), opened.error().message()));
            in_ = std::move(*opened);
        }
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(n, length_ - pos_));
        if (want == 0) return 0;
        auto got = in_->read_at(offset_ + pos_, std::span<char>(out, want));
        if (!got) return std::unexpected(fmt::format("{} could not be read", path_.filename().string()));
        if (*got == 0) return std::unexpected(fmt::format("{} ended early", path_.filename().string()));
        pos_ += *got;
        return *got;
    }

private:
    std::filesystem::path path_;
    std::uint64_t offset_, length_, pos_ = 0;
    std::optional<platform::File> in_;
};

class MemoryAudio final : public AudioSource {
public:
    explicit MemoryAudio(std::shared_ptr<const std::string> bytes) : bytes_(std::move(bytes)) {}
    std::uint64_t size() const override { return bytes_->size(); }
    std::shared_ptr<core::net::BodySource> range(std::uint64_t offset, std::uint64_t length) const override {
        return std::make_shared<BytesRange>(bytes_, offset, length);
    }
    std::expected<std::string, std::string> sha256_hex() const override { return core::base::sha256_hex(*bytes_); }

private:
    std::shared_ptr<const std::string> bytes_;
};

class FileAudio final : public AudioSource {
public:
    FileAudio(std::filesystem::path path, std::uint64_t size) : path_(std::move(path)), size_(size) {}
    std::uint64_t size() const override { return size_; }
    std::shared_ptr<core::net::BodySource> range(std::uint64_t offset, std::uint64_t length) const override {
        return std::make_shared<FileRange>(path_, offset, length);
    }
    std::expected<std::string, std::string> sha256_hex() const override {
        auto d = core::base::sha256_file(path_);
        if (!d) return std::unexpected(d.error());
        return core::base::hex_lower(*d);
    }

private:
    std::filesystem::path path_;
    std::uint64_t size_;
};

std::string_view confirmation_source_text(ConfirmationSource s) {
    switch (s) {
        case ConfirmationSource::UploadAudioConfirmation: return "upload_audio_confirmation";
        case ConfirmationSource::ManualRetryConfirmation: return "manual_retry_confirmation";
        case ConfirmationSource::RecordingPreflight: return "recording_preflight";
        case ConfirmationSource::FileUpload: return "file_upload";
    }
    return "file_upload";
}

std::string_view recording_source_text(RecordingSource s) {
    switch (s) {
        case RecordingSource::PhoneApp: return "phone_app";
        case RecordingSource::MirtDevice: return "mirt_device";
        case RecordingSource::DesktopWindows: return "desktop_windows";
    }
    return "desktop_windows";
}

std::string_view channel_text(ImportChannel c) {
    return c == ImportChannel::RecorderBle ? "recorder_ble" : "recorder_usb";
}

// A header value of a storage reply, used only when every byte is a tab or visible ASCII.
std::optional<std::string> visible_header(const core::net::Response& reply, std::string_view name) {
    auto v = reply.headers.get(name);
    if (!v) return std::nullopt;
    for (char ch : *v) {
        const auto b = static_cast<unsigned char>(ch);
        if (b != 0x09 && (b < 0x20 || b > 0x7E)) return std::nullopt;
    }
    return v;
}

std::uint64_t now_ms(core::base::Clock& clock) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(clock.system_now().time_since_epoch()).count();
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

template <class T>
std::expected<T, ApiError> post_body(const ApiClient& client, std::string_view token, std::string_view path,
                                     const nlohmann::json& body) {
    return client.post_json<T>(token, path, nlohmann::ordered_json(body));
}

}  // namespace

std::shared_ptr<const AudioSource> AudioSource::from_bytes(std::string bytes) {
    return std::make_shared<MemoryAudio>(std::make_shared<const std::string>(std::move(bytes)));
}

std::shared_ptr<const AudioSource> AudioSource::from_shared(std::shared_ptr<const std::string> bytes) {
    return std::make_shared<MemoryAudio>(bytes ? std::move(bytes) : std::make_shared<const std::string>());
}

std::expected<std::shared_ptr<const AudioSource>, std::string> AudioSource::from_file(
    const std::filesystem::path& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) return std::unexpected(fmt::format("{}: {}", path.filename().string(), ec.message()));
    return std::make_shared<FileAudio>(path, size);
}

std::optional<std::string> trimmed_text(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const std::string_view t =
        core::base::is_valid_utf8(*text) ? core::base::trim_white(*text) : std::string_view(*text);
    if (t.empty()) return std::nullopt;
    return std::string(t);
}

nlohmann::json creation_body(const RecordingUpload& u) {
    auto body = nlohmann::json::object();
    if (const auto title = trimmed_text(u.title)) {
        body["title"] = *title;
        if (u.titleFromFileName) body["titleSource"] = "file_name";
    }
    if (u.titleGenerated) body["titleGenerated"] = true;
    if (const auto at = trimmed_text(u.recordedAt)) body["recordedAt"] = *at;
    if (u.sourceDevice) {
        // A recording from the recorder is always the device's, whatever the source field says.
        body["source"] = "mirt_device";
        body["sourceDeviceSerial"] = u.sourceDevice->serial;
        body["sourceRecordingId"] = u.sourceDevice->firstTakeId;
        auto ids = nlohmann::json::array({u.sourceDevice->firstTakeId});
        for (const auto& t : u.sourceDevice->furtherTakes) ids.push_back(t.takeId);
        body["sourceDeviceFileIds"] = std::move(ids);
        body["sourceDeviceTakeCount"] = static_cast<std::uint64_t>(1 + u.sourceDevice->furtherTakes.size());
        auto files = nlohmann::json::array();
        const auto add = [&](const std::string& id, const std::optional<SourceBytes>& b) {
            if (b) files.push_back({{"fileId", id}, {"byteSize", b->byteSize}, {"sha256", b->sha256}});
        };
        add(u.sourceDevice->firstTakeId, u.sourceDevice->firstTakeBytes);
        for (const auto& t : u.sourceDevice->furtherTakes) add(t.takeId, t.bytes);
        if (!files.empty()) body["sourceDeviceFiles"] = std::move(files);
    } else if (u.source) {
        body["source"] = recording_source_text(*u.source);
    }
    if (const auto id = trimmed_text(u.clientRecordingId)) body["clientRecordingId"] = *id;
    if (u.importChannel) body["importChannel"] = channel_text(*u.importChannel);
    return body;
}

nlohmann::json consent_body(const ConsentConfirmation& c) {
    auto body = nlohmann::json::object();
    body["confirmed"] = true;
    body["languageCode"] = c.languageCode;
    body["jurisdictionContext"] = "app";
    body["confirmationSource"] = confirmation_source_text(c.source);
    body["reconfirmAfterWithdrawal"] = c.reconfirm && (c.source == ConfirmationSource::UploadAudioConfirmation ||
                                                       c.source == ConfirmationSource::ManualRetryConfirmation);
    if (c.confirmedAtMs)
        if (auto text = utc_millis_text(*c.confirmedAtMs)) body["clientConfirmedAt"] = *text;
    return body;
}

nlohmann::json upload_session_body(const std::string& content_type, std::uint64_t byte_size,
                                   const std::optional<std::string>& checksum, std::optional<std::uint64_t> part_size,
                                   const std::optional<std::string>& language,
                                   const std::optional<std::string>& summary_language) {
    auto options = nlohmann::json::object();
    if (auto l = trimmed_text(language)) options["language"] = *l;
    if (auto s = trimmed_text(summary_language)) options["summaryLanguage"] = *s;
    auto body = nlohmann::json::object();
    if (!options.empty()) body["processingOptions"] = std::move(options);
    body["contentType"] = content_type;
    body["byteSize"] = byte_size;
    if (checksum) body["checksumSha256"] = *checksum;
    if (part_size) body["partSizeBytes"] = *part_size;
    return body;
}

nlohmann::json completion_body(std::uint64_t byte_size, const std::optional<std::string>& checksum,
                               const std::optional<std::vector<CompletedPart>>& parts) {
    auto body = nlohmann::json::object();
    body["byteSize"] = byte_size;
    if (checksum) body["checksumSha256"] = *checksum;
    if (parts && !parts->empty()) {
        auto list = nlohmann::json::array();
        for (const auto& p : *parts) list.push_back({{"etag", p.etag}, {"partNumber", p.partNumber}});
        body["parts"] = std::move(list);
    }
    return body;
}

nlohmann::json processing_body(const std::optional<std::string>& language,
                               const std::optional<std::string>& summary_language) {
    auto body = nlohmann::json::object();
    if (auto l = trimmed_text(language)) body["language"] = *l;
    if (auto s = trimmed_text(summary_language)) body["summaryLanguage"] = *s;
    return body;
}

bool plan_fits(const PartsPlan& plan, std::uint64_t byte_size) {
    if (plan.partCount < 2 || plan.partSizeBytes == 0) return false;
    const std::uint64_t needed = byte_size / plan.partSizeBytes + (byte_size % plan.partSizeBytes != 0 ? 1 : 0);
    return needed == plan.partCount;
}

std::chrono::seconds storage_timeout(std::uint64_t body_bytes) {
    return std::chrono::seconds(60 + static_cast<std::int64_t>(body_bytes / 32'768));
}

// ---- The calls ----

std::expected<RecordingRef, ApiError> ApiClient::create_recording(std::string_view token,
                                                                  const RecordingUpload& upload) const {
    return post_body<RecordingRef>(*this, token, "/v1/recordings", creation_body(upload));
}

std::expected<void, ApiError> ApiClient::confirm_recording_consent(std::string_view token,
                                                                   std::string_view recording_id,
                                                                   const ConsentConfirmation& consent) const {
    auto r = post_body<nlohmann::ordered_json>(
        *this, token, "/v1/recordings/" + encode_path_segment(recording_id) + "/processing-consent",
        consent_body(consent));
    if (!r) return std::unexpected(std::move(r.error()));
    return {};
}

std::expected<void, ApiError> ApiClient::set_transcript_language(std::string_view token, std::string_view recording_id,
                                                                 std::string_view language) const {
    auto req = request("PATCH", url("/v1/recordings/" + encode_path_segment(recording_id)), token);
    req.body(nlohmann::json{{"transcriptLanguage", std::string(language)}}.dump(
        -1, ' ', false, nlohmann::json::error_handler_t::replace));
    req.header("content-type", "application/json");
    auto r = send_json<nlohmann::ordered_json>(req);
    if (!r) return std::unexpected(std::move(r.error()));
    return {};
}

std::expected<ProcessState, ApiError> ApiClient::start_processing(
    std::string_view token, std::string_view recording_id, const std::optional<std::string>& language,
    const std::optional<std::string>& summary_language) const {
    return post_body<ProcessState>(*this, token, "/v1/recordings/" + encode_path_segment(recording_id) + "/process",
                                   processing_body(language, summary_language));
}

std::expected<UploadSession, ApiError> ApiClient::create_upload_session(
    std::string_view token, std::string_view recording_id, const std::string& content_type, std::uint64_t byte_size,
    const std::optional<std::string>& checksum, std::optional<std::uint64_t> part_size,
    const std::optional<std::string>& language, const std::optional<std::string>& summary_language) const {
    return post_body<UploadSession>(
        *this, token, "/v1/recordings/" + encode_path_segment(recording_id) + "/upload-session",
        upload_session_body(content_type, byte_size, checksum, part_size, language, summary_language));
}

std::expected<UploadCompletion, ApiError> ApiClient::complete_upload_session(
    std::string_view token, std::string_view recording_id, std::string_view session_id, std::uint64_t byte_size,
    const std::optional<std::string>& checksum, const std::optional<std::vector<CompletedPart>>& parts) const {
    return post_body<UploadCompletion>(*this, token,
                                       "/v1/recordings/" + encode_path_segment(recording_id) + "/upload-session/" +
                                           encode_path_segment(session_id) + "/complete",
                                       completion_body(byte_size, checksum, parts));
}

std::expected<std::optional<std::string>, ApiError> ApiClient::put_to_storage(
    std::shared_ptr<core::net::BodySource> body, std::string_view method, std::string_view target_url,
    const std::map<std::string, std::string>& headers, std::shared_ptr<core::net::ConnectionPool> connections) const {
    if (base::ascii_lower(method) != "put")
        return std::unexpected(ApiError::upload(fmt::format("unsupported upload method {}", method)));
    auto parsed = core::base::parse_absolute_url(target_url);
    if (!parsed) return std::unexpected(ApiError::upload("invalid upload URL"));
    const std::string scheme = base::ascii_lower(parsed->scheme());
    if (scheme != "https" && scheme != "http") return std::unexpected(ApiError::upload("invalid upload URL"));
    const std::string host(parsed->host());

    // Storage addresses carry their own authorisation: no bearer, no workspace, no identity headers.
    core::net::Request req("PUT", std::string(target_url));
    req.timeout(storage_timeout(body->size()));
    req.body(body);
    for (const auto& [name, value] : headers) req.header(name, value);
    if (connections) req.reuse_connections(std::move(connections));
    auto reply = storage_transport().send(req);
    if (!reply) return std::unexpected(storage_transport_error(reply.error(), host));

    std::optional<std::string> etag = visible_header(*reply, "etag");
    if (etag) std::erase(*etag, '"');
    if (reply->status >= 200 && reply->status <= 299) return etag;
    const std::string_view reply_body = reply->body_error ? std::string_view() : std::string_view(reply->body);
    return std::unexpected(
        storage_error_from_response(reply->status, host, visible_header(*reply, "content-type"), reply_body));
}

std::expected<void, ApiError> ApiClient::upload_single(const AudioSource& audio, const UploadTarget& target) const {
    auto r = put_to_storage(audio.range(0, audio.size()), target.method, target.url, target.headers);
    if (!r) return std::unexpected(std::move(r.error()));
    return {};
}

std::expected<std::string, ApiError> ApiClient::put_part(std::shared_ptr<core::net::BodySource> bytes,
                                                         const UploadPartTarget& target,
                                                         std::shared_ptr<core::net::ConnectionPool> connections) const {
    auto r = put_to_storage(std::move(bytes), target.method, target.url, target.headers, std::move(connections));
    if (!r) return std::unexpected(std::move(r.error()));
    if (!*r || (*r)->empty())
        return std::unexpected(ApiError::upload(fmt::format("part {} returned no ETag", target.partNumber)));
    return std::move(**r);
}

std::expected<PartsPlan, ApiError> ApiClient::parts_plan(std::string_view token, std::string_view recording_id,
                                                         std::string_view session_id) const {
    return get<PartsPlan>(url("/v1/recordings/" + encode_path_segment(recording_id) + "/upload-session/" +
                              encode_path_segment(session_id) + "/parts"),
                          token);
}

std::expected<std::optional<PartsPlan>, ApiError> ApiClient::resume_parts_plan(std::string_view token,
                                                                               std::string_view recording_id,
                                                                               std::string_view session_id,
                                                                               std::uint64_t byte_size) const {
    auto plan = parts_plan(token, recording_id, session_id);
    if (plan && plan_fits(*plan, byte_size)) return std::optional<PartsPlan>(std::move(*plan));
    if (plan ||
        (plan.error().kind == ApiError::Kind::Http && (plan.error().status == 404 || plan.error().status == 409))) {
        forget_recording_resume_point(recording_id);
        return std::optional<PartsPlan>();
    }
    return std::unexpected(std::move(plan.error()));
}

std::expected<std::vector<CompletedPart>, ApiError> ApiClient::upload_parts(std::string_view token,
                                                                            std::string_view recording_id,
                                                                            std::string_view session_id,
                                                                            const AudioSource& audio, PartsPlan plan,
                                                                            UploadObserver& observer) const {
    const std::uint64_t length = audio.size();
    if (!plan_fits(plan, length))
        return std::unexpected(ApiError::upload("the upload plan does not fit the recording"));
    const std::uint64_t part_size = plan.partSizeBytes;
    const std::uint32_t part_count = plan.partCount;

    std::map<std::uint32_t, std::string> done;
    auto merge_received = [&](const std::vector<ReceivedPart>& received) {
        for (const auto& r : received)
            if (r.partNumber >= 1 && r.partNumber <= part_count) done[r.partNumber] = r.etag;
    };
    std::map<std::uint32_t, UploadPartTarget> targets;
    auto take_targets = [&](std::vector<UploadPartTarget>& list) {
        targets.clear();
        for (auto& t : list) targets[t.partNumber] = std::move(t);
    };
    merge_received(plan.received);
    take_targets(plan.targets);
    // The parts go one after another over one kept connection instead of a new one each.
    const auto connections = std::make_shared<core::net::ConnectionPool>();

    for (std::uint32_t n = 1; n <= part_count; ++n) {
        if (done.contains(n)) continue;
        bool renewed_after_refusal = false;
        bool renew_now = false;
        for (;;) {
            std::optional<UploadPartTarget> target;
            auto it = targets.find(n);
            bool renew = renew_now || it == targets.end();
            if (!renew && it->second.expiresAt) {
                if (const auto expiry = parse_timestamp_ms(*it->second.expiresAt))
                    renew = now_ms(clock()) + 60'000 >= *expiry;
            }
            if (renew) {
                auto fresh = parts_plan(token, recording_id, session_id);
                if (!fresh) return std::unexpected(std::move(fresh.error()));
                merge_received(fresh->received);
                take_targets(fresh->targets);
                if (done.contains(n)) {
                    observer.notify();
                    break;
                }
                auto t = targets.find(n);
                if (t == targets.end())
                    return std::unexpected(ApiError::upload(fmt::format("no upload URL for part {}", n)));
                target = t->second;
            } else {
                target = it->second;
            }
            const std::uint64_t start = std::min<std::uint64_t>(std::uint64_t(n - 1) * part_size, length);
            const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t(n) * part_size, length);
            auto etag = put_part(audio.range(start, end - start), *target, connections);
            if (etag) {
                done[n] = std::move(*etag);
                observer.notify();
                break;
            }
            if (etag.error().kind == ApiError::Kind::Http && etag.error().status == 403 && !renewed_after_refusal) {
                renewed_after_refusal = true;
                renew_now = true;
                continue;
            }
            return std::unexpected(std::move(etag.error()));
        }
    }
    std::vector<CompletedPart> out;
    out.reserve(done.size());
    for (auto& [n, etag] : done) out.push_back({n, std::move(etag)});
    return out;
}

// ---- The road ----

std::expected<UploadedRecording, ApiError> ApiClient::upload_recording(std::string_view token,
                                                                       const RecordingUpload& upload,
                                                                       UploadObserver& observer) const {
    // An empty recording or one above the service's limit is refused before anything is sent.
    const std::uint64_t byte_size = upload.audio ? upload.audio->size() : 0;
    if (byte_size == 0) return std::unexpected(ApiError::upload("recording is empty"));
    if (byte_size > kMaxRecordingBytes)
        return std::unexpected(ApiError::payload_too_large(byte_size, kMaxRecordingBytes));
    const AudioSource& audio = *upload.audio;

    // A completion an earlier try sent, for this very audio: its recording is completed and
    // processed, never created and uploaded again.
    if (upload.clientRecordingId) {
        if (auto sent = resume_point_for_client_id(*upload.clientRecordingId); sent && sent->completionSent) {
            if (sent->byteSize == byte_size) {
                auto digest = audio.sha256_hex();
                if (!digest) return std::unexpected(ApiError::upload(digest.error()));
                if (*digest == sent->checksum) return complete_and_process(token, *sent, upload);
            }
            forget_recording_resume_point(sent->recordingId);
        }
    }

    // The recording record first; one the service already imported ends the upload here.
    const auto created = VELTO_TRY(create_recording(token, upload));
    const std::string recording_id = created.id;
    if (created.alreadyImported) return UploadedRecording{recording_id, true};

    // Resume points of earlier recordings with the same client id are stale.
    if (upload.clientRecordingId) {
        auto table = lock_resume_points();
        std::erase_if(*table, [&](const auto& kv) {
            return kv.second.clientRecordingId == upload.clientRecordingId && kv.second.recordingId != recording_id;
        });
    }

    // The recording consent, when the person gave one.
    if (upload.consent) VELTO_TRY(confirm_recording_consent(token, recording_id, *upload.consent));

    // The transcript language: a failure is only noted; the service detects the language itself.
    const auto language = trimmed_text(upload.language);
    if (language) {
        if (auto r = set_transcript_language(token, recording_id, *language); !r)
            core::base::log_warn(kTarget, "recording {}: its language could not be set ({}); the server detects it",
                                 recording_id, r.error().display());
    }

    auto already_uploaded = [&](const ApiError& e) -> std::expected<UploadedRecording, ApiError> {
        if (!e.status_word || *e.status_word == "uploaded") {
            auto r = start_processing(token, recording_id, upload.language, upload.summaryLanguage);
            if (!r) return std::unexpected(std::move(r.error()));
        }
        return UploadedRecording{recording_id, false};
    };

    // The checksum, computed once for every session and completion below.
    auto digest = audio.sha256_hex();
    if (!digest) return std::unexpected(ApiError::upload(digest.error()));
    const std::string checksum = *digest;

    std::optional<std::string> session_id;
    std::optional<std::vector<CompletedPart>> completed_parts;

    // A session kept by an earlier, cut-off run goes on where it stopped.
    if (const auto kept = resumable_session(recording_id, byte_size, checksum)) {
        auto plan = resume_parts_plan(token, recording_id, *kept, byte_size);
        if (!plan) return std::unexpected(std::move(plan.error()));
        if (*plan) {
            observer.notify();
            auto parts = upload_parts(token, recording_id, *kept, audio, std::move(**plan), observer);
            if (!parts) return std::unexpected(std::move(parts.error()));
            session_id = *kept;
            completed_parts = std::move(*parts);
        }
    }

    // Otherwise a new session, uploaded in parts (with a resume point) or in one piece.
    if (!session_id) {
        const std::optional<std::uint64_t> part_size =
            byte_size > multipart_threshold() ? std::optional(part_size_) : std::nullopt;
        auto session = create_upload_session(token, recording_id, upload.contentType, byte_size, checksum, part_size,
                                             upload.language, upload.summaryLanguage);
        if (!session) {
            if (session.error().kind == ApiError::Kind::AlreadyUploaded) return already_uploaded(session.error());
            return std::unexpected(std::move(session.error()));
        }
        session_id = session->sessionId;
        if (session->parts && plan_fits(*session->parts, byte_size)) {
            {
                auto table = lock_resume_points();
                (*table)[recording_id] =
                    ResumePoint{recording_id, upload.clientRecordingId, *session_id, byte_size, checksum};
            }
            observer.notify();
            auto parts = upload_parts(token, recording_id, *session_id, audio, std::move(*session->parts), observer);
            if (!parts) return std::unexpected(std::move(parts.error()));
            completed_parts = std::move(*parts);
        } else {
            observer.notify();
            VELTO_TRY(upload_single(audio, session->upload));
            observer.notify();
        }
    }

    // The completion is noted as sent before it goes (the observer keeps it on disk): its answer
    // may be lost after the service acted on it.
    ResumePoint sent{recording_id, upload.clientRecordingId, *session_id, byte_size, checksum, true, completed_parts};
    {
        auto table = lock_resume_points();
        (*table)[recording_id] = sent;
    }
    observer.notify();
    return complete_and_process(token, sent, upload);
}

std::expected<UploadedRecording, ApiError> ApiClient::complete_and_process(std::string_view token,
                                                                           const ResumePoint& point,
                                                                           const RecordingUpload& upload) const {
    const std::string& recording_id = point.recordingId;
    auto completion = complete_upload_session(token, recording_id, point.sessionId, point.byteSize, point.checksum,
                                              point.completedParts);
    bool process = true;
    if (!completion) {
        const ApiError& e = completion.error();
        if (e.kind == ApiError::Kind::AlreadyUploaded) {
            // Completed before; past "uploaded" the service processes it already.
            process = !e.status_word || *e.status_word == "uploaded";
        } else {
            if (e.kind == ApiError::Kind::Http && e.status >= 400 && e.status <= 499)
                forget_recording_resume_point(recording_id);
            return std::unexpected(std::move(completion.error()));
        }
    }
    // The service starts transcribing; the point stays until it has said so, as the processing
    // request's answer may be lost too.
    if (process) {
        auto r = start_processing(token, recording_id, upload.language, upload.summaryLanguage);
        if (!r) return std::unexpected(std::move(r.error()));
    }
    forget_recording_resume_point(recording_id);
    return UploadedRecording{recording_id, false};
}

std::expected<UploadedRecording, ApiError> ApiClient::upload_recording_for_workspace(
    std::string_view token, const RecordingUpload& upload) const {
    NoopObserver observer;
    if (upload.workspaceId) return with_workspace(*upload.workspaceId).upload_recording(token, upload, observer);
    return upload_recording(token, upload, observer);
}

}  // namespace velto::core::service
