/*
 * Decides whether an upload may go ahead on the person's consent, and with which confirmation. A
 * retry, when there is one, settles the matter alone; otherwise the start click is weighed against
 * the service's consent state. The click must first be moved to the service's clock, because it is
 * compared with a withdrawal time the service reports; consent_blocks and consent_allows do that
 * themselves, while direct callers of consent_confirmation must do it beforehand. A case that no
 * rule accepts ends as Refused.
 */
#include "core/meeting/consent_confirmation.h"

#include <limits>

#include "core/service/helpers.h"

namespace velto::core::meeting {
namespace {

using Kind = ConsentConfirmation::Kind;
using service::ConfirmationSource;

constexpr std::uint64_t kWithdrawalMarginMs = 600'000;

// a - b, held within the signed 64-bit range.
std::int64_t lead_of(std::uint64_t a, std::uint64_t b) {
    // The smaller value is subtracted from the larger, so the unsigned difference cannot wrap:
    // 1,000 and 4,000 give -3,000.
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (a >= b) return a - b > kMax ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(a - b);
    return b - a > kMax ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(b - a);
}

ConsentConfirmation confirm(std::optional<std::uint64_t> at_ms, std::string language, ConfirmationSource source,
                            bool reconfirm) {
    return {at_ms ? Kind::ConfirmAt : Kind::Confirm,
            service::ConsentConfirmation{at_ms, std::move(language), reconfirm, source}};
}

ConsentConfirmation without_retry(const std::optional<StartClick>& click, const std::optional<ConsentReply>& reply,
                                  std::uint64_t now_ms) {
    std::optional<StartClick> adjusted;
    if (click) adjusted = adjust_start_click(*click, reply, now_ms);
    return consent_confirmation(std::nullopt, adjusted, reply);
}

}  // namespace

// The language alone decides whether there is a click: a record with a time but no language gives
// none, and a click may lack its time or its clock lead.
std::optional<StartClick> start_click(const PendingMeeting& record) {
    if (!record.start_click_language) return std::nullopt;
    return StartClick{record.start_click_at_ms, record.start_click_clock_ahead_ms, *record.start_click_language};
}

StartClick adjust_start_click(StartClick click, const std::optional<ConsentReply>& reply, std::uint64_t now_ms) {
    if (!click.at_ms) return click;
    std::optional<std::int64_t> lead;
    if (reply && reply->service_ms) lead = lead_of(now_ms, *reply->service_ms);
    std::optional<std::int64_t> ahead = click.clock_ahead_ms;
    // The larger lead gives the earlier click time: with 2,000 kept and 5,000 seen now, a click at
    // 100,000 becomes 95,000. Of -3,000 and -1,000 the latter wins, and the click moves forward by
    // 1,000. With neither lead known the time stays as this PC's clock had it.
    if (lead && (!ahead || *lead > *ahead)) ahead = lead;
    if (!ahead) return click;
    const std::uint64_t at = *click.at_ms;
    if (*ahead >= 0) {
        const auto back = static_cast<std::uint64_t>(*ahead);
        click.at_ms = back > at ? 0 : at - back;
    } else {
        // A clock that ran behind: forward, at most to the largest value.
        const std::uint64_t forward = 0 - static_cast<std::uint64_t>(*ahead);
        click.at_ms = forward > std::numeric_limits<std::uint64_t>::max() - at
                          ? std::numeric_limits<std::uint64_t>::max()
                          : at + forward;
    }
    return click;
}

std::optional<RetryResult> retry_confirmation(ConfirmOrigin origin, RetryConfirmation* retry,
                                              const std::optional<std::string>& owner_sub) {
    // These checks come before the swap, so a recording with another owner, or none, does not use
    // up the retry.
    if (origin != ConfirmOrigin::Retry || !retry || !owner_sub || *owner_sub != retry->owner_id) return std::nullopt;
    const bool used_before = retry->used.exchange(1, std::memory_order_acq_rel) == 1;
    return RetryResult{used_before, retry->language_code};
}

ConsentConfirmation consent_confirmation(const std::optional<RetryResult>& retry,
                                         const std::optional<StartClick>& click,
                                         const std::optional<ConsentReply>& reply) {
    if (retry) {
        // The first taker confirms whatever the reply says, even with no reply. Later takers of
        // the same retry go up only while the state is "active"; otherwise, or without a reply,
        // they get Ended.
        if (!retry->used_before)
            return confirm(std::nullopt, retry->language_code, ConfirmationSource::ManualRetryConfirmation, true);
        if (reply && reply->state.state == "active")
            return confirm(std::nullopt, retry->language_code, ConfirmationSource::ManualRetryConfirmation, false);
        return {Kind::Ended, std::nullopt};
    }
    if (!click) return {Kind::NotNeeded, std::nullopt};
    if (!reply) return {Kind::Refused, std::nullopt};
    const auto& consent = reply->state;
    if (consent.state == "not_granted" && !consent.lastWithdrawalAt)
        return confirm(click->at_ms, click->language, ConfirmationSource::RecordingPreflight, false);
    if (click->at_ms && consent.state == "active") {
        if (!consent.lastWithdrawalAt)
            return confirm(click->at_ms, click->language, ConfirmationSource::RecordingPreflight, false);
        const auto withdrawn = service::parse_timestamp_ms(*consent.lastWithdrawalAt);
        if (withdrawn) {
            // The click must be strictly later than the withdrawal plus the margin: after a
            // withdrawal at 1,000,000, a click at 1,600,000 is refused and one at 1,600,001 is
            // confirmed. The sum stops at the largest value, since a wrapped one would let an old
            // click pass. A timestamp that does not parse also ends in Refused.
            const std::uint64_t until = *withdrawn > std::numeric_limits<std::uint64_t>::max() - kWithdrawalMarginMs
                                            ? std::numeric_limits<std::uint64_t>::max()
                                            : *withdrawn + kWithdrawalMarginMs;
            if (until < *click->at_ms)
                return confirm(click->at_ms, click->language, ConfirmationSource::RecordingPreflight, false);
        }
    }
    return {Kind::Refused, std::nullopt};
}

// Must stay in step with the branches of consent_confirmation that read the reply: a retry already
// used, or a click with no retry.
bool consent_state_needed(const std::optional<RetryResult>& retry, const std::optional<StartClick>& click) {
    return retry ? retry->used_before : click.has_value();
}

bool consent_blocks(const std::optional<StartClick>& click, const std::optional<ConsentReply>& reply,
                    std::uint64_t now_ms) {
    return without_retry(click, reply, now_ms).kind == Kind::Refused;
}

// Not the opposite of consent_blocks: without a start click the kind is NotNeeded, and both return
// false.
bool consent_allows(const std::optional<StartClick>& click, const std::optional<ConsentReply>& reply,
                    std::uint64_t now_ms) {
    const auto kind = without_retry(click, reply, now_ms).kind;
    return kind == Kind::Confirm || kind == Kind::ConfirmAt;
}

}  // namespace velto::core::meeting
