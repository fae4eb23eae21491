/*
 * Checks whom a read store's folder belongs to, and when its records are kept, adopted or wiped.
 * Opening goes by owner.bin; where that is missing, it matters whether a record opens for the
 * person and whether sealing works at all. Tests call drop_owner to close the store with its files
 * left in place, change the folder by hand, then open it again as a later run would. The rig's
 * sealer and file operations can be made to fail, to show that doubt or a cut-off wipe ends in an
 * error or a marker and not in a false success.
 */
#include <gtest/gtest.h>

#include "core/base/log.h"
#include "core/store/read_store.h"
#include "tests/support/log_capture.h"
#include "tests/support/store_rig.h"

namespace velto::core::store {
namespace {

namespace fs = std::filesystem;
using Op = test::FaultyFileOps::Op;

Stored doc(std::string key) { return {std::move(key), 200, "application/json", "{}", 1000}; }

class ReadStoreOwnerTest : public ::testing::Test {
protected:
    test::StoreRig rig;
    // Refers into rig, so rig must be declared first; folder below is read through it in turn.
    ReadStore& store = *rig.store;
    fs::path folder = store.folder();
    int hooks = 0;
    // Counts the calls the store makes to the hook given at opening.
    std::function<void()> hook = [this] { ++hooks; };

    // False means the folder was kept or newly made, true that it was wiped first, and an error
    // that the store did not open. Comparing with false therefore fails on an error too.
    std::expected<bool, std::string> open(const std::string& person) { return store.open_for(person, hook); }
    // A folder that belongs to `person`, with one record, and the store closed.
    void leave_store_of(const std::string& person) {
        // A failed ASSERT leaves only this helper; the calling test would run on.
        ASSERT_TRUE(open(person));
        ASSERT_TRUE(store.put(person, doc("k")));
        store.drop_owner();
    }
};

TEST_F(ReadStoreOwnerTest, FirstUseKeepAndReopen) {
    EXPECT_EQ(open("ann"), false);
    EXPECT_TRUE(fs::exists(folder / "owner.bin"));
    EXPECT_EQ(*store.owner(), "ann");
    ASSERT_TRUE(store.put("ann", doc("k")));
    // Already open for ann: nothing on disk is looked at, not even a wipe marker.
    test::write_text(store.wipe_marker(), "");
    // The marker planted above would bring on a wipe if it were seen, so equal counts and a record
    // that still opens show that the early return comes before any look at the disk.
    const auto looked = rig.ops.count(Op::Read) + rig.ops.count(Op::Status);
    EXPECT_EQ(open("ann"), false);
    EXPECT_EQ(rig.ops.count(Op::Read) + rig.ops.count(Op::Status), looked);
    EXPECT_TRUE(store.get("k"));
    // Must go before the store is closed, or the next opening would find it and wipe the folder.
    fs::remove(store.wipe_marker());

    store.drop_owner();
    test::write_text(folder / "order.bin", " 42\n");
    EXPECT_EQ(open("ann"), false);
    EXPECT_EQ(store.order_value(), 42u);
    EXPECT_TRUE(store.get("k"));
    EXPECT_EQ(hooks, 0);
}

TEST_F(ReadStoreOwnerTest, OrderFileReadsAsANumberOrZero) {
    struct Case {
        const char* text;
        std::uint64_t value;
    };
    // Space around the number and a leading plus are accepted; anything else that is not one whole
    // number gives 0. The largest 64-bit value, 18446744073709551615, is kept, and one more gives
    // 0 instead of wrapping or stopping at the maximum.
    for (const auto& c : {Case{"\t42\r\n", 42}, Case{"+7", 7}, Case{"abc", 0}, Case{"-1", 0}, Case{"", 0},
                          Case{"18446744073709551616", 0}, Case{"18446744073709551615", UINT64_MAX}, Case{"1 2", 0}}) {
        // Makes sure the folder exists before the file is planted. The value is then checked after
        // a second opening, since the planted file has to be read from a closed store.
        ASSERT_TRUE(open("ann"));
        store.drop_owner();
        test::write_text(folder / "order.bin", c.text);
        ASSERT_TRUE(open("ann"));
        EXPECT_EQ(store.order_value(), c.value) << c.text;
        store.drop_owner();
    }
}

TEST_F(ReadStoreOwnerTest, AnotherPersonsStoreIsWipedOnce) {
    leave_store_of("ann");
    fs::create_directories(folder / "sub");
    test::write_text(folder / "sub" / "f", "x");
    EXPECT_EQ(open("bob"), true);
    EXPECT_EQ(hooks, 1);
    EXPECT_EQ(store.order_value(), 0u);
    EXPECT_FALSE(fs::exists(folder / file_name_for("k")));
    EXPECT_FALSE(fs::exists(folder / "sub"));
    EXPECT_FALSE(fs::exists(store.wipe_marker()));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), 1);  // the new owner file alone
    store.drop_owner();
    // The wipe left bob as the recorded owner, so his second opening keeps the folder.
    EXPECT_EQ(open("bob"), false);
}

TEST_F(ReadStoreOwnerTest, StoreWithoutOwnerFileIsAdoptedOrWiped) {
    // One of ann's records opens: adopted, nothing deleted, no line.
    leave_store_of("ann");
    fs::remove(folder / "owner.bin");
    {
        velto::test::LogCapture capture;
        EXPECT_EQ(open("ann"), false);
        EXPECT_TRUE(capture.records().empty());
    }
    EXPECT_TRUE(fs::exists(folder / "owner.bin"));
    EXPECT_TRUE(store.get("k"));

    // Bob adopts a folder that holds one of his records next to ann's; ann's does not open for him.
    store.drop_owner();
    fs::remove(folder / "owner.bin");
    // Sealed by hand under the label joined with "bob", which is what lets it open for him and not
    // for ann.
    test::write_text(folder / file_name_for("mine"),
                     *rig.sealer.seal(to_json(doc("mine")), std::string(kReadStoreLabel) + "bob"));
    EXPECT_EQ(open("bob"), false);
    EXPECT_TRUE(store.get("mine"));
    EXPECT_FALSE(store.get("k"));
    // Ann's record is as good as absent for bob, yet its file stays: one record that opens is
    // enough to adopt the folder, and adopting deletes nothing.
    EXPECT_FALSE(store.has("k"));
    EXPECT_TRUE(fs::exists(folder / file_name_for("k")));
    store.drop_owner();

    // Nothing opens for carol and sealing works: warned, hook, wiped.
    fs::remove(folder / "owner.bin");
    {
        velto::test::LogCapture capture;
        EXPECT_EQ(open("carol"), true);
        EXPECT_TRUE(capture.contains("read store: owner unknown (missing) and nothing opens for this person; wiped"));
    }
    // Only carol's opening called the hook; the two adoptions before it did not.
    EXPECT_EQ(hooks, 1);
    EXPECT_FALSE(fs::exists(folder / file_name_for("mine")));
}

TEST_F(ReadStoreOwnerTest, NothingIsDeletedWhileSealingDoesNotWork) {
    leave_store_of("ann");
    fs::remove(folder / "owner.bin");
    // With sealing broken, a record that fails to open says nothing about whose it is, so the
    // opening must end in an error and leave the folder, the counter and the hook alone.
    rig.sealer.set_broken(true);
    const auto counter = store.change_counter();
    auto opened = open("bob");
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "read store owner unknown: missing");
    EXPECT_TRUE(fs::exists(folder / file_name_for("k")));
    EXPECT_EQ(store.owner(), std::nullopt);
    EXPECT_EQ(store.change_counter(), counter);
    EXPECT_EQ(hooks, 0);
    EXPECT_FALSE(store.wipe("bob"));  // undecided, and not sure
    EXPECT_TRUE(fs::exists(folder / file_name_for("k")));
}

TEST_F(ReadStoreOwnerTest, CutOffWipeLeavesItsMarkerAndIsFinishedAtTheNextOpening) {
    leave_store_of("ann");
    ASSERT_TRUE(open("ann"));
    ASSERT_TRUE(store.put("ann", doc("held")));
    ASSERT_TRUE(store.put("ann", doc("other")));
    // One file that refuses to go cuts the wipe short. The checks below show that the rest is
    // still attempted: "other" and order.bin are gone, while owner.bin and the marker remain for
    // the next opening to act on.
    rig.ops.fail(Op::Remove, file_name_for("held"), std::errc::device_or_resource_busy);
    {
        velto::test::LogCapture capture;
        store.wipe_all();
        EXPECT_TRUE(capture.contains("read store wipe: "));
        EXPECT_TRUE(capture.contains("it is finished at the next start"));
    }
    EXPECT_EQ(store.owner(), std::nullopt);
    EXPECT_FALSE(fs::exists(folder / "order.bin"));
    EXPECT_FALSE(fs::exists(folder / file_name_for("other")));
    EXPECT_TRUE(fs::exists(folder / file_name_for("held")));
    EXPECT_TRUE(fs::exists(folder / "owner.bin"));
    EXPECT_TRUE(fs::exists(store.wipe_marker()));

    // The next opening (even for the same person) runs the wipe again first.
    auto again = open("ann");
    ASSERT_FALSE(again);
    // A search that may match only at position 0, so this tests how the message begins; the cause
    // after it is left open.
    EXPECT_EQ(again.error().rfind("read store wipe unfinished: ", 0), 0u) << again.error();
    rig.ops.heal();
    // True although the folder was ann's own: the result tells of a wipe, not of a change of
    // person.
    EXPECT_EQ(open("ann"), true);
    EXPECT_EQ(hooks, 2);
    EXPECT_FALSE(fs::exists(folder / file_name_for("held")));
    EXPECT_FALSE(fs::exists(store.wipe_marker()));
}

TEST_F(ReadStoreOwnerTest, WipeNeverFollowsALinkOutOfTheFolder) {
    test::TempDir outside{"velto-outside"};
    test::write_text(outside / "precious", "keep");
    ASSERT_TRUE(open("ann"));
    if (!test::try_link(outside.path(), folder / "link-dir", true)) GTEST_SKIP() << "this system makes no links";
    fs::create_symlink(outside / "precious", folder / "link-file");
    fs::create_directories(folder / "sub");
    // A link one level down, to show that the rule holds inside subfolders as well as at the top.
    fs::create_directory_symlink(outside.path(), folder / "sub" / "inner-link");
    store.wipe_all();
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(test::read_text(outside / "precious"), "keep");

    // The store folder itself a link: the link goes, what it points to stays.
    fs::create_directory_symlink(outside.path(), folder);
    store.wipe_all();
    // symlink_status looks at the link itself; a plain exists on the path would follow it and
    // answer for the outside folder.
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder)));
    EXPECT_EQ(test::read_text(outside / "precious"), "keep");
}

TEST_F(ReadStoreOwnerTest, FinishingACutOffSignOut) {
    EXPECT_TRUE(store.finish_sign_out_wipe("ann"));  // nothing there: wiped, trivially

    leave_store_of("bob");
    // The owner file names bob, so ann's unfinished sign-out has no claim on the folder and the
    // record stays.
    EXPECT_FALSE(store.finish_sign_out_wipe("ann"));
    EXPECT_TRUE(fs::exists(folder / file_name_for("k")));

    fs::remove(folder / "owner.bin");
    // Without an owner file the whole folder goes, even though the record in it is bob's. wipe is
    // more careful in the same state, as the end of the next test shows.
    EXPECT_TRUE(store.finish_sign_out_wipe("ann"));
    EXPECT_FALSE(fs::exists(folder));

    leave_store_of("ann");
    // An owner file that is there but cannot be read is not treated like a missing one: nothing is
    // deleted and the result is false.
    rig.ops.fail(Op::Read, "owner.bin");
    velto::test::LogCapture capture;
    EXPECT_FALSE(store.finish_sign_out_wipe("ann"));
    EXPECT_TRUE(capture.contains("read store: owner unknown ("));
    EXPECT_TRUE(capture.contains("); left for the next sign-in to decide"));
    EXPECT_TRUE(fs::exists(folder / file_name_for("k")));
}

TEST_F(ReadStoreOwnerTest, OwnerMatchAndWipeForAnAccount) {
    EXPECT_EQ(store.owner_match("ann"), OwnerMatch::NoStore);
    EXPECT_TRUE(store.wipe("ann"));
    fs::create_directories(folder);
    // A folder with no owner file is undecided even when it is empty.
    EXPECT_EQ(store.owner_match("ann"), OwnerMatch::Undecided);
    EXPECT_TRUE(store.wipe("ann"));  // sealing works and nothing of ann's opens

    leave_store_of("ann");
    EXPECT_EQ(store.owner_match("ann"), OwnerMatch::Same);
    EXPECT_EQ(store.owner_match("bob"), OwnerMatch::Other);

    // This opening wipes ann's records, so the "k" put next is bob's alone.
    ASSERT_TRUE(open("bob"));
    ASSERT_TRUE(store.put("bob", doc("k")));
    const auto reads = rig.ops.count(Op::Read);
    EXPECT_EQ(store.owner_match("ann"), OwnerMatch::Other);
    EXPECT_TRUE(store.wipe("ann"));  // open for someone else: nothing read, nothing touched
    EXPECT_EQ(rig.ops.count(Op::Read), reads);
    EXPECT_TRUE(store.get("k"));

    const auto generation = store.owner_generation();
    EXPECT_TRUE(store.wipe("bob"));
    EXPECT_EQ(store.owner(), std::nullopt);
    // Wiping the open store closes it and moves the generation on by exactly one.
    EXPECT_EQ(store.owner_generation(), generation + 1);
    EXPECT_FALSE(fs::exists(folder));

    // Undecided with a record that cannot be read: not sure.
    leave_store_of("bob");
    fs::remove(folder / "owner.bin");
    // The unreadable record might be ann's, so wipe cannot promise that nothing of hers is left
    // and returns false. Once it can be read and does not open for her, the answer is true with
    // the file still in place.
    rig.ops.fail(Op::Read, file_name_for("k"));
    EXPECT_EQ(store.owner_match("ann"), OwnerMatch::Undecided);
    EXPECT_FALSE(store.wipe("ann"));
    rig.ops.heal();
    EXPECT_TRUE(store.wipe("ann"));
    EXPECT_TRUE(fs::exists(folder / file_name_for("k")));  // bob's, left alone
}

}  // namespace
}  // namespace velto::core::store
