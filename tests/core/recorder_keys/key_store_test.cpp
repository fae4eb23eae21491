#include "core/recorder_keys/key_store.h"

#include <gtest/gtest.h>

#include "tests/support/log_capture.h"
#include "tests/support/memory_key_store.h"

namespace velto::core::recorder_keys {
namespace key_store_test {

using key_store::ListedKey;
using State = owner_key::ItemKey::State;

const std::string P = "0f7cb0a6fe5494ca2edec485becd86d7";
const std::string Q = "1111111111111111aaaaaaaaaaaaaaaa";
const std::string R = "AABBCCDDEEFF";
const std::string R2 = "001122334455";
const std::string K1 = "000102030405060708090a0b0c0d0e0f";
const std::string K2 = "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf";

struct Entry {
    ListedKey::Kind kind;
    std::string id;
    State state;
    bool operator==(const Entry&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Entry& e) {
    return os << static_cast<int>(e.kind) << ":" << e.id << ":" << static_cast<int>(e.state);
}

std::vector<Entry> entries(test::MemoryKeyStore& store, const std::string& person) {
    auto listing = key_store::list_keys(store, person);
    EXPECT_TRUE(listing.has_value());
    std::vector<Entry> out;
    if (!listing) return out;
    for (const auto& e : *listing)
        out.push_back({e.kind, e.id, e.kind == ListedKey::Kind::Confirmed ? e.key.state : State::Unreadable});
    return out;
}

TEST(KeyStore, ListsAPersonsKeysOncePerRecorderAndEveryOldItem) {
    test::MemoryKeyStore store;
    // Two confirmed items that differ only in the ID's case: the upper-case one sorts first and is read.
    store.set("k2." + P + "." + R, K1);
    store.set("k2." + P + ".aabbccddeeff", "not a key");
    store.set("pending." + P + "." + R, K2);
    store.set("k2." + P + "." + R2, "garbled");
    store.set("k2." + Q + ".FFFFFFFFFFFF", K1);  // another person's key
    store.set("conflict." + P + "." + R, "1");
    store.set("refused." + R + ".0a1b", "1");
    store.set("setup.install", "id");
    store.set("oldKey1", K1);
    store.set("AABBCCDDEEFF", K1);  // an old item whose name is an ID
    store.fail_get_of.insert("k2." + P + "." + R2);

    EXPECT_EQ(entries(store, P), (std::vector<Entry>{
                                     {ListedKey::Kind::Confirmed, R2, State::Unreadable},
                                     {ListedKey::Kind::Confirmed, R, State::Key},
                                     {ListedKey::Kind::Pending, R, State::Unreadable},
                                     {ListedKey::Kind::Old, R, State::Unreadable},
                                     {ListedKey::Kind::Old, "OLDKEY1", State::Unreadable},
                                 }));
    auto listing = key_store::list_keys(store, P).value();
    EXPECT_EQ(listing[1].key.key, *owner_key::from_hex(K1));
    EXPECT_TRUE(key_store::has_old_item(listing, "OLDKEY1"));
    EXPECT_FALSE(key_store::has_old_item(listing, "oldKey1"));
    EXPECT_TRUE(key_store::has_pending_for(listing, R));
    EXPECT_FALSE(key_store::has_pending_for(listing, R2));

    // A person with nothing of their own, or a text that is no person tag, sees only the old items.
    const std::vector<Entry> only_old = {{ListedKey::Kind::Old, R, State::Unreadable},
                                         {ListedKey::Kind::Old, "OLDKEY1", State::Unreadable}};
    EXPECT_EQ(entries(store, "2222222222222222bbbbbbbbbbbbbbbb"), only_old);
    EXPECT_EQ(entries(store, ""), only_old);
    // The stored tag is lower case, so an upper-case text never matches.
    std::string upper_p = P;
    for (char& c : upper_p) c = static_cast<char>(std::toupper(c));
    EXPECT_EQ(entries(store, upper_p), only_old);
}

TEST(KeyStore, AnUnlistableStoreIsAnErrorAndAnEmptyOneIsEmpty) {
    test::MemoryKeyStore store;
    EXPECT_TRUE(key_store::list_keys(store, P)->empty());
    store.set("refused." + P + "." + R + ".0a1b", "1");
    store.list_not_found = true;  // "no credentials at all" is an empty store
    EXPECT_TRUE(key_store::list_keys(store, P)->empty());
    EXPECT_EQ(key_store::has_refusal_mark(store, P, R), key_store::Answer::No);
    store.list_not_found = false;
    store.fail_list = true;
    EXPECT_FALSE(key_store::list_keys(store, P));
    EXPECT_EQ(key_store::has_refusal_mark(store, P, R), key_store::Answer::Unreadable);
}

TEST(KeyStore, RefusalMarksOfThePersonOrOfEveryone) {
    test::MemoryKeyStore store;
    EXPECT_EQ(key_store::has_refusal_mark(store, P, R), key_store::Answer::No);
    store.set("refused." + Q + "." + R + ".0a1b", "1");
    store.set("refused." + P + "." + R2 + ".0a1b", "1");
    EXPECT_EQ(key_store::has_refusal_mark(store, P, R), key_store::Answer::No);
    store.set("REFUSED." + P + ".aabbccddeeff.0A1B", "1");
    EXPECT_EQ(key_store::has_refusal_mark(store, P, R), key_store::Answer::Yes);
    test::MemoryKeyStore everyone;
    everyone.set("refused." + R + ".ffff", "1");
    EXPECT_EQ(key_store::has_refusal_mark(everyone, Q, R), key_store::Answer::Yes);
}

TEST(KeyStore, MarksAreWrittenOnlyWhenAbsentAndAFailedReadIsNotWritten) {
    auto store = std::make_shared<test::MemoryKeyStore>();
    KeyStoreHandle handle(store);
    const std::string mark = "conflict." + P + "." + R;
    EXPECT_EQ(handle.put_mark_if_absent(mark), KeyStoreHandle::MarkWrite::Written);
    EXPECT_EQ(store->value(mark), "1");
    EXPECT_EQ(handle.put_mark_if_absent(mark), KeyStoreHandle::MarkWrite::AlreadyThere);

    // A failed read writes nothing and says so, so the caller keeps the mark for its run.
    store->fail_get_of.insert("conflict." + Q + "." + R);
    const int puts = store->puts;
    EXPECT_EQ(handle.put_mark_if_absent("conflict." + Q + "." + R), KeyStoreHandle::MarkWrite::NotWritten);
    EXPECT_EQ(store->puts, puts);
    store->fail_put = true;
    EXPECT_EQ(handle.put_mark_if_absent("conflict." + P + "." + R2), KeyStoreHandle::MarkWrite::NotWritten);

    // put never overwrites.
    store->fail_put = false;
    store->set("k2." + P + "." + R, K1);
    EXPECT_FALSE(store->put("k2." + P + "." + R, K2));
    EXPECT_EQ(store->value("k2." + P + "." + R), K1);
}

TEST(KeyStore, GenerationPrefixes) {
    using key_store::split_generation;
    EXPECT_EQ(split_generation("g1.k2.x").generation, 1u);
    EXPECT_EQ(split_generation("g1.k2.x").rest, "k2.x");
    EXPECT_EQ(split_generation("G63.k2.x").generation, 63u);
    EXPECT_EQ(split_generation("g999.k2.x").generation, 999u);
    for (const char* whole : {"g0.k2.x", "g07.k2.x", "g1234.k2.x", "g.k2.x", "gx.k2.x", "k2.x", "g1"}) {
        EXPECT_EQ(split_generation(whole).generation, 0u) << whole;
        EXPECT_EQ(split_generation(whole).rest, whole);
    }
    EXPECT_EQ(key_store::with_generation(0, "k2.x"), "k2.x");
    EXPECT_EQ(key_store::with_generation(63, "k2.x"), "g63.k2.x");
    EXPECT_EQ(key_store::with_generation(64, "k2.x"), std::nullopt);

    test::MemoryKeyStore store;
    store.set("k2." + P + "." + R, K1);
    store.set("g2.pending." + P + "." + R, K2);
    store.set("g5.refused." + P + "." + R + ".0a1b", "1");  // a mark does not set the generation
    store.set("g2.setup.install", "x");                     // left out
    store.set("g07.k2." + P + "." + R2, K1);                // taken whole
    store.set("setup.install", "id");
    const auto table = key_store::generation_table(store).value();
    ASSERT_EQ(table.entries.size(), 5u);
    EXPECT_EQ(table.highest.at({P, R}), 2u);
    EXPECT_EQ(table.highest.size(), 1u);
    const auto find = [&](std::string_view listed) {
        for (const auto& e : table.entries)
            if (e.listed == listed) return e;
        ADD_FAILURE() << listed;
        return key_store::GenerationEntry{};
    };
    EXPECT_EQ(find("g07.k2." + P + "." + R2).generation, 0u);
    EXPECT_EQ(find("g07.k2." + P + "." + R2).pair, std::nullopt);
    EXPECT_EQ(find("g5.refused." + P + "." + R + ".0a1b").name, "refused." + P + "." + R + ".0a1b");
    store.fail_list = true;
    EXPECT_FALSE(key_store::generation_table(store));
}

TEST(KeyStore, HeldIdWalkAndConfirmedNames) {
    const std::set<KeyPair> held = {{P, R}, {P, R2}, {P, "FFFFFFFFFFFF"}};
    const std::set<KeyPair> dropped = {{P, R2}};
    const auto ids = key_store::held_id_walk({"ffffffffffff", "aabbccddeeff", R2, "not an id", "123456789ABC"}, P, held,
                                             dropped, [](std::string_view id) { return id == "FFFFFFFFFFFF"; });
    EXPECT_EQ(ids, std::vector<std::string>{R});
    EXPECT_EQ(key_store::confirmed_item_name(P, R), "k2." + P + "." + R);
    EXPECT_EQ(key_store::confirmed_item_name(P, "aabbccddeeff"), std::nullopt);
}

TEST(KeyStore, TheSystemStoresFailuresAreLoggedWithoutDetails) {
    auto inner = std::make_shared<test::MemoryKeyStore>();
    auto store = key_store::logged(inner);
    test::LogCapture log;
    inner->set("k2." + P + "." + R, K1);
    EXPECT_EQ(store->get("k2." + P + "." + R).value.view(), K1);
    EXPECT_EQ(store->get("absent").state, KeyRead::State::Absent);
    EXPECT_EQ(store->get("").state, KeyRead::State::Failed);  // no target: failed, nothing logged
    EXPECT_TRUE(log.records().empty());

    inner->fail_get = true;
    EXPECT_EQ(store->get("k2." + P + "." + R).state, KeyRead::State::Failed);
    EXPECT_FALSE(store->put("mark", "1"));
    inner->fail_list = true;
    EXPECT_FALSE(store->list());
    const auto records = log.records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].message, "recorder key store: an item could not be read");
    EXPECT_EQ(records[1].message, "recorder key store: an item could not be read");
    EXPECT_EQ(records[2].message, "recorder key store: the items could not be listed");
    EXPECT_FALSE(log.contains(K1));
}

}  // namespace key_store_test
}  // namespace velto::core::recorder_keys
