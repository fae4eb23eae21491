/*
 * Tests the receiving side: checking the typed digits, filing the keys that arrived, and ending a
 * session's link. A helper plays both PCs in memory, from the request through the sealed envelope
 * to the opened state and the digits the giver would show. The state starts open and moves once,
 * to taken on the right digits or to closed on wrong ones. Filing then compares the received keys
 * with what the store holds under the person's id and sorts each recorder into a result list.
 */
#include "core/handover/receive.h"

#include <gtest/gtest.h>

#include "core/base/encoding.h"
#include "core/base/stop.h"
#include "core/recorder_keys/item_name.h"
#include "tests/support/fixed_random.h"
#include "tests/support/memory_key_store.h"

namespace velto::core::handover {
namespace receive_test {

namespace rk = recorder_keys;

const std::string P = "0f7cb0a6fe5494ca2edec485becd86d7";
const std::string R = "AABBCCDDEEFF";
const std::string R2 = "001122334455";

ReceivedEntry key_for(std::string id, std::uint8_t fill) {
    ReceivedEntry e{std::move(id), {}};
    e.key.bytes().fill(fill);
    return e;
}
// The form in which the store holds a key: 16 equal bytes as 32 hex digits, so hex_of(1) is 01
// repeated 16 times.
std::string hex_of(std::uint8_t fill) { return base::hex_lower(std::string(16, static_cast<char>(fill))); }

// A receiving PC that got an envelope for its request.
struct Received {
    std::unique_ptr<HandoverRequest> request;
    std::shared_ptr<HandoverState> state;
    std::string digits;  // what the giving PC shows
};
// Seals with the giving side's own functions, so the digits cover the very envelope that is opened
// here. The request is moved out last, because the digits and the opening still read it.
Received received(std::vector<ReceivedEntry> keys) {
    test::FixedRandom random;
    random.advance = true;
    auto request = std::move(*receive::new_request_keys("link-1", random));
    auto code = *code::parse(receive::handover_code(*request));
    auto sealed = *give::wrap_keys(code, std::move(keys), random);
    auto digits = *give::digits_for_reveal(code, request->reveal_value.view(), sealed);
    auto opened = receive::unwrap_handover(*request, sealed);
    return {std::move(request), std::make_shared<HandoverState>(std::move(*opened)), digits};
}

TEST(HandoverReceiveTest, TypedDigitsAreTheFirstSixAsciiDigits) {
    // Other characters are skipped and digits after the sixth are cut, so "12 34-56 78" loses its
    // 78. Bytes outside ASCII do not count as digits. The "7" is a literal of its own because a
    // hex escape takes in every hex digit that follows it.
    const std::vector<std::pair<std::string, std::string>> cases{{"12 34-56 78", "123456"},
                                                                 {"12a3", "123"},
                                                                 {"", ""},
                                                                 {"\xef\xbc\x91\xd9\xa2"
                                                                  "7",
                                                                  "7"},
                                                                 {"123 456", "123456"}};
    for (const auto& [typed, digits] : cases) EXPECT_EQ(receive::typed_digits(typed), digits) << typed;
}

TEST(HandoverReceiveTest, TheRightDigitsHandTheKeysOutOnceAndAWrongOneClosesTheHandOver) {
    auto r = received({key_for(R, 1)});
    EXPECT_EQ(receive::queued_texts(*r.state), std::vector<std::string>{R});
    ASSERT_TRUE(receive::match_request(*r.state, *r.request).has_value());
    // Typed with a space in the middle, as in "123 456", which must not count against the person.
    auto keys = receive::check_digits(*r.state, r.digits.substr(0, 3) + " " + r.digits.substr(3), *r.request);
    ASSERT_TRUE(keys.has_value());
    EXPECT_EQ(keys->size(), 1u);
    EXPECT_EQ(r.state->phase(), HandoverState::Phase::Taken);
    EXPECT_TRUE(receive::queued_texts(*r.state).empty());
    // Even the right digits work once; the second call finds the state already taken.
    EXPECT_EQ(receive::check_digits(*r.state, r.digits, *r.request).error(), DigitsError::NotOpen);
    EXPECT_EQ(receive::match_request(*r.state, *r.request).error(), DigitsError::NotOpen);
    receive::close_waiters(*r.state);
    EXPECT_EQ(r.state->phase(), HandoverState::Phase::Taken);  // taken stays taken

    for (const std::string& wrong : {std::string("wrong"), std::string("12345")}) {
        auto w = received({key_for(R, 1)});
        std::string typed = wrong == "wrong" ? w.digits : wrong;
        // Changes the last digit alone: 9 becomes 0, any other goes up by one, so 123456 is typed
        // as 123457. The word "wrong" is just a marker for this case, while "12345" is typed as it
        // stands and is one digit short.
        if (wrong == "wrong") typed[5] = typed[5] == '9' ? '0' : static_cast<char>(typed[5] + 1);
        EXPECT_EQ(receive::check_digits(*w.state, typed, *w.request).error(), DigitsError::Mismatch) << wrong;
        EXPECT_EQ(w.state->phase(), HandoverState::Phase::Closed);
        EXPECT_TRUE(receive::queued_texts(*w.state).empty());
        // One wrong try is final: the right digits no longer help.
        EXPECT_EQ(receive::check_digits(*w.state, w.digits, *w.request).error(), DigitsError::NotOpen);
    }
}

struct FilingRig {
    std::shared_ptr<test::MemoryKeyStore> store = std::make_shared<test::MemoryKeyStore>();
    rk::ConflictMarks marks{rk::KeyStoreHandle(store)};
    // The item name of P's confirmed key for this recorder.
    std::string confirmed(const std::string& id) { return *rk::item_name::confirmed(P, id); }
};

TEST(HandoverReceiveTest, FilingWritesOnlyAbsentItemsAndMarksConflicts) {
    FilingRig rig;
    rig.store->set(rig.confirmed(R2), hex_of(2));  // the same key is held already
    auto keys = receive::file_received_key(rig.marks, {key_for(R, 1), key_for(R2, 2)}, P);
    ASSERT_TRUE(keys.has_value());
    EXPECT_EQ(keys->filed, std::vector<std::string>{R});
    EXPECT_EQ(keys->same_key, std::vector<std::string>{R2});
    // The start of a fingerprint is four characters long, kept under the recorder's id.
    EXPECT_EQ(keys->fingerprint_starts.at(R).size(), 4u);
    EXPECT_EQ(rig.store->value(rig.confirmed(R)), hex_of(1));
    // Letter case does not matter in this lookup. A key that was already held counts as covered
    // just like a newly filed one.
    EXPECT_TRUE(receive::covers_recorder(*keys, "aabbccddeeff"));
    EXPECT_TRUE(receive::covers_recorder(*keys, R2));

    // Another confirmed key: marked in conflict, nothing written over.
    auto other = receive::file_received_key(rig.marks, {key_for(R, 9)}, P);
    EXPECT_EQ(other->different_key, std::vector<std::string>{R});
    EXPECT_EQ(rig.store->value(rig.confirmed(R)), hex_of(1));
    EXPECT_TRUE(rig.store->value(*rk::item_name::conflict(P, R)).has_value());
    // With a different confirmed key in place, the received one is of no use for R, so the
    // recorder is not reported as covered.
    EXPECT_FALSE(receive::covers_recorder(*other, R));
}

TEST(HandoverReceiveTest, APendingKeyOrAnUnreadableItemKeepsWhatIsThere) {
    FilingRig rig;
    const std::string R3 = "A1B2C3D4E5F6";
    rig.store->set(*rk::item_name::pending(P, R), hex_of(5));
    rig.store->set(rig.confirmed(R2), "garbage");
    auto keys = receive::file_received_key(rig.marks, {key_for(R, 1), key_for(R2, 2), key_for(R3, 3)}, P);
    ASSERT_TRUE(keys.has_value());
    // R3 was passed last but comes first, since A1 sorts before AA.
    EXPECT_EQ(keys->filed, (std::vector<std::string>{R3, R}));  // a pending key files but marks conflict
    EXPECT_EQ(keys->in_conflict, std::vector<std::string>{R});
    // The confirmed item cannot be read as a key, so it can be called neither the same nor
    // different. It is left as it is and R2 is reported as not filed.
    EXPECT_EQ(keys->not_filed, std::vector<std::string>{R2});
    EXPECT_EQ(rig.store->value(rig.confirmed(R2)), "garbage");
    // R was filed, yet the conflict with its pending key keeps it from counting as covered.
    EXPECT_FALSE(receive::covers_recorder(*keys, R));
    EXPECT_FALSE(receive::covers_recorder(*keys, R2));
    EXPECT_TRUE(receive::covers_recorder(*keys, R3));
    // The pending key still has its own bytes of 5; filing the received key did not replace it.
    EXPECT_EQ(receive::read_pending_key(*rig.store, P, R)->bytes()[0], 5);
    // Unlike covers_recorder, this lookup finds nothing for the id in lower case.
    EXPECT_FALSE(receive::read_pending_key(*rig.store, P, "aabbccddeeff").has_value());

    FilingRig twice;
    // Two different keys for one recorder in the same batch refuse the whole batch, and the store
    // stays empty.
    EXPECT_EQ(receive::file_received_key(twice.marks, {key_for(R, 1), key_for(R, 2)}, P).error(),
              FilingError::NotCompared);
    EXPECT_TRUE(twice.store->items().empty());
    twice.store->fail_list = true;
    EXPECT_EQ(receive::file_received_key(twice.marks, {key_for(R, 1)}, P).error(), FilingError::NotListed);
    // A conflict mark the store will not take: no key is filed.
    FilingRig refusing;
    refusing.store->set(refusing.confirmed(R), hex_of(7));
    refusing.store->fail_put = true;
    // R holds bytes of 7 and receives bytes of 1, so a conflict mark has to be written first. When
    // that fails the whole call fails, R3 included, although R3 has no conflict.
    EXPECT_EQ(receive::file_received_key(refusing.marks, {key_for(R, 1), key_for(R3, 3)}, P).error(),
              FilingError::ConflictNotMarked);
}

// Records deletions alone; the other calls give fixed answers.
class CountingRelay : public HandoverRelay {
public:
    std::vector<std::string> deleted;
    std::expected<RelayLink, RelayError> create_link(core::base::StopToken) override { return RelayLink{"x", 600}; }
    std::expected<std::variant<std::string, NothingYet>, RelayError> wait_set(std::string_view, int,
                                                                              core::base::StopToken) override {
        return NothingYet{};
    }
    std::expected<Stored, RelayError> reveal(std::string_view, std::string_view, core::base::StopToken) override {
        return Stored{};
    }
    void delete_link(std::string_view id) override { deleted.emplace_back(id); }
};

TEST(HandoverReceiveTest, EndingWhatTheSlotHoldsEndsEachLinkOnce) {
    auto relay = std::make_shared<CountingRelay>();
    ReceiveSession session(relay);
    auto r = received({key_for(R, 1)});
    // Puts the session straight into the step where the digits are awaited. The record has a link
    // id and a state but a null request, which ending it must cope with.
    session.with_slot([&](auto& slot) { slot = ReceiveSession::AwaitingDigits{{"L1", nullptr, r.state}}; });
    receive::end_held(session);
    // The number tells the step: 0 for an empty slot and, further down, 2 while waiting and 4
    // while checking.
    EXPECT_EQ(session.state(), 0u);
    EXPECT_EQ(relay->deleted, std::vector<std::string>{"L1"});
    EXPECT_EQ(r.state->phase(), HandoverState::Phase::Closed);

    // A waiting step is told to stop and ends its record itself.
    auto stop = std::make_shared<base::Watch<bool>>(false);
    session.with_slot([&](auto& slot) { slot = ReceiveSession::Waiting{stop}; });
    receive::end_held(session);
    // The slot is not emptied from outside. The waiting step owns its record and clears the slot
    // through end_and_clear.
    EXPECT_EQ(session.state(), 2u);
    EXPECT_TRUE(receive::wait_stop(stop->receiver()));
    // Ends the link L2, empties the slot and hands the 7 back unchanged, so a step can end and
    // return its result in one expression.
    EXPECT_EQ(receive::end_and_clear(session, HandoverRecord{"L2", nullptr, nullptr}, 7), 7);
    EXPECT_EQ(session.state(), 0u);

    // While the digits are checked nothing happens.
    session.with_slot([&](auto& slot) { slot = ReceiveSession::Checking{}; });
    receive::end_held(session);
    EXPECT_EQ(session.state(), 4u);
    // L1 and L2 appear once each, and the call during checking added nothing.
    EXPECT_EQ(relay->deleted, (std::vector<std::string>{"L1", "L2"}));
}

}  // namespace receive_test
}  // namespace velto::core::handover
