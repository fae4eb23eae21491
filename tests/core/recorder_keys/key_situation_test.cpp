#include "core/recorder_keys/key_situation.h"

#include <gtest/gtest.h>

#include "tests/support/faulty_file_ops.h"
#include "tests/support/memory_key_store.h"
#include "tests/support/temp_dir.h"

namespace velto::core::recorder_keys {
namespace key_situation_test {

using Kind = KeySituation::Kind;

const std::string P = "0f7cb0a6fe5494ca2edec485becd86d7";
const std::string Q = "1111111111111111aaaaaaaaaaaaaaaa";
const std::string R = "AABBCCDDEEFF";
const std::string R2 = "001122334455";
const std::string K1 = "000102030405060708090a0b0c0d0e0f";
const std::string K2 = "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff";

std::string mark_of(const std::string& key) { return owner_key::refusal_mark(*owner_key::from_hex(key)); }
std::string fp_of(const std::string& key) { return *owner_key::fingerprint_text(key); }
std::string conf(const std::string& person, const std::string& id = R) { return "k2." + person + "." + id; }
std::string pend(const std::string& person, const std::string& id = R) { return "pending." + person + "." + id; }
std::string acc(const std::string& mark) { return "accepted." + P + "." + R + "." + mark; }

TEST(KeySituationTable, TheTenKinds) {
    const std::string m1 = mark_of(K1);
    struct Case {
        std::string what;
        std::vector<std::pair<std::string, std::string>> items;
        KeySituation expected;
    };
    const std::vector<Case> cases{
        {"nothing", {}, {Kind::None, ""}},
        {"pending", {{pend(P), K1}}, {Kind::Pending, m1}},
        {"both, same key", {{pend(P), K1}, {conf(P), K1}, {acc(m1), "1"}}, {Kind::Confirmed, m1}},
        {"confirmed only", {{conf(P), K1}}, {Kind::OtherKey, m1}},
        {"keys differ", {{pend(P), K1}, {conf(P), K2}}, {Kind::Unreadable, ""}},
        {"confirmed holds no key", {{pend(P), K1}, {conf(P), "nonsense"}}, {Kind::Unreadable, ""}},
        {"accepted mark differs", {{conf(P), K1}, {acc("0000"), "1"}}, {Kind::Unreadable, ""}},
        {"accepted mark, no key", {{acc(m1), "1"}}, {Kind::Unreadable, ""}},
        {"pending unreadable", {{pend(P), "zz"}}, {Kind::Unreadable, ""}},
        {"old item of this recorder", {{R, K1}, {conf(P), K1}}, {Kind::Orphan, ""}},
        {"old item of no ID", {{"abc", K1}}, {Kind::Orphan, ""}},
        {"old item of another recorder", {{R2, K1}}, {Kind::None, ""}},
        {"other's pending beside own confirmed", {{pend(Q), K2}, {conf(P), K1}}, {Kind::PendingOfAnother, ""}},
        {"other's pending beside own pending", {{pend(Q), K2}, {pend(P), K1}}, {Kind::Pending, m1}},
        {"other's pending only", {{pend(Q), K2}}, {Kind::UnconfirmedOfAnother, ""}},
        {"other holds both", {{pend(Q), K2}, {conf(Q), K2}}, {Kind::ConfirmedOfAnother, ""}},
        {"other holds both, own confirmed",
         {{pend(Q), K2}, {conf(Q), K2}, {conf(P), K1}},
         {Kind::PendingOfAnother, ""}},
        {"other holds both, own pending",
         {{pend(Q), K2}, {conf(Q), K2}, {pend(P), K1}},
         {Kind::PendingBesideConfirmedOfAnother, m1}},
        {"other's pending cleared", {{pend(Q), K2}, {"cleared." + P + "." + R + "." + Q, "1"}}, {Kind::None, ""}},
    };
    for (const auto& c : cases) {
        test::MemoryKeyStore store;
        for (const auto& [name, value] : c.items) store.set(name, value);
        EXPECT_EQ(key_situation(store, P, R), c.expected) << c.what;
    }
    test::MemoryKeyStore failing;
    failing.fail_list = true;
    EXPECT_EQ(key_situation(failing, P, R).kind, Kind::Unreadable);
    EXPECT_EQ(situation_name(Kind::PendingBesideConfirmedOfAnother), "PendingBesideConfirmedOfAnother");
}

class FingerprintTest : public ::testing::Test {
protected:
    test::TempDir dir{"velto-key-situation"};
    KeyNotes notes{dir / std::string(kKeyNotesFile)};
    test::MemoryKeyStore store;
};

TEST_F(FingerprintTest, HeldFingerprintsFollowTheNotes) {
    EXPECT_EQ(held_fingerprints(store, P, R, notes), std::nullopt);
    store.set(pend(P), K1);
    const std::string f1 = fp_of(K1);
    EXPECT_EQ(held_fingerprints(store, P, R, notes), std::nullopt);  // nothing to compare yet
    ASSERT_TRUE(notes.note_err(P, R, f1));
    EXPECT_EQ(held_fingerprints(store, P, R, notes), (HeldFingerprints{f1, {f1}}));
    ASSERT_TRUE(notes.note_sent(P, R, f1));
    EXPECT_EQ(held_fingerprints(store, P, R, notes), std::nullopt);
    ASSERT_TRUE(notes.note_newer(P, R, f1));
    EXPECT_EQ(held_fingerprints(store, P, R, notes), (HeldFingerprints{f1, {f1}}));

    store.set(conf(P), K2);
    const std::string f2 = fp_of(K2);
    EXPECT_EQ(held_fingerprints(store, P, R, notes), (HeldFingerprints{f2, {f2, f1}}));
    store.set(acc(mark_of(K2)), "1");
    EXPECT_EQ(held_fingerprints(store, P, R, notes), std::nullopt);  // differ, and one was accepted

    test::MemoryKeyStore only_confirmed;
    only_confirmed.set(conf(P), K2);
    EXPECT_EQ(held_fingerprints(only_confirmed, P, R, notes), (HeldFingerprints{f2, {f2}}));
    EXPECT_EQ(confirmed_key_fingerprint(only_confirmed, P, R), f2);
    EXPECT_EQ(confirmed_key_fingerprint(only_confirmed, P, R2), std::nullopt);
    only_confirmed.set("abc", "x");
    EXPECT_EQ(held_fingerprints(only_confirmed, P, R, notes), std::nullopt);  // old item
}

TEST_F(FingerprintTest, PendingKeyByMarkAndWhetherItIsConfirmed) {
    store.set(pend(P), "000102030405060708090A0B0C0D0E0F");
    const std::string m1 = mark_of(K1);
    auto text = pending_key_with_mark(store, P, R, m1);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->view(), K1);
    EXPECT_FALSE(pending_key_with_mark(store, P, R, "0000"));
    EXPECT_FALSE(pending_is_confirmed(store, P, R, m1));
    store.set(conf(P), K1);
    EXPECT_TRUE(pending_is_confirmed(store, P, R, m1));
    EXPECT_FALSE(pending_is_confirmed(store, P, R, "0000"));
    store.fail_list = true;
    EXPECT_FALSE(pending_is_confirmed(store, P, R, m1));
}

}  // namespace key_situation_test
}  // namespace velto::core::recorder_keys
