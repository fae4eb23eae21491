#include "core/recorder_keys/superseded.h"

#include <gtest/gtest.h>

#include "tests/support/faulty_file_ops.h"
#include "tests/support/memory_key_store.h"
#include "tests/support/temp_dir.h"

namespace velto::core::recorder_keys {
namespace superseded_test {

namespace fs = std::filesystem;
using Op = test::FaultyFileOps::Op;

const std::string P = "0f7cb0a6fe5494ca2edec485becd86d7";
const std::string Q = "1111111111111111aaaaaaaaaaaaaaaa";
const std::string R = "AABBCCDDEEFF";
const std::string R2 = "001122334455";
const std::string F1 = "0123456789abcdef";
const std::string F2 = "fedcba9876543210";
const std::string K1 = "000102030405060708090a0b0c0d0e0f";  // fingerprint 04263159fbf1b36e
const std::string K1_FP = "04263159fbf1b36e";

class SupersededTest : public ::testing::Test {
protected:
    test::TempDir dir{"velto-superseded"};
    fs::path file = dir / std::string(kSupersededFile);
    test::FaultyFileOps ops;
    SupersededList list{file, ops};
};

TEST_F(SupersededTest, MarksAreAppendedOnceAndATornLineIsClosedFirst) {
    EXPECT_EQ(list.read_marks(), std::set<SupersedeMark>{});  // a missing file holds nothing
    ASSERT_TRUE(list.file_mark(P, R, F1));
    EXPECT_EQ(test::read_text(file), P + "|" + R + "|" + F1 + "\n");
    ASSERT_TRUE(list.file_mark(P, R, F1));  // already there: nothing written
    EXPECT_EQ(ops.count(Op::Append), 1u);

    // A line cut off in writing is not read, and is closed before the next line.
    test::write_text(file, test::read_text(file) + Q + "|" + R + "|01");
    EXPECT_EQ(list.marked_fingerprints(Q, R), std::vector<std::string>{});
    ASSERT_TRUE(list.file_mark(Q, R2, F2));
    EXPECT_EQ(test::read_text(file),
              P + "|" + R + "|" + F1 + "\n" + Q + "|" + R + "|01|torn\n" + Q + "|" + R2 + "|" + F2 + "\n");
    EXPECT_EQ(list.marked_recorders(Q), std::vector<std::string>{R2});

    // CRLF lines and empty lines read; bad forms are refused before anything is touched.
    EXPECT_FALSE(list.file_mark(P, "aabbccddeeff", F1));
    EXPECT_FALSE(list.file_mark(P, R, "0123456789ABCDEF"));
    EXPECT_FALSE(list.file_mark("0F7cb0a6fe5494ca2edec485becd86d7", R, F1));
    test::write_text(file, "\r\n" + P + "|" + R2 + "|" + F1 + "\r\n\n");
    EXPECT_EQ(list.marked_recorders(P), std::vector<std::string>{R2});
    EXPECT_TRUE(test::unreadable_copies(dir.path()).empty());
}

TEST_F(SupersededTest, ADamagedFileIsMovedAsideButItsMarksAreKeptAndFiledAgain) {
    test::write_text(file, P + "|" + R + "|" + F1 + "\n" + P + "|" + R + "|0123456789ABCDEF\n");
    // The list counts the readable mark for this run: the replaced key stays replaced.
    EXPECT_EQ(list.marked_fingerprints(P, R), std::vector<std::string>{F1});
    EXPECT_EQ(test::unreadable_copies(dir.path()).size(), 1u);
    EXPECT_FALSE(fs::exists(file));

    // The next filing writes it into the new file with the new mark.
    ASSERT_TRUE(list.file_mark(Q, R2, F2));
    EXPECT_EQ(test::read_text(file), P + "|" + R + "|" + F1 + "\n" + Q + "|" + R2 + "|" + F2 + "\n");
    SupersededList after_restart(file, ops);
    EXPECT_EQ(after_restart.marked_fingerprints(P, R), std::vector<std::string>{F1});
}

TEST_F(SupersededTest, AFailedReadKeepsTheFileAndFailsTheQueriesUntilItReads) {
    test::write_text(file, P + "|" + R + "|" + F1 + "\n");
    ops.fail(Op::Read, std::string(kSupersededFile));
    EXPECT_EQ(list.all_marks(), std::nullopt);
    EXPECT_EQ(list.marked_fingerprints(P, R), std::nullopt);
    EXPECT_FALSE(list.file_mark(P, R, F2));
    // Setting a key aside never waits for the file.
    EXPECT_TRUE(list.set_aside_for_run(P, R, F2));
    EXPECT_EQ(ops.count(Op::Rename), 0u);
    EXPECT_TRUE(test::unreadable_copies(dir.path()).empty());

    // Once the file reads again its marks are all there.
    ops.heal();
    EXPECT_EQ(list.marked_fingerprints(P, R), (std::vector<std::string>{F1, F2}));

    // A damaged file whose move aside fails fails the queries as well, and stays.
    test::write_text(file, "not a mark\n");
    ops.fail(Op::Rename, std::string(kSupersededFile));
    EXPECT_EQ(list.all_marks(), std::nullopt);
    EXPECT_EQ(test::read_text(file), "not a mark\n");
    ops.heal();
    EXPECT_EQ(SupersededList(std::nullopt).all_marks(), std::nullopt);
    EXPECT_FALSE(SupersededList(std::nullopt).set_aside_for_run(P, R, F1));
    EXPECT_FALSE(SupersededList(std::nullopt).file_mark(P, R, F1));

    // A failed append is no filing.
    ops.fail(Op::Append, std::string(kSupersededFile));
    EXPECT_FALSE(list.file_mark(P, R, F1));
}

TEST_F(SupersededTest, SetAsideKeysComeBackOrStayAsideForGood) {
    ASSERT_TRUE(list.set_aside_for_run(P, R, F1));
    EXPECT_EQ(list.marked_fingerprints(P, R), std::vector<std::string>{F1});
    EXPECT_FALSE(fs::exists(file));  // only in memory

    EXPECT_FALSE(list.clear_mark(P, R, "0123456789ABCDEF"));
    EXPECT_TRUE(list.clear_mark(P, R, F1));
    EXPECT_FALSE(list.clear_mark(P, R, F1));

    ASSERT_TRUE(list.set_aside_for_run(P, R, F1));
    ASSERT_TRUE(list.set_aside_for_run(P, R, F2));
    EXPECT_FALSE(list.file_set_aside_keys(P, R, K1_FP, std::nullopt));              // this PC holds no key
    EXPECT_FALSE(list.file_set_aside_keys(P, R, K1_FP, std::string_view(F1)));      // the fingerprints differ
    EXPECT_FALSE(list.file_set_aside_keys(P, R2, K1_FP, std::string_view(K1_FP)));  // nothing set aside there
    EXPECT_FALSE(list.file_set_aside_keys(P, R, F1, std::string_view(F1)));         // the server's key is set aside
    EXPECT_FALSE(fs::exists(file));

    ops.fail(Op::Append, std::string(kSupersededFile));
    EXPECT_FALSE(list.file_set_aside_keys(P, R, K1_FP, std::string_view(K1_FP)));
    EXPECT_EQ(list.run_marks_for(P, R), (std::vector<std::string>{F1, F2}));  // still aside for the run
    ops.heal();
    EXPECT_TRUE(list.file_set_aside_keys(P, R, K1_FP, std::string_view(K1_FP)));
    EXPECT_TRUE(list.run_marks_for(P, R).empty());
    EXPECT_EQ(SupersededList(file).marked_fingerprints(P, R), (std::vector<std::string>{F1, F2}));
}

TEST_F(SupersededTest, ReplacedRecordersAndConfirmedKeys) {
    test::MemoryKeyStore store;
    ASSERT_TRUE(list.file_mark(P, R, F1));
    ASSERT_TRUE(list.file_mark(P, R2, F1));
    ASSERT_TRUE(list.file_mark(P, "FFFFFFFFFFFF", F1));
    store.set("k2." + P + "." + R, "not a key");  // present though unreadable: not replaced
    store.set("pending." + P + "." + R2, K1);     // a pending key does not count
    EXPECT_EQ(superseded::superseded_keys(list, store, P), (std::vector<std::string>{R2, "FFFFFFFFFFFF"}));
    store.fail_list = true;
    EXPECT_TRUE(superseded::superseded_keys(list, store, P).empty());

    EXPECT_TRUE(superseded::has_confirmed_key(store, P, R));  // unlistable: the caller does nothing
    store.fail_list = false;
    EXPECT_FALSE(superseded::has_confirmed_key(store, P, R));  // the item does not read as a key
    store.set("k2." + P + ".FFFFFFFFFFFF", K1);
    EXPECT_TRUE(superseded::has_confirmed_key(store, P, "FFFFFFFFFFFF"));
    test::MemoryKeyStore empty;
    EXPECT_FALSE(superseded::has_confirmed_key(empty, P, R));
}

TEST_F(SupersededTest, TheGenerationMovesOnWhenItsKeyIsSuperseded) {
    test::MemoryKeyStore store;
    const auto gen = [&] { return superseded::key_generation(store, list, *key_store::generation_table(store), P, R); };
    EXPECT_EQ(gen(), (superseded::Generation{true, 0}));
    store.set("k2." + P + "." + R, K1);
    EXPECT_EQ(gen(), (superseded::Generation{true, 0}));
    ASSERT_TRUE(list.file_mark(P, R, K1_FP));
    EXPECT_EQ(gen(), (superseded::Generation{true, 1}));

    // The pending key of the current generation superseded moves it on as well.
    store.set("g5.k2." + P + "." + R, "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf");
    store.set("g5.pending." + P + "." + R, K1);
    EXPECT_EQ(gen(), (superseded::Generation{true, 6}));
    store.set("g63.k2." + P + "." + R, K1);
    EXPECT_EQ(gen(), (superseded::Generation{false, 64}));

    // While the marks cannot be read no generation is current, so no replaced key is used.
    ops.fail(Op::Read, std::string(kSupersededFile));
    EXPECT_EQ(gen(), std::nullopt);
    ops.heal();
    SupersededList no_file(std::nullopt);
    EXPECT_EQ(superseded::key_generation(store, no_file, *key_store::generation_table(store), P, R),
              (superseded::Generation{true, 63}));

    EXPECT_EQ(superseded::key_fingerprint_text(*owner_key::from_hex(K1)), K1_FP);
}

}  // namespace superseded_test
}  // namespace velto::core::recorder_keys
