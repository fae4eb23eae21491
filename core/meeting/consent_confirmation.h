#pragma once
// Whether the owner's processing consent covers a recording, and what its upload tells the service
// about that consent. The person agrees when a meeting starts (the start click kept in the
// recording's record) or again when asking to retry an upload; the service's consent state and its
// clock decide the rest. Pure functions on values the caller owns, but for the retry's `used` flag,
// which is swapped atomically.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "core/meeting/pending_meeting.h"
#include "core/service/records.h"
#include "core/service/upload.h"

namespace velto::core::meeting {

// The person's agreement at the meeting's start: only when the record has a start-click language.
struct StartClick {
    std::optional<std::uint64_t> at_ms;          // this PC's clock, ms since 1970
    std::optional<std::int64_t> clock_ahead_ms;  // how far this PC's clock ran ahead of the service's
    std::string language;
    bool operator==(const StartClick&) const = default;
};
std::optional<StartClick> start_click(const PendingMeeting& record);

// The service's consent state with the Date of its answer (ms since 1970) when it had one.
struct ConsentReply {
    service::ConsentState state;
    std::optional<std::uint64_t> service_ms;
};

// The start click's time on the service's clock: moved back by the larger of the lead kept at the
// click and the lead the reply shows now (saturating, never below 0).
StartClick adjust_start_click(StartClick click, const std::optional<ConsentReply>& reply, std::uint64_t now_ms);

// The agreement a person gave by asking to retry the uploads, shared by the recordings of one pass.
struct RetryConfirmation {
    std::string owner_id;
    std::string language_code;
    std::atomic<std::uint8_t> used{0};
};
struct RetryResult {
    bool used_before = false;
    std::string language_code;
};

// Only a retry pass's own retry counts, and only for a recording of the person who asked: takes
// the retry (the first taker finds it fresh).
enum class ConfirmOrigin : std::uint8_t { Other, Retry };
std::optional<RetryResult> retry_confirmation(ConfirmOrigin origin, RetryConfirmation* retry,
                                              const std::optional<std::string>& owner_sub);

struct ConsentConfirmation {
    enum class Kind : std::uint8_t { Confirm, ConfirmAt, NotNeeded, Refused, Ended };
    Kind kind = Kind::Refused;
    // For Confirm and ConfirmAt (with its time): what the upload sends.
    std::optional<service::ConsentConfirmation> confirm;
};

// The decision for one try; the start click already adjusted.
ConsentConfirmation consent_confirmation(const std::optional<RetryResult>& retry,
                                         const std::optional<StartClick>& click,
                                         const std::optional<ConsentReply>& reply);
// Whether the service must be asked for its consent state before deciding.
bool consent_state_needed(const std::optional<RetryResult>& retry, const std::optional<StartClick>& click);

// Without a retry: whether the consent refuses the recording, and whether it lets it go up with a
// confirmation.
bool consent_blocks(const std::optional<StartClick>& click, const std::optional<ConsentReply>& reply,
                    std::uint64_t now_ms);
bool consent_allows(const std::optional<StartClick>& click, const std::optional<ConsentReply>& reply,
                    std::uint64_t now_ms);

}  // namespace velto::core::meeting
