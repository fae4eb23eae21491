/*
 * Exercises the marks and key items that recorder setup keeps in a key store under dotted names
 * such as "conflict.person.recorder". Conflict and refusal marks go to the store, and fall back to
 * memory for the run when it will not take them. Uncertainty counts against going on: an
 * unreadable store or malformed ID reads as in conflict or refused. Other people's pending and
 * confirmed keys are then turned into a verdict, and a takeover consent can be taken once.
 */
#include "core/recorder_keys/setup_marks.h"

#include <gtest/gtest.h>

#include "tests/support/memory_key_store.h"

namespace velto::core::recorder_keys {
namespace setup_marks_test {

using namespace setup_marks;

const std::string P = "0f7cb0a6fe5494ca2edec485becd86d7";
// Q sorts before S, which the expected lists of other persons below rely on.
const std::string Q = "1111111111111111aaaaaaaaaaaaaaaa";
const std::string S = "2222222222222222bbbbbbbbbbbbbbbb";
const std::string R = "AABBCCDDEEFF";

// Members are built in the order they are declared, so store must come before handle, and handle
// before the two mark objects that use it. Tests inject faults through store while the marks work
// through handle.
class SetupMarksTest : public ::testing::Test {
protected:
    std::shared_ptr<test::MemoryKeyStore> store = std::make_shared<test::MemoryKeyStore>();
    KeyStoreHandle handle{store};
    ConflictMarks conflicts{handle};
    RefusalMarks refusals{handle};
};

TEST_F(SetupMarksTest, ConflictsLastInTheStoreOrForTheRunWhenTheStoreWillNotKeepThem) {
    EXPECT_FALSE(is_in_conflict(conflicts, P, R));
    // A malformed ID is answered as in conflict, but it cannot be marked: the query blocks and the
    // write is refused.
    EXPECT_TRUE(is_in_conflict(conflicts, P, "not an id"));
    EXPECT_FALSE(mark_in_conflict(conflicts, P, "not an id"));

    store->set("conflict." + R, "x");  // for everyone
    EXPECT_TRUE(is_in_conflict(conflicts, Q, "aabbccddeeff"));
    // Pointing store at a new object does not redirect the fixture's handle, which was made from
    // the old one. A new handle and new marks are needed to work on the clean store.
    store = std::make_shared<test::MemoryKeyStore>();
    KeyStoreHandle h2(store);
    ConflictMarks marks(h2);

    // The store refuses the write: held for the run, answered false.
    store->fail_put = true;
    EXPECT_FALSE(mark_in_conflict(marks, P, "aabbccddeeff"));
    store->fail_put = false;
    EXPECT_TRUE(is_in_conflict(marks, P, R));
    // A failed read writes nothing and keeps the pair for the run.
    store->fail_get = true;
    EXPECT_FALSE(mark_in_conflict(marks, Q, R));
    store->fail_get = false;
    EXPECT_TRUE(is_in_conflict(marks, Q, R));
    EXPECT_FALSE(store->value("conflict." + Q + "." + R));
    // Stored: the run's pair goes, the item holds it.
    EXPECT_TRUE(mark_in_conflict(marks, P, R));
    EXPECT_EQ(store->value("conflict." + P + "." + R), "1");
    // run_holds looks at memory alone, so this shows the pair has moved to the store and is not
    // held twice.
    EXPECT_FALSE(marks.run_holds({P, R}));
    EXPECT_TRUE(is_in_conflict(marks, P, R));
    store->set("conflict." + Q + "." + R, "1");
    // Q and R were held for the run since the failed read. Finding the item already stored counts
    // as success and drops that pair too.
    EXPECT_TRUE(mark_in_conflict(marks, Q, R));  // already stored
    EXPECT_FALSE(marks.run_holds({Q, R}));
    // A store that cannot be read counts as in conflict and refused.
    store->fail_get = store->fail_list = true;
    // New objects hold nothing for the run, so these answers can come from the failing store
    // alone.
    ConflictMarks fresh(h2);
    RefusalMarks fresh_refusals(h2);
    EXPECT_TRUE(is_in_conflict(fresh, S, "001122334455"));
    EXPECT_TRUE(is_refused(fresh_refusals, S, "001122334455"));
}

TEST_F(SetupMarksTest, RefusalsOfTheRunAndOfTheStore) {
    EXPECT_FALSE(is_refused(refusals, P, R));
    EXPECT_TRUE(is_refused(refusals, P, "zz"));
    store->fail_put = true;
    EXPECT_FALSE(mark_refused(refusals, P, "aabbccddeeff", "ab12"));
    EXPECT_TRUE(is_refused(refusals, P, R));  // held for the run
    // A refusal held for the run belongs to one person, so Q is unaffected. The stored item below
    // names a recorder and no person, and therefore refuses Q as well.
    EXPECT_FALSE(is_refused(refusals, Q, R));
    store->set("refused." + R + ".cd34", "1");
    EXPECT_TRUE(is_refused(refusals, Q, R));
}

TEST_F(SetupMarksTest, KeyItemsAreWrittenOnlyWhenAbsentAndInLowerCase) {
    const std::string upper = "000102030405060708090A0B0C0D0E0F";
    EXPECT_EQ(file_pending_key(handle, P, R, upper), KeyWrite::Written);
    EXPECT_EQ(store->value("pending." + P + "." + R), "000102030405060708090a0b0c0d0e0f");
    EXPECT_EQ(file_pending_key(handle, P, R, upper), KeyWrite::Present);
    // The marks accept an ID in either case, but the key items do not fold it: a lower-case ID
    // fails and nothing is written under another spelling.
    EXPECT_EQ(file_pending_key(handle, P, "aabbccddeeff", upper), KeyWrite::Failed);  // not upper-cased here
    EXPECT_EQ(file_confirmed_key(handle, P, "nope", upper), KeyWrite::Failed);
    const int gets = store->gets;
    // The bad keys have 31 digits, 33 digits, and 32 characters starting with "g".
    for (const std::string& bad : {upper.substr(1), upper + "0", "g" + upper.substr(1)})
        EXPECT_EQ(file_confirmed_key(handle, P, R, bad), KeyWrite::Failed) << bad;
    EXPECT_EQ(store->gets, gets);  // refused before the store is read
    // Pending and confirmed keys are separate items, so the pending key filed above does not make
    // this one Present.
    EXPECT_EQ(file_confirmed_key(handle, P, R, upper), KeyWrite::Written);
    EXPECT_EQ(store->value("k2." + P + "." + R), "000102030405060708090a0b0c0d0e0f");
    store->fail_get = true;
    // When the read fails, an existing key cannot be ruled out, so the answer is Present and
    // nothing is overwritten. Failed, below, means the item was absent but could not be written.
    EXPECT_EQ(file_pending_key(handle, Q, R, upper), KeyWrite::Present);
    store->fail_get = false;
    store->fail_put = true;
    EXPECT_EQ(file_pending_key(handle, Q, R, upper), KeyWrite::Failed);
}

TEST_F(SetupMarksTest, OtherPersonsKeys) {
    struct Case {
        std::vector<std::string> items;
        KeyMarks marks;
        OthersUnfinished others;
    };
    const std::string pend = "pending.", conf = "k2.";
    // All rows are seen from P and recorder R. A pending key of Q stops P, and a confirmed one
    // beside it gives AnotherHoldsBoth, which names nobody. A "cleared" item naming P, R and Q
    // lifts the first case, and a "takeover" item lifts the second. The last row's key is for
    // another recorder and does not count.
    const std::vector<Case> cases{
        {{}, {KeyMarks::Kind::Nothing, {}}, {}},
        {{pend + S + "." + R, pend + Q + "." + R}, {KeyMarks::Kind::StoppedBy, {Q, S}}, {{Q, S}, {}}},
        {{pend + Q + "." + R, "cleared." + P + "." + R + "." + Q}, {KeyMarks::Kind::Nothing, {}}, {}},
        {{pend + Q + "." + R, conf + Q + "." + R}, {KeyMarks::Kind::AnotherHoldsBoth, {}}, {{}, {Q}}},
        {{pend + Q + "." + R, conf + Q + "." + R, "takeover." + P + "." + R + "." + Q},
         {KeyMarks::Kind::Nothing, {}},
         {}},
        {{pend + Q + ".001122334455"}, {KeyMarks::Kind::Nothing, {}}, {}},
    };
    for (const auto& c : cases) {
        test::MemoryKeyStore s;
        for (const auto& i : c.items) s.set(i, "1");
        EXPECT_EQ(setup_marks::key_marks(s, P, "aabbccddeeff"), c.marks) << ::testing::PrintToString(c.items);
        EXPECT_EQ(others_unfinished(s, P, R), c.others) << ::testing::PrintToString(c.items);
    }
    store->fail_list = true;
    EXPECT_EQ(setup_marks::key_marks(*store, P, R).kind, KeyMarks::Kind::Unreadable);
    EXPECT_FALSE(others_unfinished(*store, P, R));
    // An unreadable store gives no verdict, which a caller must keep apart from the numbers 1 and
    // 2.
    EXPECT_EQ(other_keys_verdict(setup_marks::key_marks(*store, P, R)), std::nullopt);
    EXPECT_EQ(other_keys_verdict({KeyMarks::Kind::StoppedBy, {Q}}), 1);
    EXPECT_EQ(other_keys_verdict({KeyMarks::Kind::AnotherHoldsBoth, {}}), 2);
}

TEST(TakeoverConsentSlot, IsUsedAtMostOnce) {
    TakeoverConsent slot;
    remember_takeover_yes(slot, P, "aabbccddeeff", "erase");
    // The ID matches in any mix of case, and taking the text empties the slot, so the next call
    // finds nothing.
    EXPECT_EQ(take_takeover_yes(slot, P, "aaBBccddeeff"), "erase");
    EXPECT_EQ(take_takeover_yes(slot, P, R), std::nullopt);
    remember_takeover_yes(slot, P, R, "t");
    // A take that does not match empties the slot as well, so P's consent is gone on the next
    // line.
    EXPECT_EQ(take_takeover_yes(slot, Q, R), std::nullopt);  // another person: thrown away
    EXPECT_EQ(take_takeover_yes(slot, P, R), std::nullopt);
    remember_takeover_yes(slot, P, R, "t");
    forget_takeover_yes(slot);
    EXPECT_EQ(take_takeover_yes(slot, P, R), std::nullopt);
}

TEST(SetupNotice, NoticeAndSeparators) {
    EXPECT_EQ(test_server_notice(false, {}),
              "This test build talks to no server: set VELTO_RECORDER_LIVE=1 for the live server, or a test server.");
    EXPECT_EQ(test_server_notice(true, {"A", "B"}),
              "VELTO_RECORDER_LIVE=1 is set together with a test-server setting (A, B): nothing is sent. Clear one of "
              "them.");
    // With the live setting on and no test-server setting beside it there is nothing to warn
    // about.
    EXPECT_EQ(test_server_notice(true, {}), std::nullopt);
    EXPECT_EQ(strip_separators("AA:BB-CC"), "AABBCC");
    EXPECT_EQ(strip_separators("AABBCC"), "AABBCC");
}

}  // namespace setup_marks_test
}  // namespace velto::core::recorder_keys
