// The consent decision for a recording: retries, start clicks, withdrawals and clock leads.
#include "core/meeting/consent_confirmation.h"

#include <gtest/gtest.h>

#include "core/service/helpers.h"

namespace velto::core::meeting::consent_confirmation_tests {
namespace {

using Kind = ConsentConfirmation::Kind;
using service::ConfirmationSource;

// One minute in milliseconds.
constexpr std::uint64_t kMin = 60'000;
const std::uint64_t kClick = *service::parse_timestamp_ms("2026-03-01T10:00:00Z");

// The withdrawal time is passed as text, so that cases can also supply unreadable values. Without
// service_ms the reply says nothing about the service clock.
ConsentReply reply(std::string state, std::optional<std::string> withdrawn = std::nullopt,
                   std::optional<std::uint64_t> service_ms = std::nullopt) {
    ConsentReply r;
    r.state.state = std::move(state);
    r.state.lastWithdrawalAt = std::move(withdrawn);
    r.service_ms = service_ms;
    return r;
}

std::string at(std::uint64_t ms) { return *service::format_timestamp_ms(ms); }

TEST(ConsentConfirmation, ARetryCountsFreshOnceAndOnlyForTheOwner) {
    RetryConfirmation retry;
    retry.owner_id = "ann";
    retry.language_code = "de";
    // An ignored retry must leave the counter alone, or the owner's first real retry would already
    // count as used.
    EXPECT_EQ(retry_confirmation(ConfirmOrigin::Retry, &retry, "bob"), std::nullopt) << "another person's recording";
    EXPECT_EQ(retry_confirmation(ConfirmOrigin::Other, &retry, "ann"), std::nullopt);
    EXPECT_EQ(retry_confirmation(ConfirmOrigin::Retry, &retry, std::nullopt), std::nullopt);
    EXPECT_EQ(retry.used, 0) << "ignored retries are not taken";

    // The order of these two calls matters: the first raises the counter, and the second then sees
    // the retry as used.
    const auto first = retry_confirmation(ConfirmOrigin::Retry, &retry, "ann");
    const auto second = retry_confirmation(ConfirmOrigin::Retry, &retry, "ann");
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(first->used_before);
    EXPECT_TRUE(second->used_before);
    // A used retry needs the service's state before a decision. A fresh one does not, even when
    // there is a start click.
    EXPECT_TRUE(consent_state_needed(second, std::nullopt));
    EXPECT_FALSE(consent_state_needed(first, StartClick{}));

    // The fresh retry confirms with neither a click nor a reply. It asks for a reconfirmation and
    // carries no time of its own.
    const auto fresh = consent_confirmation(first, std::nullopt, std::nullopt);
    ASSERT_EQ(fresh.kind, Kind::Confirm);
    EXPECT_EQ(fresh.confirm->languageCode, "de");
    EXPECT_EQ(fresh.confirm->source, ConfirmationSource::ManualRetryConfirmation);
    EXPECT_TRUE(fresh.confirm->reconfirm);
    EXPECT_FALSE(fresh.confirm->confirmedAtMs);

    // A used retry confirms while the state is active, but without reconfirming.
    const auto again = consent_confirmation(second, std::nullopt, reply("active"));
    ASSERT_EQ(again.kind, Kind::Confirm);
    EXPECT_FALSE(again.confirm->reconfirm);
    EXPECT_EQ(consent_confirmation(second, std::nullopt, reply("not_granted")).kind, Kind::Ended);
    // A missing reply ends a used retry, and the start click is not taken as a substitute.
    EXPECT_EQ(consent_confirmation(second, StartClick{kClick, {}, "en"}, std::nullopt).kind, Kind::Ended);
}

TEST(ConsentConfirmation, TheStartClickAndTheServiceStateDecide) {
    const StartClick timed{kClick, std::nullopt, "fr"};
    const StartClick untimed{std::nullopt, std::nullopt, "fr"};
    struct Case {
        const char* what;
        std::optional<StartClick> click;
        std::optional<ConsentReply> reply;
        Kind kind;
    };
    // The margin after a withdrawal is 10 minutes, or 600,000 ms: exactly that much is refused,
    // and one millisecond more is accepted. The withdrawal with the "+02:00" offset is two months
    // old and would clear the margin, so its format is what refuses it. An untimed click can
    // confirm a consent that was never granted but not an active one.
    const std::vector<Case> cases = {
        {"no start click: plain upload", std::nullopt, reply("not_granted"), Kind::NotNeeded},
        {"no start click, no reply", std::nullopt, std::nullopt, Kind::NotNeeded},
        {"no reply", timed, std::nullopt, Kind::Refused},
        {"never granted, timed", timed, reply("not_granted"), Kind::ConfirmAt},
        {"never granted, untimed", untimed, reply("not_granted"), Kind::Confirm},
        {"not granted after a withdrawal", timed, reply("not_granted", at(kClick - 60 * kMin)), Kind::Refused},
        {"active", timed, reply("active"), Kind::ConfirmAt},
        {"active, untimed", untimed, reply("active"), Kind::Refused},
        {"withdrawn exactly 10 min before", timed, reply("active", at(kClick - 600'000)), Kind::Refused},
        {"withdrawn 10 min and 1 ms before", timed, reply("active", at(kClick - 600'001)), Kind::ConfirmAt},
        {"withdrawal unreadable", timed, reply("active", "yesterday"), Kind::Refused},
        {"withdrawal not in UTC", timed, reply("active", "2026-01-01T00:00:00+02:00"), Kind::Refused},
        {"another state", timed, reply("Active"), Kind::Refused},
    };
    for (const auto& c : cases) {
        const auto got = consent_confirmation(std::nullopt, c.click, c.reply);
        EXPECT_EQ(got.kind, c.kind) << c.what;
        // A confirmation is present exactly for the two confirming kinds, so callers may
        // dereference it after checking the kind.
        EXPECT_EQ(got.confirm.has_value(), c.kind == Kind::Confirm || c.kind == Kind::ConfirmAt) << c.what;
        if (got.confirm) {
            EXPECT_EQ(got.confirm->languageCode, "fr") << c.what;
            EXPECT_EQ(got.confirm->source, ConfirmationSource::RecordingPreflight) << c.what;
            EXPECT_FALSE(got.confirm->reconfirm) << c.what;
            // Neither the clicks nor the replies in the table carry a clock lead, so the time
            // passes through unchanged, and an untimed click stays without one.
            EXPECT_EQ(got.confirm->confirmedAtMs, c.click->at_ms) << c.what;
        }
        if (c.click || c.kind != Kind::NotNeeded) {
            // The two yes-or-no helpers must agree with the full decision: blocking means refused,
            // allowing means that there is a confirmation.
            EXPECT_EQ(consent_blocks(c.click, c.reply, kClick), c.kind == Kind::Refused) << c.what;
            EXPECT_EQ(consent_allows(c.click, c.reply, kClick), got.confirm.has_value()) << c.what;
        }
    }
}

TEST(ConsentConfirmation, TheClickMovesBackByTheLargerLead) {
    // The second value is how far the device clock ran ahead. The real click was earlier by that
    // much, so a lead is subtracted.
    const StartClick ahead5{kClick, 5 * kMin, "en"};
    const std::uint64_t now = kClick + 60 * kMin;
    EXPECT_EQ(adjust_start_click(ahead5, std::nullopt, now).at_ms, kClick - 5 * kMin);
    // The reply gives a second estimate: the service clock is 8 minutes behind now. The larger
    // lead wins, 8 over 5 here and 5 over 2 in the next check.
    EXPECT_EQ(adjust_start_click(ahead5, reply("active", {}, now - 8 * kMin), now).at_ms, kClick - 8 * kMin);
    EXPECT_EQ(adjust_start_click(ahead5, reply("active", {}, now - 2 * kMin), now).at_ms, kClick - 5 * kMin);
    EXPECT_EQ(adjust_start_click({kClick, std::nullopt, "en"}, reply("active", {}, now - 3 * kMin), now).at_ms,
              kClick - 3 * kMin);
    // kMin is unsigned, so -kMin wraps and turns into -60,000 when it is stored as the signed
    // lead. A negative lead moves the click forward.
    EXPECT_EQ(adjust_start_click({kClick, -kMin, "en"}, std::nullopt, now).at_ms, kClick + kMin) << "ran behind";
    EXPECT_EQ(adjust_start_click({10, 5 * kMin, "en"}, std::nullopt, now).at_ms, 0u) << "not below 0";
    // The most negative lead cannot be negated in the signed type, and the sum would pass the
    // largest time, so the result stops at that maximum.
    EXPECT_EQ(adjust_start_click({UINT64_MAX - 5, INT64_MIN, "en"}, std::nullopt, now).at_ms, UINT64_MAX);
    // The difference between the clocks exceeds the signed range and is held at its lowest value,
    // which moves the click forward by 2 to the power of 63.
    EXPECT_EQ(adjust_start_click({kClick, {}, "en"}, reply("active", {}, UINT64_MAX), 0).at_ms,
              kClick + (std::uint64_t{1} << 63))
        << "a service clock far ahead";
    EXPECT_EQ(adjust_start_click({std::nullopt, 5 * kMin, "en"}, std::nullopt, now).at_ms, std::nullopt);

    // The lead decides the confirmed time and the withdrawal margin against the adjusted click.
    const auto withdrawn = reply("active", at(kClick - 16 * kMin), now - 8 * kMin);
    EXPECT_FALSE(consent_allows(ahead5, withdrawn, now)) << "8 min back: 8 min after the withdrawal";
    EXPECT_TRUE(consent_allows(ahead5, reply("active", at(kClick - 16 * kMin)), now)) << "5 min back: 11 min after";

    PendingMeeting record;
    EXPECT_EQ(start_click(record), std::nullopt);
    record.start_click_at_ms = kClick;
    record.start_click_clock_ahead_ms = -3;
    // The language is what makes a stored click count; a time and a lead without it are ignored.
    EXPECT_EQ(start_click(record), std::nullopt) << "no language: no start click";
    record.start_click_language = "it";
    EXPECT_EQ(start_click(record), (StartClick{kClick, -3, "it"}));
}

}  // namespace
}  // namespace velto::core::meeting::consent_confirmation_tests
