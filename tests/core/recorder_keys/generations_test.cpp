/*
 * Checks the layer that keeps every key ever filed for a pair but shows callers only the current
 * one. Generation 0 has the plain item name, and later ones carry a prefix such as "g1.". Which is
 * current follows from two sources together: the item names in the inner store, and a file listing
 * the fingerprints of superseded keys. Replacing a key therefore files a new item or marks the old
 * one, and deletes nothing. Adoption, marks and key listings are tested on top of that, mostly
 * over a memory store and at the end over the real Linux one.
 */
#include "core/recorder_keys/generations.h"

#include "core/recorder_keys/key_marks.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/faulty_file_ops.h"
#include "tests/support/log_capture.h"
#include "tests/support/memory_key_store.h"
#include "tests/support/temp_dir.h"

#if !defined(_WIN32)  // the road test runs over the Linux key store
#include "platform/linux/owner_key_store.h"
#include "platform/linux/sealer.h"
#endif

namespace velto::core::recorder_keys {
namespace generations_test {

namespace fs = std::filesystem;

const std::string P = "0f7cb0a6fe5494ca2edec485becd86d7";
const std::string R = "AABBCCDDEEFF";
const std::string R2 = "001122334455";
const std::string K1 = "000102030405060708090a0b0c0d0e0f";  // fingerprint 04263159fbf1b36e
const std::string K1_FP = "04263159fbf1b36e";
const std::string K2 = "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf";

// Takes a copy and sorts it, so a comparison does not depend on the order in which a store lists
// its items.
std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

class GenerationsTest : public ::testing::Test {
protected:
    // The order of these members matters: list needs the path of dir, and store needs inner and
    // list. They are destroyed in reverse, so the directory goes last.
    test::TempDir dir{"velto-generations"};
    // Shared with store, so a test can plant items under their prefixed names and look at what was
    // really written beneath the generation layer.
    std::shared_ptr<test::MemoryKeyStore> inner = std::make_shared<test::MemoryKeyStore>();
    std::shared_ptr<SupersededList> list = std::make_shared<SupersededList>(dir / std::string(kSupersededFile));
    GenerationStore store{inner, list};
};

TEST_F(GenerationsTest, AHandedOverKeyIsAdoptedUnderTheNextGenerationOnlyWhenItIsNew) {
    KeyNotes notes(dir / std::string(kKeyNotesFile));
    const std::string K2_FP = *owner_key::fingerprint_text(K2);
    const std::string upper_k2 = "A0A1A2A3A4A5A6A7A8A9AAABACADAEAF";
    inner->set("k2." + P + "." + R, K1);
    struct Case {
        std::string what, held_before, server_fp, key;
    };
    // Each row breaks one condition: the server's fingerprint must be in small letters and belong
    // to the key handed over, held_before must name the key this PC holds now, and the key must be
    // a new one.
    const std::vector<Case> not_applicable{
        {"server fingerprint of another form", K1_FP, "04263159FBF1B36E", K2},
        {"server names another key", K1_FP, K1_FP, K2},
        {"held before is not what this PC holds", K2_FP, K2_FP, K2},
        {"the key is already held", K1_FP, K1_FP, K1},
    };
    for (const auto& c : not_applicable)
        EXPECT_EQ(adopt_handed_over_key(store, notes, P, R, c.held_before, c.server_fp, c.key), Adoption::NotApplicable)
            << c.what;
    EXPECT_EQ(inner->items().size(), 1u);  // nothing filed

    // A failed write is told apart from a hand-over that does not apply. It also leaves the old
    // key in force: the same arguments, still naming K1 as held before, succeed once writing works
    // again.
    inner->fail_put = true;
    EXPECT_EQ(adopt_handed_over_key(store, notes, P, R, K1_FP, K2_FP, upper_k2), Adoption::FilingFailed);
    inner->fail_put = false;
    EXPECT_EQ(adopt_handed_over_key(store, notes, P, R, K1_FP, K2_FP, upper_k2), Adoption::Adopted);
    // The key came in capitals and is stored in small letters under the next generation. The old
    // key's fingerprint is marked as superseded, and the plain name now reads the new key.
    EXPECT_EQ(inner->value("g1.k2." + P + "." + R), K2);
    EXPECT_EQ(list->marked_fingerprints(P, R), std::vector<std::string>{K1_FP});
    EXPECT_EQ(store.get("k2." + P + "." + R).value.view(), K2);
    // Adopted once: the same hand-over again files nothing.
    EXPECT_EQ(adopt_handed_over_key(store, notes, P, R, K2_FP, K2_FP, K2), Adoption::NotApplicable);
}

TEST_F(GenerationsTest, TheStoreShowsOnlyEachPairsCurrentGenerationWithoutPrefixes) {
    inner->set("k2." + P + "." + R, K1);
    // Generation 1 is missing on purpose: the highest number present is the current one, gaps or
    // not.
    inner->set("g2.k2." + P + "." + R, K2);
    // Generations exist only for a pair's items. A prefixed name of another kind is left out of
    // the list and does not hide the plain "setup.install".
    inner->set("g2.setup.install", "x");
    inner->set("setup.install", "id");
    EXPECT_EQ(sorted(store.list().value()), (std::vector<std::string>{"k2." + P + "." + R, "setup.install"}));
    EXPECT_EQ(store.get("k2." + P + "." + R).value.view(), K2);
    EXPECT_EQ(store.get("setup.install").value.view(), "id");
    EXPECT_FALSE(store.put("k2." + P + "." + R, K1));  // the current key is there
    EXPECT_EQ(inner->value("g2.k2." + P + "." + R), K2);
    // Without the list of items the current generation can't be told, so the read fails instead of
    // falling back to the plain item, which may be an old key.
    inner->fail_list = true;
    EXPECT_EQ(store.get("k2." + P + "." + R).state, KeyRead::State::Failed);
    EXPECT_FALSE(store.list());
}

TEST_F(GenerationsTest, ASupersededKeysMarksStayWithItAndNewMarksGoToTheNextGeneration) {
    // The handle uses the same inner store and the same list as the fixture, so a mark filed
    // through list below takes effect in it at once.
    auto handle = key_store_stack(inner, list);
    inner->set("k2." + P + "." + R, K1);
    ASSERT_EQ(handle.put_mark_if_absent("refused." + P + "." + R + ".07c4"), KeyStoreHandle::MarkWrite::Written);
    ASSERT_EQ(handle.put_mark_if_absent("accepted." + P + "." + R + ".07c4"), KeyStoreHandle::MarkWrite::Written);
    EXPECT_EQ(key_store::has_refusal_mark(handle.store(), P, R), key_store::Answer::Yes);

    // The mark alone moves the pair on to generation 1, before any new key is filed there.
    ASSERT_TRUE(list->file_mark(P, R, K1_FP));
    // Generation 0 is superseded: its key and marks drop out; a refusal now lands under g1.
    EXPECT_EQ(handle.store().list(), std::vector<std::string>{});
    EXPECT_EQ(key_store::has_refusal_mark(handle.store(), P, R), key_store::Answer::No);
    EXPECT_EQ(handle.put_mark_if_absent("refused." + P + "." + R + ".0a1b"), KeyStoreHandle::MarkWrite::Written);
    EXPECT_EQ(inner->value("g1.refused." + P + "." + R + ".0a1b"), "1");
    EXPECT_EQ(inner->value("refused." + P + "." + R + ".07c4"), "1");  // never deleted
}

TEST_F(GenerationsTest, ASupersededListThatCannotBeReadShowsNoKeyAsCurrent) {
    test::FaultyFileOps ops;
    const auto file = dir / std::string(kSupersededFile);
    auto faulty = std::make_shared<SupersededList>(file, ops);
    GenerationStore over(inner, faulty);
    inner->set("k2." + P + "." + R, K1);
    // The mark is written while the file operations still work; only the reads after it are made
    // to fail.
    ASSERT_TRUE(faulty->file_mark(P, R, K1_FP));  // the key of generation 0 was replaced
    const std::string name = "k2." + P + "." + R;

    ops.fail(test::FaultyFileOps::Op::Read, std::string(kSupersededFile));
    // Failed, not Absent and not the key: if an unreadable list counted as empty, the replaced K1
    // would pass for current again. Writing is refused for the same reason.
    EXPECT_EQ(over.get(name).state, KeyRead::State::Failed);
    EXPECT_FALSE(over.list());
    EXPECT_FALSE(over.put(name, K2));
    EXPECT_EQ(inner->items().size(), 1u);
    EXPECT_TRUE(fs::exists(file));  // kept where it is, its mark with it

    ops.heal();
    // Once the list can be read, K1 is known as superseded and generation 1 holds nothing, so the
    // honest answer is Absent.
    EXPECT_EQ(over.get(name).state, KeyRead::State::Absent);
    EXPECT_EQ(over.list(), std::vector<std::string>{});
}

TEST_F(GenerationsTest, TheNextGenerationIsFiledUpTo63) {
    const std::string name = "k2." + P + "." + R;
    // With nothing stored yet the first filing already goes to g1, not to the plain name.
    ASSERT_TRUE(key_store::file_next_generation(store, name, K1));
    EXPECT_EQ(inner->value("g1." + name), K1);
    ASSERT_TRUE(key_store::file_next_generation(store, name, K2));
    EXPECT_EQ(inner->value("g2." + name), K2);
    EXPECT_EQ(store.get(name).value.view(), K2);
    // Only confirmed keys, the "k2." items, can be filed this way; a pending one is refused.
    EXPECT_FALSE(key_store::file_next_generation(store, "pending." + P + "." + R, K1));
    // 63 is the last number. With it in use the next filing fails and the item at g63 stays
    // current.
    inner->set("g63." + name, K1);
    EXPECT_FALSE(key_store::file_next_generation(store, name, K2));
    EXPECT_EQ(key_store::current_item_name(store, name), "g63." + name);
    EXPECT_EQ(key_store::current_item_name(store, "setup.install"), "setup.install");
}

TEST_F(GenerationsTest, APairWithEveryGenerationUsedHidesOnlyItself) {
    inner->set("g63.k2." + P + "." + R, K1);
    inner->set("k2." + P + "." + R2, K2);
    // The key in the last generation is superseded, and there is no generation 64 to move on to,
    // so this pair has no current generation left.
    ASSERT_TRUE(list->file_mark(P, R, K1_FP));
    test::LogCapture log;
    EXPECT_EQ(store.list(), std::vector<std::string>{"k2." + P + "." + R2});
    // Listed a second time to show that the warning is logged once for the pair and not on every
    // listing.
    EXPECT_EQ(store.list(), std::vector<std::string>{"k2." + P + "." + R2});
    EXPECT_EQ(log.records().size(), 1u);
    EXPECT_EQ(key_store::current_item_name(store, "k2." + P + "." + R), std::nullopt);
    // Marks need a current generation too, so they are refused for this pair, while the key of R2
    // is still listed.
    EXPECT_FALSE(store.put("refused." + P + "." + R + ".0a1b", "1"));
    EXPECT_EQ(key_store::list_keys(store, P)->size(), 1u);
}

#if !defined(_WIN32)
// The whole road over the real Linux key store: every object made anew in between, as after a restart.
TEST(GenerationsRoad, AKeyIsFiledRefusedSupersededAndReplacedOverTheRealStore) {
    test::TempDir dir("velto-key-road");
    const fs::path keys = dir / "recorder-keys";
    const fs::path list_file = dir / std::string(kSupersededFile);
    // Every call builds new store and list objects over the same files, so what a later block sees
    // must have been saved to disk. The sealer is passed by reference and is declared before the
    // handle in each block, so it outlives it.
    const auto stack = [&](platform::KeyFileSealer& sealer) {
        return key_store_stack(std::make_shared<platform::SealedFileKeyStore>(keys, sealer),
                               std::make_shared<SupersededList>(list_file));
    };
    const std::string pending = "pending." + P + "." + R;
    const std::string confirmed = "k2." + P + "." + R;
    {
        platform::KeyFileSealer sealer(dir / "sealer.key");
        auto handle = stack(sealer);
        ASSERT_TRUE(handle.store().put(pending, K1));
        ASSERT_TRUE(handle.store().put(confirmed, K1));
        ASSERT_EQ(handle.put_mark_if_absent("refused." + P + "." + R + ".07c4"), KeyStoreHandle::MarkWrite::Written);
    }
    {
        // Made again from the same key file; the items sealed in the first block must open with
        // it.
        platform::KeyFileSealer sealer(dir / "sealer.key");
        auto handle = stack(sealer);
        EXPECT_EQ(key_store::has_refusal_mark(handle.store(), P, R), key_store::Answer::Yes);
        SupersededList list(list_file);
        ASSERT_TRUE(list.file_mark(P, R, K1_FP));
        // The cast relies on key_store_stack having a GenerationStore on top; nothing checks that
        // at run time.
        auto& gens = static_cast<GenerationStore&>(handle.store());
        ASSERT_TRUE(key_store::file_next_generation(gens, confirmed, K2));
    }
    platform::KeyFileSealer sealer(dir / "sealer.key");
    auto handle = stack(sealer);
    // The pending item held the old key as well. It belongs to generation 0 and drops out of the
    // list together with the old confirmed key and its refusal mark.
    EXPECT_EQ(handle.store().list(), std::vector<std::string>{confirmed});
    EXPECT_EQ(handle.store().get(confirmed).value.view(), K2);
    EXPECT_EQ(key_store::has_refusal_mark(handle.store(), P, R), key_store::Answer::No);
    const auto listing = key_store::list_keys(handle.store(), P).value();
    ASSERT_EQ(listing.size(), 1u);
    EXPECT_EQ(listing[0].key.key, *owner_key::from_hex(K2));
    // The old items are all still there, under their own names.
    platform::SealedFileKeyStore raw(keys, sealer);
    EXPECT_EQ(sorted(raw.list().value()),
              sorted({"g1." + confirmed, confirmed, pending, "refused." + P + "." + R + ".07c4"}));
}
#endif

}  // namespace generations_test
}  // namespace velto::core::recorder_keys
