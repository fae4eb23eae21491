/*
 * Checks the rules that decide whether a set-up may go on, without a link or a server: facts go in
 * as plain structs and a verdict pair comes out. Most table cases start from input that passes and
 * change one fact, so the expected pair shows which rule fired; cases that change two facts pin
 * the order of the rules. Time is passed in as values, which lets the limits be tested to the
 * nanosecond. The last tests cover the typed confirm, the stored install ID and the log lines,
 * using a key store in memory.
 */
#include <gtest/gtest.h>

#include "core/recorder_setup/context.h"
#include "core/recorder_setup/finish.h"
#include "core/recorder_setup/prepare.h"
#include "tests/support/memory_key_store.h"

namespace velto::core::recorder_setup {
namespace decisions_test {

using namespace std::chrono_literals;
using SK = recorder_keys::KeySituation::Kind;

// Builds a granted reservation whose age is counted from `at`, the time of the first try; ttl is
// in seconds.
ReservationOutcome reserved(std::uint32_t ttl, base::Clock::steady_time at) {
    ReservationOutcome r;
    r.kind = ReservationOutcome::Kind::Reserved;
    r.reservation = {"123e4567-e89b-12d3-a456-426614174000", ttl, false};
    r.first_try = at;
    return r;
}

TEST(SetupDecisionsTest, AReservationIsHeldOnlyWith180SecondsLeft) {
    const base::Clock::steady_time t0{std::chrono::hours(5)};
    // 900 s granted less 720 s gone leaves exactly 180 s, which still counts as held; at 721 s
    // only 179 s are left.
    EXPECT_EQ(reservation_state(reserved(900, t0), t0 + 720s), ReservationState::Held);
    EXPECT_EQ(reservation_state(reserved(900, t0), t0 + 721s), ReservationState::Expired);
    // One nanosecond past 720 s is already too late, so the elapsed time must not be rounded down
    // to whole seconds before it is compared.
    EXPECT_EQ(reservation_state(reserved(900, t0), t0 + 720s + 1ns), ReservationState::Expired);
    // A reservation can be too short from the start: 179 s at age zero is Expired, although no
    // time has passed.
    EXPECT_EQ(reservation_state(reserved(179, t0), t0), ReservationState::Expired);
    EXPECT_EQ(reservation_state(reserved(180, t0), t0), ReservationState::Held);
    // For Refused and NoUsableAnswer the kind alone decides, so the reservation and its time stay
    // unset.
    ReservationOutcome refused;
    refused.kind = ReservationOutcome::Kind::Refused;
    EXPECT_EQ(reservation_state(refused, t0), ReservationState::Refused);
    ReservationOutcome none;
    none.kind = ReservationOutcome::Kind::NoUsableAnswer;
    EXPECT_EQ(reservation_state(none, t0), ReservationState::Error);
    EXPECT_EQ(reservation_state_name(ReservationState::Expired), "Expired");
}

// A plain set-up's check that passes every rule.
SendCheck plain_check() {
    // The fields not set here (key situation, paired, payload size, time the link has been up)
    // keep their defaults, and those must pass as well: the "all well" case relies on it.
    SendCheck c;
    c.name_matches = true;
    c.answer_for_this_id = true;
    c.reservation = ReservationState::Held;
    c.claim_state = ClaimState::New;
    return c;
}

// The rules run in a fixed order and the first that applies gives the verdict. "A key went out"
// also sets refused_before, which alone would give {1, 0}, and still expects {0, 0};
// refused_before together with in_conflict gives {1, 0} and not {2, 1}.
TEST(SetupDecisionsTest, ThePlainSendVerdictTakesTheFirstRuleThatApplies) {
    struct Case {
        const char* what;
        std::function<void(SendCheck&)> change;
        Verdict verdict;
    };
    // {22, 0} lets a new key go and {21, 0} lets the person's pending key go; the other pairs stop
    // the send. The link limit is inclusive: 15 s passes, one microsecond more gives {16, 0}.
    const std::vector<Case> cases{
        {"all well, no key yet", [](SendCheck&) {}, {22, 0}},
        {"this person's pending key", [](SendCheck& c) { c.situation = SK::Pending; }, {21, 0}},
        {"another's unconfirmed key", [](SendCheck& c) { c.situation = SK::UnconfirmedOfAnother; }, {22, 0}},
        {"a key went out", [](SendCheck& c) { c.key_sent_on_link = c.refused_before = true; }, {0, 0}},
        {"refused before beats conflict", [](SendCheck& c) { c.refused_before = c.in_conflict = true; }, {1, 0}},
        {"conflict", [](SendCheck& c) { c.in_conflict = true; }, {2, 1}},
        {"name", [](SendCheck& c) { c.name_matches = false; }, {3, 0}},
        {"confirmed", [](SendCheck& c) { c.situation = SK::Confirmed; }, {6, 0}},
        {"other key", [](SendCheck& c) { c.situation = SK::OtherKey; }, {7, 0}},
        {"unreadable", [](SendCheck& c) { c.situation = SK::Unreadable; }, {4, 0}},
        {"orphan", [](SendCheck& c) { c.situation = SK::Orphan; }, {5, 0}},
        {"another's pending", [](SendCheck& c) { c.situation = SK::PendingOfAnother; }, {11, 0}},
        {"another's confirmed", [](SendCheck& c) { c.situation = SK::ConfirmedOfAnother; }, {11, 0}},
        {"answer for another ID", [](SendCheck& c) { c.answer_for_this_id = false; }, {8, 0}},
        {"taken", [](SendCheck& c) { c.claim_state = ClaimState::Taken; }, {11, 0}},
        {"mine", [](SendCheck& c) { c.claim_state = ClaimState::Mine; }, {9, 0}},
        {"offline", [](SendCheck& c) { c.claim_state = ClaimState::Offline; }, {12, 5}},
        {"expired", [](SendCheck& c) { c.reservation = ReservationState::Expired; }, {13, 2}},
        {"refused reservation", [](SendCheck& c) { c.reservation = ReservationState::Refused; }, {13, 1}},
        {"not paired", [](SendCheck& c) { c.paired = false; }, {14, 0}},
        {"payload 38", [](SendCheck& c) { c.payload_size = 38; }, {15, 0}},
        {"link up 15 s exactly", [](SendCheck& c) { c.link_up_for = 15s; }, {22, 0}},
        {"link up 15.000001 s", [](SendCheck& c) { c.link_up_for = 15s + 1us; }, {16, 0}},
    };
    for (const auto& c : cases) {
        // A fresh check for each case keeps one case's change out of the next.
        auto check = plain_check();
        c.change(check);
        // Passing no facts selects the rules of a plain set-up; the take-over and erase cases
        // further down pass them.
        EXPECT_EQ(send_verdict(check, std::nullopt), c.verdict) << c.what;
    }
}

// Input for a signed-in person and a readable ending. As the table below uses them, claim group 0
// is new, 1 mine, 2 taken and 3 no usable answer; key class 0 is no key, 1 pending, 2 confirmed, 3
// an unreadable store and 5 another person's pending key.
DecisionInput input(int group, int key_class) {
    DecisionInput in;
    in.signed_in = in.same_person = true;
    in.ending = "B2C3D4E5F6";
    in.claim_group = group;
    in.key_class = key_class;
    return in;
}

// Here a conflict comes before a refusal: both together give {0, 5}, a refusal alone {0, 6}. That
// is the reverse of the plain send verdict, so the two orders must not be merged.
TEST(SetupDecisionsTest, TheSetUpDecisionTable) {
    // Typed in lower case on purpose: a yes matches the ending whatever its case, so "mine, no
    // key, erase yes" still reaches {7, 0}. The ending taken from the name gets no such freedom;
    // in lower case it gives {0, 3}.
    const TypedYes erase{"b2c3d4e5f6", TypedYes::Kind::Erase};
    const TypedYes takeover{"B2C3D4E5F6", TypedYes::Kind::Takeover};
    const TypedYes setup{"B2C3D4E5F6", TypedYes::Kind::SetUp};
    struct Case {
        const char* what;
        DecisionInput in;
        Verdict verdict;
    };
    // Takes the input by value and returns the changed copy, so each row can be written as one
    // expression.
    auto with = [](DecisionInput in, auto change) {
        change(in);
        return in;
    };
    const std::vector<Case> cases{
        {"nobody", with(input(0, 0), [](auto& i) { i.signed_in = false; }), {0, 1}},
        {"other person", with(input(0, 0), [](auto& i) { i.same_person = false; }), {0, 2}},
        {"no ending", with(input(0, 0), [](auto& i) { i.ending.reset(); }), {0, 3}},
        {"lower-case ending", with(input(0, 0), [](auto& i) { i.ending = "b2c3d4e5f6"; }), {0, 3}},
        {"ambiguous", with(input(0, 0), [](auto& i) { i.ambiguous = true; }), {0, 4}},
        {"conflict before refusal", with(input(0, 0), [](auto& i) { i.in_conflict = i.refused = true; }), {0, 5}},
        {"unreadable store", input(0, 3), {0, 7}},
        {"another's pending key", input(0, 5), {0, 9}},
        {"refused", with(input(0, 0), [](auto& i) { i.refused = true; }), {0, 6}},
        {"mine, no key", input(1, 0), {2, 0}},
        {"mine, no key, erase yes", with(input(1, 0), [&](auto& i) { i.typed_yes = erase; }), {7, 0}},
        {"mine, pending", input(1, 1), {3, 1}},
        {"mine, pending, erase yes", with(input(1, 1), [&](auto& i) { i.typed_yes = erase; }), {7, 1}},
        {"mine, take-over yes is no erase yes", with(input(1, 1), [&](auto& i) { i.typed_yes = takeover; }), {3, 1}},
        {"mine, confirmed", input(1, 2), {1, 2}},
        {"taken, not offered", input(2, 0), {0, 11}},
        {"taken, offered", with(input(2, 1), [](auto& i) { i.takeover_offered = true; }), {4, 1}},
        {"taken, offered, yes",
         with(input(2, 1),
              [&](auto& i) {
                  // The offer and a matching yes are both needed for {6, 1}; the same input with
                  // the offer alone stays at {4, 1}.
                  i.takeover_offered = true;
                  i.typed_yes = takeover;
              }),
         {6, 1}},
        {"taken, yes for another ending",
         with(input(2, 0),
              [&](auto& i) {
                  i.takeover_offered = true;
                  // A yes typed for another recorder's ending counts as no yes, so the verdict is
                  // {4, 1} and the take-over does not go ahead.
                  i.typed_yes = TypedYes{"0000000000", TypedYes::Kind::Takeover};
              }),
         {4, 1}},
        {"no usable answer", input(3, 0), {0, 10}},
        {"new", input(0, 0), {4, 0}},
        {"new, yes", with(input(0, 0), [&](auto& i) { i.typed_yes = setup; }), {5, 0}},
        {"new, pending", input(0, 1), {3, 1}},
        {"new, confirmed", input(0, 2), {0, 12}},
    };
    for (const auto& c : cases) EXPECT_EQ(setup_decision(c.in), c.verdict) << c.what;
}

// A take-over's check and facts that pass every rule.
std::pair<SendCheck, SetupFacts> takeover_case() {
    // Reservation is Refused and the claim is Taken, either of which would stop a plain set-up; a
    // take-over has to pass with both.
    SendCheck c;
    c.name_matches = c.answer_for_this_id = true;
    c.claim_state = ClaimState::Taken;
    c.reservation = ReservationState::Refused;
    c.situation = SK::None;
    SetupFacts f;
    f.typed_yes = TypedYes{"B2C3D4E5F6", TypedYes::Kind::Takeover};
    f.name_ending = "B2C3D4E5F6";
    f.signed_in = f.same_person = f.takeover_offered = true;
    return {c, f};
}

// Where a stop of the set-up table is met again at sending, the pair is 17 with the table's second
// number: a changed person is {0, 2} there and {17, 2} here, a conflict {0, 5} and {17, 5}. The
// age limit of the answer is inclusive: 60 s passes, one nanosecond more gives {19, 0}.
TEST(SetupDecisionsTest, TheSendDecisionOfATakeOverAndAnErase) {
    struct Case {
        const char* what;
        std::function<void(SendCheck&, SetupFacts&)> change;
        Verdict verdict;
    };
    // Turns the take-over case into an erase: the claim becomes the person's own and the offer
    // changes sides. It writes through typed_yes, so it needs the yes that takeover_case() has
    // set.
    auto erase = [](SendCheck& c, SetupFacts& f) {
        c.claim_state = ClaimState::Mine;
        f.typed_yes->kind = TypedYes::Kind::Erase;
        f.takeover_offered = false;
        f.erase_offered = true;
    };
    const std::vector<Case> cases{
        {"take-over, new key", [](auto&, auto&) {}, {22, 0}},
        {"take-over, pending key", [](auto& c, auto&) { c.situation = SK::Pending; }, {21, 0}},
        {"take-over beside another's confirmed key",
         [](auto& c, auto&) { c.situation = SK::ConfirmedOfAnother; },
         {22, 0}},
        {"a key went out", [](auto& c, auto&) { c.key_sent_on_link = true; }, {0, 0}},
        {"name", [](auto& c, auto&) { c.name_matches = false; }, {3, 0}},
        {"orphan", [](auto& c, auto&) { c.situation = SK::Orphan; }, {5, 0}},
        {"another ID", [](auto& c, auto&) { c.answer_for_this_id = false; }, {8, 0}},
        {"another's confirmed key, no offer",
         [](auto& c, auto& f) {
             // With the offer, another person's confirmed key does not stop a take-over ({22, 0}
             // above); without it the same key does.
             c.situation = SK::ConfirmedOfAnother;
             f.takeover_offered = false;
         },
         {17, 9}},
        {"refused before", [](auto& c, auto&) { c.refused_before = true; }, {17, 6}},
        {"conflict", [](auto& c, auto&) { c.in_conflict = true; }, {17, 5}},
        {"the person changed", [](auto&, auto& f) { f.same_person = false; }, {17, 2}},
        {"no typed yes", [](auto&, auto& f) { f.typed_yes.reset(); }, {18, 0}},
        {"answer 60 s old", [](auto&, auto& f) { f.answer_age = 60s; }, {22, 0}},
        {"answer older than 60 s", [](auto&, auto& f) { f.answer_age = 60s + 1ns; }, {19, 0}},
        {"not paired", [](auto& c, auto&) { c.paired = false; }, {14, 0}},
        {"payload 38", [](auto& c, auto&) { c.payload_size = 38; }, {15, 0}},
        {"link 15.000001 s", [](auto& c, auto&) { c.link_up_for = 15s + 1us; }, {16, 0}},
        {"the reservation does not stop it",
         [](auto& c, auto&) { c.reservation = ReservationState::Expired; },
         {22, 0}},
        {"erase, new key", erase, {22, 0}},
        {"erase, pending key",
         [&](auto& c, auto& f) {
             erase(c, f);
             c.situation = SK::Pending;
         },
         {21, 0}},
        {"erase not offered",
         [&](auto& c, auto& f) {
             // erase() sets erase_offered to true, so the offer has to be withdrawn after the call
             // and not before it.
             erase(c, f);
             f.erase_offered = false;
         },
         {20, 0}},
        {"erase of an unreadable store",
         [&](auto& c, auto& f) {
             erase(c, f);
             c.situation = SK::Unreadable;
         },
         {17, 7}},
    };
    for (const auto& c : cases) {
        auto [check, facts] = takeover_case();
        c.change(check, facts);
        // Both entry points must agree: once facts are given, send_verdict has to answer just as
        // send_decision does.
        EXPECT_EQ(send_decision(check, facts), c.verdict) << c.what;
        EXPECT_EQ(send_verdict(check, facts), c.verdict) << c.what;
    }
}

TEST(SetupDecisionsTest, TheTypedEndingAndTheTypedYes) {
    PreparedSetup p;
    p.ending = "B2C3D4E5F6";
    // Blanks around the typed text are dropped and case is ignored, but a blank inside it, a
    // missing digit or an empty entry is no match.
    EXPECT_TRUE(typed_id_matches(p, "  b2c3d4e5f6 \t"));
    EXPECT_TRUE(typed_id_matches(p, "B2C3d4E5F6"));
    EXPECT_FALSE(typed_id_matches(p, "   "));
    EXPECT_FALSE(typed_id_matches(p, "B2C3D4E5F"));
    EXPECT_FALSE(typed_id_matches(p, "B2C3 D4E5F6"));
    EXPECT_TRUE(accept_typed(p, "b2c3d4e5f6"));
    EXPECT_FALSE(p.typed_yes);  // a plain set-up carries no yes
    p.takeover = true;
    // A wrong entry returns false and leaves typed_yes empty, so a failed try cannot count later
    // as a yes.
    EXPECT_FALSE(accept_typed(p, "nope"));
    EXPECT_FALSE(p.typed_yes);
    // ASSERT, because the next two lines read through typed_yes.
    ASSERT_TRUE(accept_typed(p, " b2c3d4e5f6"));
    EXPECT_EQ(p.typed_yes->kind, TypedYes::Kind::Takeover);
    // The yes keeps the prepared ending in upper case, not the text as typed with its blank and
    // lower case.
    EXPECT_EQ(p.typed_yes->ending, "B2C3D4E5F6");
}

TEST(SetupDecisionsTest, TheInstallIdIsMadeOnceAndAnItemOfAnotherFormIsNeverReplaced) {
    auto store = std::make_shared<test::MemoryKeyStore>();
    recorder_keys::KeyStoreHandle handle(store);
    // Counts the maker's calls: the second install_id() must read the stored item back, so the
    // count stays at 1.
    int made = 0;
    auto maker = [&]() -> std::optional<std::string> {
        ++made;
        return "velto-win-0123abcd-0000-1111-2222-333344445555";
    };
    EXPECT_EQ(install_id(handle, maker), "velto-win-0123abcd-0000-1111-2222-333344445555");
    EXPECT_EQ(install_id(handle, maker), "velto-win-0123abcd-0000-1111-2222-333344445555");
    EXPECT_EQ(made, 1);

    auto short_one = std::make_shared<test::MemoryKeyStore>();
    // An item that is there but not in the install ID's form is neither used nor written over; the
    // caller gets nothing.
    short_one->set(std::string(kInstallItem), "0123456789");
    EXPECT_FALSE(install_id(recorder_keys::KeyStoreHandle(short_one), maker));
    EXPECT_EQ(short_one->value(std::string(kInstallItem)), "0123456789");

    auto failing = std::make_shared<test::MemoryKeyStore>();
    // First the maker yields nothing, then the write fails. Either way no ID is returned, since
    // one that was not stored could not be found again at the next call.
    EXPECT_FALSE(install_id(recorder_keys::KeyStoreHandle(failing), [] { return std::optional<std::string>(); }));
    failing->fail_put = true;
    EXPECT_FALSE(install_id(recorder_keys::KeyStoreHandle(failing), maker));
    EXPECT_FALSE(failing->value(std::string(kInstallItem)));
    EXPECT_FALSE(is_install_id("velto win 0123456789"));
    // 64 characters is the longest ID accepted; 65 is refused.
    EXPECT_TRUE(is_install_id(std::string(64, 'a')));
    EXPECT_FALSE(is_install_id(std::string(65, 'a')));
}

TEST(SetupDecisionsTest, ATestFailureIsLoggedInUpperCaseAndKeptAsWritten) {
    std::vector<std::string> lines;
    SetupContext ctx{recorder_keys::KeyStoreHandle(std::make_shared<test::MemoryKeyStore>())};
    ctx.reporter = [&](std::string_view l) { lines.emplace_back(l); };
    // The log line gets the "!!! " prefix and upper case, while the outcome keeps the text as
    // passed in.
    const auto out = test_failed(ctx, "TEST FAILED: the velto says a1b2c3d4e5f6");
    EXPECT_EQ(out.kind, SetupOutcome::Kind::TestFailed);
    EXPECT_EQ(out.text, "TEST FAILED: the velto says a1b2c3d4e5f6");
    // A run of 32 hex digits is replaced by <32hex> in the log only; the returned text still holds
    // it. The 12-digit ID in the line before is not replaced.
    EXPECT_EQ(stop(ctx, "key 00112233445566778899aabbccddeeff kept").text, "key 00112233445566778899aabbccddeeff kept");
    EXPECT_EQ(lines,
              (std::vector<std::string>{"!!! TEST FAILED: THE VELTO SAYS A1B2C3D4E5F6", "STOP: key <32hex> kept"}));
}

}  // namespace decisions_test
}  // namespace velto::core::recorder_setup
