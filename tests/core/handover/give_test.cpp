/*
 * Tests the giving side of a hand-over without a network or real waiting. A rig joins a scripted
 * relay, an in-memory key store and a hand-moved clock to one give state, and plays the receiver
 * by making a request and its code. Reading the code prepares a give in that state; giving then
 * sends the envelope to the relay, waits for the reveal and returns the digits. The state carries
 * what was prepared or used from one call to the next, so the order of calls within a test
 * matters.
 */
#include "core/handover/give.h"

#include <gtest/gtest.h>

#include <deque>

#include "core/base/encoding.h"
#include "core/base/stop.h"
#include "core/handover/code.h"
#include "core/handover/envelope.h"
#include "core/handover/labels.h"
#include "core/recorder_keys/item_name.h"
#include "tests/support/fixed_random.h"
#include "tests/support/memory_key_store.h"

namespace velto::core::handover {
namespace give_test {

namespace rk = recorder_keys;
using namespace std::chrono_literals;

const std::string P = "0f7cb0a6fe5494ca2edec485becd86d7";
// Differs from P in the first two characters alone, so the two stand for different persons only if
// the whole id is compared.
const std::string Q = "aa7cb0a6fe5494ca2edec485becd86d7";
const std::string R = "AABBCCDDEEFF";
const std::string R2 = "001122334455";

// The relay as the giving side sees it: scripted answers; a wait for the reveal takes 20 s of the
// test clock, as a long poll does.
class ScriptedRelay : public GiveRelay {
public:
    explicit ScriptedRelay(base::ManualClock& clock) : clock_(clock) {}
    // Answers for set, taken from the front, one a call. An empty queue means success, so two
    // queued errors play out as failure, failure, stored.
    std::deque<std::expected<Stored, RelayError>> puts;
    // Unless a test replaces this, no reveal comes and a give runs on until its time limit on the
    // test clock.
    std::function<std::expected<std::variant<std::string, NothingYet>, RelayError>()> reveal = [] {
        return std::variant<std::string, NothingYet>(NothingYet{});
    };
    std::function<void()> on_put;
    int put_calls = 0;
    std::vector<std::string> closed;
    std::string envelope;

    std::expected<Stored, RelayError> set(std::string_view, std::string_view e, core::base::StopToken) override {
        ++put_calls;
        envelope = std::string(e);
        // Runs while the call is still open and before its answer is picked, so a cancel placed
        // here is already in force when the give sees that answer.
        if (on_put) on_put();
        auto answer = puts.empty() ? std::expected<Stored, RelayError>(Stored{}) : puts.front();
        if (!puts.empty()) puts.pop_front();
        return answer;
    }
    std::expected<std::variant<std::string, NothingYet>, RelayError> wait_reveal(std::string_view, int seconds,
                                                                                 core::base::StopToken) override {
        // Time moves before the answer is given. A give that is limited by the clock therefore
        // ends after a finite number of waits.
        clock_.advance(std::chrono::seconds(seconds));
        return reveal();
    }
    void delete_link(std::string_view id) override { closed.emplace_back(id); }

private:
    base::ManualClock& clock_;
};

// A giving PC that holds a confirmed key of P for R, together with the receiver's request. The
// clock is declared before the relay because members are built in order and destroyed in reverse,
// and the relay keeps a reference to it.
struct GiveRig {
    base::ManualClock clock;
    std::shared_ptr<ScriptedRelay> relay = std::make_shared<ScriptedRelay>(clock);
    std::shared_ptr<test::MemoryKeyStore> store = std::make_shared<test::MemoryKeyStore>();
    std::shared_ptr<rk::ConflictMarks> marks = std::make_shared<rk::ConflictMarks>(rk::KeyStoreHandle(store));
    GiveState state{relay, marks, clock};
    test::FixedRandom random;
    std::unique_ptr<HandoverRequest> request;
    std::string code;

    GiveRig() {
        random.advance = true;
        store->set(*rk::item_name::confirmed(P, R), base::hex_lower(std::string(16, '\x01')));
        request = std::move(*receive::new_request_keys("link-1", random));
        code = receive::handover_code(*request);
    }
    std::string reveal() const { return std::string(request->reveal_value.view()); }
    // Does both steps as P with the confirmation given. An error of the read is passed on and the
    // give is then not tried.
    std::expected<std::string, GiveError> read_and_give(std::vector<std::string> ids = {R}) {
        auto read = give::read_for_give(state, code, P);
        if (!read) return std::unexpected(read.error());
        return give::give_keys(state, ids, P, true, random);
    }
};

TEST(HandoverGiveTest, ReadingACodeNamesItsEndingAndTheGivableRecorders) {
    GiveRig rig;
    // The pending key (bytes of 2) differs from the confirmed one (bytes of 3), which keeps R2 off
    // the list. R has a confirmed key alone and stays on it.
    rig.store->set(*rk::item_name::pending(P, R2), base::hex_lower(std::string(16, '\x02')));
    rig.store->set(*rk::item_name::confirmed(P, R2), base::hex_lower(std::string(16, '\x03')));
    auto read = give::read_for_give(rig.state, "  " + rig.code + "\n", P);
    ASSERT_TRUE(read.has_value());
    // The last four characters of the link id link-1.
    EXPECT_EQ(read->code_ending, "nk-1");
    EXPECT_EQ(read->recorder_ids, std::vector<std::string>{R});  // R2 has a pending key
    // A pending item that holds the confirmed key itself (as a set-up here leaves it) is settled.
    rig.store->set(*rk::item_name::pending(P, R), base::hex_lower(std::string(16, '\x01')));
    EXPECT_EQ(give::read_for_give(rig.state, rig.code, P)->recorder_ids, std::vector<std::string>{R});
    EXPECT_EQ(give::read_for_give(rig.state, rig.code, std::nullopt).error(), GiveError::SignedOut);
    EXPECT_EQ(give::read_for_give(rig.state, "velto-handover:1:AAAA", P).error(), GiveError::BadCode);
    // A failed read leaves nothing prepared.
    EXPECT_EQ(give::give_keys(rig.state, {R}, P, true).error(), GiveError::NothingPrepared);
}

TEST(HandoverGiveTest, TheStateKnowsTheCodeItPreparedOrGaveOn) {
    GiveRig rig;
    EXPECT_FALSE(give::holds_code(rig.state, rig.code));
    // The code with a slip in one character of its key bytes: still a code, of the same link.
    std::string slip = rig.code;
    // The seventh character after the prefix. An 'A' becomes 'B' and any other character becomes
    // 'A', so the code changes whatever stood there.
    char& typed = slip[kCodePrefix.size() + 6];
    typed = typed == 'A' ? 'B' : 'A';
    // Both codes must lead to the same link, otherwise the cases below would not show that
    // holds_code compares more than the link id.
    ASSERT_EQ(code::parse(slip)->link_id, "link-1");
    ASSERT_TRUE(give::read_for_give(rig.state, slip, P));
    const struct {
        const char* what;
        std::string code;
        bool held;
    } cases[] = {
        {"the code read", " " + slip + "\n", true},
        {"the right code of the same link", rig.code, false},
        {"no code", "velto-handover:1:AAAA", false},
    };
    for (const auto& c : cases) EXPECT_EQ(give::holds_code(rig.state, c.code), c.held) << c.what;
    // Reading the right code drops the slip's prepared give and closes no link: the give goes out.
    give::drop_prepared(rig.state);
    EXPECT_EQ(give::give_keys(rig.state, {R}, P, true).error(), GiveError::NothingPrepared);
    // The right code uses the same link as the slip, so closing it here would spoil the give that
    // follows.
    EXPECT_TRUE(rig.relay->closed.empty());
    ASSERT_TRUE(give::read_for_give(rig.state, rig.code, P));
    EXPECT_TRUE(give::holds_code(rig.state, rig.code));
    rig.relay->reveal = [&] { return std::variant<std::string, NothingYet>(rig.reveal()); };
    ASSERT_TRUE(give::give_keys(rig.state, {R}, P, true, rig.random));
    EXPECT_TRUE(give::holds_code(rig.state, rig.code));  // given on: its link is used
}

TEST(HandoverGiveTest, TheChecksBeforeSendingRefuseWithoutTouchingTheRelay) {
    struct Case {
        std::string what;
        // Runs between the read and the give, so the read succeeds and the added item is met by
        // the give's own checks. An empty function changes nothing.
        std::function<void(GiveRig&)> before;
        std::vector<std::string> ids;
        std::string person;
        bool confirmed;
        GiveError error;
    };
    auto pending = [](GiveRig& r) {
        r.store->set(*rk::item_name::pending(P, R), base::hex_lower(std::string(16, 'p')));
    };
    // Stored under the bare recorder id, with no person in the item name. Its presence beside the
    // confirmed key is enough to stop the give.
    auto old = [](GiveRig& r) { r.store->set(R, base::hex_lower(std::string(16, 'o'))); };
    const std::vector<Case> cases{
        {"another person sends", {}, {R}, Q, true, GiveError::OtherPerson},
        {"not confirmed", {}, {R}, P, false, GiveError::NotConfirmed},
        {"nothing chosen", {}, {}, P, true, GiveError::ChoiceOutOfRange},
        {"no key", {}, {R2}, P, true, GiveError::NoKey},
        {"a pending key too", pending, {R}, P, true, GiveError::PendingKey},
        {"an old item too", old, {R}, P, true, GiveError::OldItem},
    };
    for (const auto& c : cases) {
        GiveRig rig;
        ASSERT_TRUE(give::read_for_give(rig.state, rig.code, P).has_value());
        if (c.before) c.before(rig);
        EXPECT_EQ(give::give_keys(rig.state, c.ids, c.person, c.confirmed).error(), c.error) << c.what;
        // No put and no closed link: after such a refusal the receiver's link is left as it was.
        EXPECT_EQ(rig.relay->put_calls, 0) << c.what;
        EXPECT_TRUE(rig.relay->closed.empty()) << c.what;
    }
}

TEST(HandoverGiveTest, AGiveStoresTheEnvelopeWaitsForTheRevealAndShowsTheReceiversDigits) {
    GiveRig rig;
    // Two failures, then the empty queue answers stored. That makes three puts, with a pause of 2
    // s after each failure.
    rig.relay->puts = {std::unexpected(RelayError{RelayErrorKind::Status, 503}),
                       std::unexpected(RelayError{RelayErrorKind::Status, 503})};
    int waits = 0;
    rig.relay->reveal = [&]() -> std::expected<std::variant<std::string, NothingYet>, RelayError> {
        // The first two waits bring nothing and the third brings the reveal. Waits move the clock
        // through advance, so the recorded sleeps hold just the two pauses between puts.
        if (++waits < 3) return NothingYet{};
        return rig.reveal();
    };
    // Naming the same recorder twice must not make the give fail.
    auto digits = rig.read_and_give({R, R});
    ASSERT_TRUE(digits.has_value());
    EXPECT_EQ(rig.relay->put_calls, 3);
    EXPECT_EQ(rig.clock.sleeps(), (std::vector<std::chrono::milliseconds>{2s, 2s}));
    EXPECT_TRUE(rig.relay->closed.empty());  // the receiver ends the link after its check
    // The receiving PC computes the same digits over what arrived.
    auto opened = receive::unwrap_handover(*rig.request, rig.relay->envelope);
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->entries.at(0).recorder_id, R);
    // The digits depend on the code's secret, the reveal, the link id, the receiver's key and the
    // exact envelope. A difference in what either side used would be expected to show here.
    EXPECT_EQ(*digits, *crypto::short_auth_digits(rig.request->code_secret.view(), rig.reveal(), "link-1",
                                                  rig.request->receiver_key, rig.relay->envelope));
    // A code gives once per run.
    EXPECT_EQ(rig.read_and_give().error(), GiveError::LinkUsed);
    EXPECT_EQ(give::give_keys(rig.state, {R}, P, true).error(), GiveError::NothingPrepared);
}

TEST(HandoverGiveTest, EveryFailureAfterTheChecksClosesTheLink) {
    using Err = std::expected<std::variant<std::string, NothingYet>, RelayError>;
    struct Case {
        std::string what;
        std::function<void(GiveRig&)> setup;
        GiveError error;
    };
    const auto e503 = std::unexpected(RelayError{RelayErrorKind::Status, 503});
    const std::vector<Case> cases{
        {"three 503",
         [&](GiveRig& r) {
             // A fourth put would find the queue empty and succeed, so NotStored also shows that
             // the give stops after three tries.
             r.relay->puts = {e503, e503, e503};
         },
         GiveError::NotStored},
        {"relay off", [](GiveRig& r) { r.relay->puts = {std::unexpected(RelayError{RelayErrorKind::Disabled})}; },
         GiveError::RelayDisabled},
        {"refused",
         [](GiveRig& r) {
             // One error is queued and a second put would succeed, so this result shows that a 409
             // is not tried again.
             r.relay->puts = {std::unexpected(RelayError{RelayErrorKind::Status, 409})};
         },
         GiveError::RelayRefused},
        {"no reveal in 600 s", [](GiveRig&) {}, GiveError::NoReveal},
        {"link gone",
         [](GiveRig& r) {
             r.relay->reveal = [] { return Err(std::unexpected(RelayError{RelayErrorKind::Gone, 404})); };
         },
         GiveError::NoReveal},
        {"a reveal that breaks the commitment",
         [](GiveRig& r) { r.relay->reveal = [] { return Err(std::string(32, 'x')); }; }, GiveError::RevealMismatch},
        {"an unreadable answer",
         [](GiveRig& r) {
             r.relay->reveal = [] { return Err(std::unexpected(RelayError{RelayErrorKind::Malformed})); };
         },
         GiveError::Failed},
        {"cancel in the first pause",
         [&](GiveRig& r) {
             r.relay->puts = {e503};
             // The cancel falls inside the first put, whose 503 would otherwise lead to a pause
             // and a second, successful put. The captured rig lives until the end of the loop
             // round, so the reference holds during the call.
             r.relay->on_put = [&r] { give::cancel(r.state); };
         },
         GiveError::CancelledAfterSending},
    };
    for (const auto& c : cases) {
        GiveRig rig;
        c.setup(rig);
        EXPECT_EQ(rig.read_and_give().error(), c.error) << c.what;
        // Equality with a list of one also rules out closing the link twice.
        EXPECT_EQ(rig.relay->closed, std::vector<std::string>{"link-1"}) << c.what;
    }
    // The error NoReveal does not tell how long the give waited, so the test clock is read here.
    // At 20 s a wait, 600 s takes 30 waits.
    GiveRig waited;
    const auto start = waited.clock.steady_now();
    (void)waited.read_and_give();
    EXPECT_GE(waited.clock.steady_now() - start, 600s);
}

}  // namespace give_test
}  // namespace velto::core::handover
