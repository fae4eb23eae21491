#pragma once
// The answer records of the web service, each listing its members for the one record reader
// (core/base/record.h). Members keep the service's own names.
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/base/record.h"
#include "core/service/helpers.h"

namespace velto::core::service {

// ---- Consent and upload plans ----

struct ConsentState {
    std::optional<std::string> scope;
    std::string state;
    bool canWithdraw = false;
    std::vector<std::string> requiredScopes;
    std::optional<std::string> lastWithdrawalAt;
    static constexpr auto fields() {
        using namespace core::base;
        return std::make_tuple(optional("scope", &ConsentState::scope), with_default("state", &ConsentState::state),
                               with_default("canWithdraw", &ConsentState::canWithdraw),
                               with_default("requiredScopes", &ConsentState::requiredScopes),
                               optional("lastWithdrawalAt", &ConsentState::lastWithdrawalAt));
    }
    bool operator==(const ConsentState&) const = default;
};

// A part that the storage already holds for an upload session.
struct ReceivedPart {
    std::uint32_t partNumber = 0;
    std::uint64_t byteSize = 0;
    std::string etag;
    static constexpr auto fields() {
        using namespace core::base;
        return std::make_tuple(required("partNumber", &ReceivedPart::partNumber),
                               with_default("byteSize", &ReceivedPart::byteSize),
                               required("etag", &ReceivedPart::etag));
    }
    bool operator==(const ReceivedPart&) const = default;
};

// The address that takes a whole recording's audio in one request.
struct UploadTarget {
    std::string method;
    std::string url;
    std::map<std::string, std::string> headers;
    std::optional<std::string> expiresAt;
    static constexpr auto fields() {
        using namespace core::base;
        return std::make_tuple(required("method", &UploadTarget::method), required("url", &UploadTarget::url),
                               with_default("headers", &UploadTarget::headers),
                               optional("expiresAt", &UploadTarget::expiresAt));
    }
    bool operator==(const UploadTarget&) const = default;
};

// The address of one part of a multi-part upload.
struct UploadPartTarget {
    std::uint32_t partNumber = 0;
    std::string method;
    std::string url;
    std::map<std::string, std::string> headers;
    std::optional<std::string> expiresAt;
    static constexpr auto fields() {
        using namespace core::base;
        return std::make_tuple(required("partNumber", &UploadPartTarget::partNumber),
                               required("method", &UploadPartTarget::method), required("url", &UploadPartTarget::url),
                               with_default("headers", &UploadPartTarget::headers),
                               optional("expiresAt", &UploadPartTarget::expiresAt));
    }
    bool operator==(const UploadPartTarget&) const = default;
};

struct PartsPlan {
    std::uint64_t partSizeBytes = 0;
    std::uint32_t partCount = 0;
    std::vector<ReceivedPart> received;
    std::vector<UploadPartTarget> targets;
    static constexpr auto fields() {
        using namespace core::base;
        return std::make_tuple(
            required("partSizeBytes", &PartsPlan::partSizeBytes), required("partCount", &PartsPlan::partCount),
            with_default("received", &PartsPlan::received), with_default("targets", &PartsPlan::targets));
    }
    bool operator==(const PartsPlan&) const = default;
};

// ---- Processing jobs ----

struct JobRef {
    std::string id;
    std::string status;
    bool created = false;
    static constexpr auto fields() {
        using namespace core::base;
        return std::make_tuple(required("id", &JobRef::id), required("status", &JobRef::status),
                               with_default("created", &JobRef::created));
    }
    bool operator==(const JobRef&) const = default;
};

struct RecordingJob {
    std::string id;
    std::string type;
    std::string status;
    std::uint32_t attempts = 0;
    std::optional<std::string> startedAt;
    std::optional<std::string> finishedAt;
    std::optional<nlohmann::ordered_json> lastError;
    std::optional<std::string> createdAt;
    static constexpr auto fields() {
        using namespace core::base;
        return std::make_tuple(
            required("id", &RecordingJob::id), required("type", &RecordingJob::type),
            required("status", &RecordingJob::status), with_default("attempts", &RecordingJob::attempts),
            optional("startedAt", &RecordingJob::startedAt), optional("finishedAt", &RecordingJob::finishedAt),
            optional("lastError", &RecordingJob::lastError), optional("createdAt", &RecordingJob::createdAt));
    }
    bool operator==(const RecordingJob&) const = default;
};

// ---- Devices, workspaces and the account ----

struct ListedWorkspace {
    std::optional<std::string> id;
    std::optional<bool> personal;
    static constexpr auto fields() {
        using namespace core::base;
        return std::make_tuple(optional("id", &ListedWorkspace::id), optional("personal", &ListedWorkspace::personal));
    }
    bool operator==(const ListedWorkspace&) const = default;
};

struct ListedDevice {
    std::optional<std::string> serial;
    std::optional<std::string> id;
    std::optional<std::string> destinationWorkspaceId;
    std::optional<ListedWorkspace> workspace;
    std::optional<bool> usableNow;
    std::optional<std::string> adminState;
    static constexpr auto fields() {
        using namespace core::base;
        return std::make_tuple(optional("serial", &ListedDevice::serial), optional("id", &ListedDevice::id),
                               optional("destinationWorkspaceId", &ListedDevice::destinationWorkspaceId),
                               optional("workspace", &ListedDevice::workspace),
                               optional("usableNow", &ListedDevice::usableNow),
                               optional("adminState", &ListedDevice::adminState));
    }
    bool operator==(const ListedDevice&) const = default;
};

// GET /v1/me/devices?across=1: `across` is false when the answer does not carry it.
struct DeviceList {
    std::vector<ListedDevice> devices;
    bool across = false;
    static constexpr auto fields() {
        using namespace core::base;
        return std::make_tuple(required("devices", &DeviceList::devices), with_default("across", &DeviceList::across));
    }
    bool operator==(const DeviceList&) const = default;
};

struct PendingUpload {
    std::string fileId;
    static constexpr auto fields() {
        return std::make_tuple(core::base::with_default("fileId", &PendingUpload::fileId));
    }
    bool operator==(const PendingUpload&) const = default;
};

struct MeWorkspace {
    std::optional<std::string> id;
    std::optional<std::string> name;
    static constexpr auto fields() {
        using namespace core::base;
        return std::make_tuple(optional("id", &MeWorkspace::id), optional("name", &MeWorkspace::name));
    }
    bool operator==(const MeWorkspace&) const = default;
};

struct MeOrganization {
    std::optional<std::string> id;
    std::optional<std::string> name;
    static constexpr auto fields() {
        using namespace core::base;
        return std::make_tuple(optional("id", &MeOrganization::id), optional("name", &MeOrganization::name));
    }
    bool operator==(const MeOrganization&) const = default;
};

struct OwnDeletionRequest {
    std::string id;
    static constexpr auto fields() { return std::make_tuple(core::base::with_default("id", &OwnDeletionRequest::id)); }
    bool operator==(const OwnDeletionRequest&) const = default;
};

struct MeUser {
    std::optional<std::string> id;
    std::optional<std::string> email;
    std::optional<std::string> displayName;
    std::optional<std::string> avatarUrl;
    static constexpr auto fields() {
        using namespace core::base;
        return std::make_tuple(optional("id", &MeUser::id), optional("email", &MeUser::email),
                               optional("displayName", &MeUser::displayName),
                               optional("avatarUrl", &MeUser::avatarUrl));
    }
    bool operator==(const MeUser&) const = default;
};

struct MeTeam {
    std::optional<std::string> name;
    std::optional<std::string> workspaceId;
    static constexpr auto fields() {
        using namespace core::base;
        return std::make_tuple(optional("name", &MeTeam::name), optional("workspaceId", &MeTeam::workspaceId));
    }
    bool operator==(const MeTeam&) const = default;
};

// Who the signed-in person is and where they work (GET /v1/me).
struct Me {
    MeUser user;
    std::optional<std::string> workspaceId;
    std::optional<std::string> role;
    std::optional<MeOrganization> organization;
    std::optional<MeWorkspace> workspace;
    std::optional<std::string> tenantId;
    std::vector<MeTeam> organisations;
    std::vector<std::string> capabilities;
    static constexpr auto fields() {
        using namespace core::base;
        return std::make_tuple(with_default("user", &Me::user), optional("workspaceId", &Me::workspaceId),
                               optional("role", &Me::role), optional("organization", &Me::organization),
                               optional("workspace", &Me::workspace), optional("tenantId", &Me::tenantId),
                               with_default("organisations", &Me::organisations),
                               with_default("capabilities", &Me::capabilities));
    }
    bool operator==(const Me&) const = default;
};

// The languages of GET /v1/me/preferences.
struct Preferences {
    std::vector<std::string> transcriptionLanguages;
    static constexpr auto fields() {
        return std::make_tuple(
            core::base::with_default("transcriptionLanguages", &Preferences::transcriptionLanguages));
    }
};

// ---- Calendar, nudges, interface state, recent notes ----

struct CalendarEvent {
    std::string id;
    std::optional<std::string> title;
    std::string startsAt;
    std::optional<std::string> endsAt;
    std::optional<bool> allDay;
    std::optional<bool> declined;
    std::optional<std::int64_t> attendees;
    static constexpr auto fields() {
        using namespace core::base;
        return std::make_tuple(with_default("id", &CalendarEvent::id), optional("title", &CalendarEvent::title),
                               with_default("startsAt", &CalendarEvent::startsAt),
                               optional("endsAt", &CalendarEvent::endsAt), optional("allDay", &CalendarEvent::allDay),
                               optional("declined", &CalendarEvent::declined),
                               optional("attendees", &CalendarEvent::attendees));
    }
    bool operator==(const CalendarEvent&) const = default;
};

struct MeetingNudge {
    std::string eventId;
    std::optional<std::string> title;
    std::string startsAt;
    std::optional<std::int64_t> minutes;
    std::optional<std::int64_t> attendeeCount;
    static constexpr auto fields() {
        using namespace core::base;
        return std::make_tuple(with_default("eventId", &MeetingNudge::eventId), optional("title", &MeetingNudge::title),
                               with_default("startsAt", &MeetingNudge::startsAt),
                               optional("minutes", &MeetingNudge::minutes),
                               optional("attendeeCount", &MeetingNudge::attendeeCount));
    }
    bool operator==(const MeetingNudge&) const = default;
};

struct UiStateItem {
    std::string key;
    nlohmann::ordered_json value;  // null when absent
    static constexpr auto fields() {
        using namespace core::base;
        return std::make_tuple(with_default("key", &UiStateItem::key), nullable("value", &UiStateItem::value));
    }
    bool operator==(const UiStateItem&) const = default;
};

// GET /v1/me/calendar/events: `connected` false means no calendar is connected.
struct CalendarEvents {
    std::optional<bool> connected;
    std::vector<CalendarEvent> events;
    static constexpr auto fields() {
        using namespace core::base;
        return std::make_tuple(optional("connected", &CalendarEvents::connected),
                               with_default("events", &CalendarEvents::events));
    }
    bool operator==(const CalendarEvents&) const = default;
};

// GET /v1/me/meeting-nudges: reminders are offered only when `enabled` is true.
struct MeetingNudges {
    std::optional<bool> enabled;
    std::vector<MeetingNudge> nudges;
    static constexpr auto fields() {
        using namespace core::base;
        return std::make_tuple(optional("enabled", &MeetingNudges::enabled),
                               with_default("nudges", &MeetingNudges::nudges));
    }
    bool operator==(const MeetingNudges&) const = default;
};

// GET /v1/me/ui-state?prefix=...
struct UiState {
    std::vector<UiStateItem> items;
    static constexpr auto fields() { return std::make_tuple(core::base::with_default("items", &UiState::items)); }
    bool operator==(const UiState&) const = default;
};

struct RecentNote {
    std::string id;
    std::optional<std::string> title;
    static constexpr auto fields() {
        using namespace core::base;
        return std::make_tuple(with_default("id", &RecentNote::id), optional("title", &RecentNote::title));
    }
    bool operator==(const RecentNote&) const = default;
};

// ---- Sign-in and onboarding ----

struct EmailCodeDelivery {
    std::string destination;
    static constexpr auto fields() {
        return std::make_tuple(core::base::with_default("destination", &EmailCodeDelivery::destination));
    }
    bool operator==(const EmailCodeDelivery&) const = default;
};

struct OnboardingProfile {
    std::optional<std::string> seniority;
    std::optional<std::string> role;
    std::optional<std::string> workType;
    std::optional<std::string> industry;
    std::vector<std::string> useCases;
    static constexpr auto fields() {
        using namespace core::base;
        return std::make_tuple(
            optional("seniority", &OnboardingProfile::seniority), optional("role", &OnboardingProfile::role),
            optional("workType", &OnboardingProfile::workType), optional("industry", &OnboardingProfile::industry),
            with_default("useCases", &OnboardingProfile::useCases));
    }
    bool operator==(const OnboardingProfile&) const = default;
};

// The answer of GET /v1/me/profile.
struct ProfileAnswer {
    OnboardingProfile profile;
    static constexpr auto fields() {
        return std::make_tuple(core::base::with_default("profile", &ProfileAnswer::profile));
    }
};

// ---- Dictionary ----

struct DictionaryEntry {
    std::string id;
    std::string type;
    std::string sourcePhrase;
    std::optional<std::string> status;
    std::optional<std::string> language;
    std::optional<std::string> replacementPhrase;
    bool caseSensitive = false;
    std::vector<std::string> heardAs;
    std::optional<std::string> scope;
    std::vector<std::string> effects;
    static constexpr auto fields() {
        using namespace core::base;
        return std::make_tuple(
            required("id", &DictionaryEntry::id), required("type", &DictionaryEntry::type),
            required("sourcePhrase", &DictionaryEntry::sourcePhrase), optional("status", &DictionaryEntry::status),
            optional("language", &DictionaryEntry::language),
            optional("replacementPhrase", &DictionaryEntry::replacementPhrase),
            with_default("caseSensitive", &DictionaryEntry::caseSensitive),
            with_default("heardAs", &DictionaryEntry::heardAs), optional("scope", &DictionaryEntry::scope),
            with_default("effects", &DictionaryEntry::effects));
    }
    bool operator==(const DictionaryEntry&) const = default;
};

}  // namespace velto::core::service
