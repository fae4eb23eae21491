/*
 * Tests how a recorder key is confirmed with the server, in particular after an erase whose
 * confirm was lost. A stub of the service reports a key mismatch, which makes confirm_with_server
 * ask the erase question and decide whether this PC's key is the newer one. The clock is moved by
 * hand, so the ages compared are exact. A full erase-and-use-here run on the rig closes the file,
 * from preparing to the registered fingerprint.
 */
#include "core/recorder_setup/confirm.h"

#include <gtest/gtest.h>

#include "tests/core/recorder_setup/setup_rig.h"

namespace velto::test::setup_rig {
namespace confirm_test {

using namespace std::chrono_literals;
using Kind = rs::SetupOutcome::Kind;
using CK = rs::ConfirmOutcome::Kind;
namespace item_name = rk::item_name;
using Rig = BasicSetupRig<base::ManualClock>;

// The service as the erase question meets it: the confirm answers with a different key.
class EraseQuestionCalls final : public rs::SetupCalls {
public:
    // Each test fills in the answer to the erase question. The calls outside this path return
    // default outcomes, and erased_calls shows whether the erase confirm was really sent.
    rs::ClaimAnswer erase_answer;
    rs::ConfirmOutcome erased{CK::Confirmed, {}, 0};
    int erased_calls = 0;
    rs::ReservationOutcome reserve(std::string_view, std::string_view) override { return {}; }
    rs::ClaimAnswer claim_check(std::string_view, std::string_view) override { return {}; }
    rs::ConfirmOutcome confirm_reserved(std::string_view, std::string_view, std::string_view,
                                        std::string_view) override {
        return {};
    }
    rs::ConfirmOutcome confirm(std::string_view, std::string_view) override { return {CK::KeyMismatch, {}, 0}; }
    bool give_back(std::string_view, std::string_view) override { return false; }
    rs::ConfirmOutcome confirm_takeover(std::string_view, std::string_view) override { return {}; }
    rs::ClaimAnswer claim_check_for_erase(std::string_view, std::string_view) override { return erase_answer; }
    rs::ConfirmOutcome confirm_erased(std::string_view, std::string_view) override {
        ++erased_calls;
        return erased;
    }
};

// A confirm again of the rig's accepted key for kPerson and kId over `calls`.
rs::ConfirmRequest reconfirm_request(Rig& rig, std::shared_ptr<rs::SetupCalls> calls) {
    rs::ConfirmRequest request;
    request.mode = rs::ConfirmMode::ReconfirmAccepted;
    // The request keeps a pointer into the rig, so the rig must outlive it.
    request.context = &rig.ctx;
    request.person = kPerson;
    request.calls = std::move(calls);
    request.recorder_id = kId;
    request.mark = rig.key_mark();
    request.fingerprint = rig.fingerprint();
    return request;
}

struct EraseCase {
    const char* what;
    // How long ago the server says its key changed, which can also be absent or unreadable.
    rs::KeyReplacedAge age;
    bool confirmed_again;
};

TEST(SetupConfirmTest, ALostConfirmThatMeetsAnotherKeyAsksWhetherThisPcsKeyIsTheNewerOne) {
    using Age = rs::KeyReplacedAge::Kind;
    // The erase is noted 10 s before the question. A key change 131 s ago is 121 s older than the
    // note, so this PC's key counts as newer; 130 s leaves 120 s, which is not enough. No recorded
    // change also favours this PC, while an unreadable age does not.
    const std::vector<EraseCase> cases{
        {"changed 131 s ago, the key went out 10 s ago", {Age::Seconds, 131}, true},
        {"no key change recorded", {Age::None, 0}, true},
        {"changed 130 s ago", {Age::Seconds, 130}, false},
        {"an unreadable age", {Age::Unreadable, 0}, false},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.store->set(*item_name::pending(kPerson, kId), kKey);
        // The note must be taken before the clock advances, since the 10 s between them is what
        // the cases count on.
        ASSERT_TRUE(rig.notes->note_erase(kPerson, kId, rig.key_mark()));
        rig.clock.advance(10s);
        auto calls = std::make_shared<EraseQuestionCalls>();
        calls->erase_answer.serial = kId;
        calls->erase_answer.state = rs::ClaimState::Mine;
        calls->erase_answer.erase_offered = true;
        calls->erase_answer.key_replaced_age = c.age;
        auto request = reconfirm_request(rig, calls);
        request.reservation_or_install = "velto-win-install-0000";
        const auto out = rs::confirm_with_server(request);
        if (c.confirmed_again) {
            EXPECT_EQ(out.kind, Kind::Done) << c.what << ": " << out.text;
            EXPECT_EQ(calls->erased_calls, 1) << c.what;
            // Success moves on from the pending key to a confirmed item holding the same key.
            EXPECT_EQ(rig.store->value(*item_name::confirmed(kPerson, kId)), kKey) << c.what;
        } else {
            EXPECT_EQ(rs::setup_refusal_reason(out), rs::LinkOutcome::KeyReplaced) << c.what << ": " << out.text;
            EXPECT_EQ(calls->erased_calls, 0) << c.what;
            // The refusal leaves a note that a newer key exists and no conflict mark, unlike the
            // case without an erase offer below.
            EXPECT_TRUE(rig.notes->has_newer_note(kPerson, kId, rig.fingerprint())) << c.what;
            EXPECT_FALSE(rig.has_item(item_name::conflict(kPerson, kId))) << c.what;
        }
    }

    // Without the erase offer it is a conflict.
    Rig rig;
    rig.store->set(*item_name::pending(kPerson, kId), kKey);
    auto calls = std::make_shared<EraseQuestionCalls>();
    calls->erase_answer.serial = kId;
    // erase_offered is left at its default. The recorder is still "mine", but without the offer
    // the mismatch ends in NeedsHelp and a stored conflict mark.
    calls->erase_answer.state = rs::ClaimState::Mine;
    auto request = reconfirm_request(rig, calls);
    EXPECT_EQ(rs::setup_refusal_reason(rs::confirm_with_server(request)), rs::LinkOutcome::NeedsHelp);
    EXPECT_TRUE(rig.has_item(item_name::conflict(kPerson, kId)));
}

TEST(SetupConfirmTest, TheWaitsBetweenTries) {
    EXPECT_EQ(rs::confirm_backoff(1), 5s);
    EXPECT_EQ(rs::confirm_backoff(2), 10s);
    EXPECT_EQ(rs::confirm_backoff(3), 20s);
    // The wait doubles from 5 s to 20 s and then stops: no value means no further wait is given.
    EXPECT_FALSE(rs::confirm_backoff(4));
    base::ManualClock before_1970(base::Clock::system_time(std::chrono::seconds(-5)));
    // A clock set five seconds before 1970 gives no time at all instead of a negative number.
    EXPECT_FALSE(rs::unix_now_secs(before_1970));
    EXPECT_EQ(rs::unix_now_secs(base::ManualClock()), 1'700'000'000);
}

TEST(SetupConfirmTest, AnEraseAndUseHereRunErasesTheAccountsOwnRecorderAndConfirmsTheNewKey) {
    Rig rig;
    // The account already owns this recorder under a different fingerprint, which the run has to
    // replace with that of the new key.
    rig.register_recorder({{"account", "ann"}, {"fingerprint", "0123456789abcdef"}});
    rig.script = [](test::ScriptedRecorderPort& p, std::size_t) {
        // The recorder answers WAIT before OK, so the run must not take the first answer as the
        // final one.
        p.answers[kKeyCommand] = {"MCU&SK&WAIT", "MCU&SK&OK"};
    };
    auto prepared = rig.prepare(true);
    ASSERT_TRUE(prepared.has_value());
    EXPECT_TRUE(prepared->erase);
    // An erase needs the typed text to be accepted before finish, which then takes over the
    // prepared setup by move.
    ASSERT_TRUE(rs::accept_typed(*prepared, "B2C3D4E5F6"));
    const auto result = rs::finish(rig.ctx, rig.picked, std::move(*prepared));
    EXPECT_EQ(result.outcome.kind, Kind::Done) << result.outcome.text;
    EXPECT_EQ(rig.registered_fingerprint(), rig.fingerprint());
    // The note's time is what a later confirm compares with the server's key change if this one is
    // lost.
    EXPECT_TRUE(rig.notes->erase_note_time(kPerson, kId, rig.key_mark()).has_value());
    EXPECT_FALSE(rig.logged("   reservation extended"));  // an erase holds no reservation
    EXPECT_TRUE(rig.service.requests_to("POST", std::string(rs::kReservationsPath)).empty());
    rig.expect_no_hex_runs();
}

}  // namespace confirm_test
}  // namespace velto::test::setup_rig
