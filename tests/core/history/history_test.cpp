/*
 * Drives a dictation history through load, add, clear and wipe against real files, with a test
 * sealer, a file layer that fails on request and a clock moved by hand. Loading again with the
 * same fixture stands for a restart, so a second load shows what really reached the disk. Each
 * owner has one sealed .bin file, newest item first, written by way of a .tmp file and a rename.
 * Loading sweeps the folder, moves aside a file it cannot use and merges an older .json list.
 * Files planted by a test must therefore be in place before the load that should see them.
 */
#include "core/history/history.h"

#include <gtest/gtest.h>

#include "core/base/log.h"
#include "tests/support/faulty_file_ops.h"
#include "tests/support/heap_use.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_sealer.h"

namespace velto::core::history {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Op = test::FaultyFileOps::Op;

// Items differ just by time and, if given, text, so a test can follow an item by its at_ms.
HistoryItem item(std::uint64_t at, std::string text = "hello there") {
    return {at, std::move(text), 1500, std::string("notepad.exe"), std::uint64_t{200}};
}

class HistoryTest : public ::testing::Test {
protected:
    test::TempDir dir{"velto-history"};
    // The key lies beside the dictations folder, not in it, so files() never lists it. Loads
    // within one test share this key and can open each other's files.
    test::TestSealer sealer{dir.path() / "key" / "sealer.key"};
    test::FaultyFileOps ops;
    // The start time shows up in the names of files moved aside, so the expected names are this
    // number plus the time slept.
    base::ManualClock clock{std::chrono::system_clock::time_point(std::chrono::milliseconds(1'700'000'000'000))};
    fs::path folder = dir.path() / "dictations";

    History load(std::optional<std::string> owner = "auth0|ann", std::size_t limit = kHistoryLimit) {
        return History::load(folder, std::move(owner), limit, sealer, ops, clock);
    }
    // The history folder does not exist until something is written, so a missing folder counts as
    // no files.
    std::vector<std::string> files() const {
        std::vector<std::string> out;
        if (fs::exists(folder))
            for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    // The label ties sealed text to its owner: the same key with another owner's label does not
    // open it.
    std::string label(const std::string& owner = "auth0|ann") const { return std::string(kHistoryLabel) + owner; }
};

TEST(HistoryItems, JsonFormAndLenientReading) {
    const std::vector<HistoryItem> items = {item(2), {1, "a\"b", 0, std::nullopt, std::nullopt}};
    // Absent optional fields are left out of the text, not written as null.
    EXPECT_EQ(items_json(items),
              R"([{"at_ms":2,"text":"hello there","duration_ms":1500,"target_app":"notepad.exe","transcribe_ms":200},)"
              R"({"at_ms":1,"text":"a\"b","duration_ms":0}])");
    EXPECT_EQ(items_from_json(items_json(items)), items);
    // Reading accepts more than is written: keys in another order, unknown keys, null for an
    // absent field, and an item as an array in the order time, text, duration, app, transcribe
    // time.
    EXPECT_EQ(
        items_from_json(R"([{"text":"t","extra":1,"duration_ms":0,"at_ms":3,"target_app":null},[4,"u",5,null,6]])"),
        (std::vector<HistoryItem>{{3, "t", 0, std::nullopt, std::nullopt}, {4, "u", 5, std::nullopt, 6}}));
    // A missing or repeated key, a negative or fractional time, an object in place of the list and
    // an array item that is too short each make the whole read fail.
    for (const char* bad :
         {R"([{"text":"t","duration_ms":0}])", R"([{"at_ms":1,"at_ms":1,"text":"t","duration_ms":0}])",
          R"([{"at_ms":-1,"text":"t","duration_ms":0}])", R"([{"at_ms":1.5,"text":"t","duration_ms":0}])", R"({})",
          R"([[1,"t"]])"})
        EXPECT_FALSE(items_from_json(bad)) << bad;
}

TEST_F(HistoryTest, FirstDictationMakesTheSealedFileAndTheLimitHolds) {
    History h = load();
    EXPECT_TRUE(h.items().empty());
    ASSERT_TRUE(h.add(item(1)));
    EXPECT_EQ(files(), (std::vector<std::string>{"auth0ann.bin"}));
    const std::string sealed = test::read_text(folder / "auth0ann.bin");
    EXPECT_EQ(sealed.find("hello"), std::string::npos);
    EXPECT_EQ(*sealer.open(sealed, label()), items_json({item(1)}));
    EXPECT_FALSE(sealer.open(sealed, label("auth0|bob")));

    // A file holding 150 items loads as it is and is cut to 100 at the next add.
    std::vector<HistoryItem> many;
    for (std::uint64_t i = 150; i >= 1; --i) many.push_back(item(i));
    test::write_text(folder / "auth0ann.bin", *sealer.seal(items_json(many), label()));
    History full = load();
    EXPECT_EQ(full.items().size(), 150u);
    ASSERT_TRUE(full.add(item(151)));
    ASSERT_EQ(full.items().size(), 100u);
    EXPECT_EQ(full.items().front().at_ms, 151u);
    // 150 loaded items and the new one make 151; keeping the newest 100 leaves 151 down to 52.
    EXPECT_EQ(full.items().back().at_ms, 52u);
    // Shows that the cut list was also written, not just shortened in memory.
    EXPECT_EQ(load().items(), full.items());
}

TEST_F(HistoryTest, OnlyTheOwnerAddsAndClearWritesAnEmptyList) {
    History h = load();
    // An item for another owner is dropped but still reported as success, and no file is made for
    // it.
    ASSERT_TRUE(h.add_if_owner("auth0|bob", item(1)));
    EXPECT_TRUE(h.items().empty());
    EXPECT_TRUE(files().empty());
    ASSERT_TRUE(h.add_if_owner("auth0|ann", item(2)));
    ASSERT_TRUE(h.clear());
    // Clearing keeps the file and seals an empty list into it.
    EXPECT_EQ(*sealer.open(test::read_text(folder / "auth0ann.bin"), label()), "[]");

    History nobody = load(std::nullopt);
    EXPECT_EQ(nobody.owner(), std::nullopt);
    // Without an owner, add succeeds and keeps nothing.
    ASSERT_TRUE(nobody.add(item(3)));
    EXPECT_TRUE(nobody.items().empty());
}

TEST_F(HistoryTest, AFileThatDoesNotOpenIsMovedAside) {
    test::TempDir other_key{"velto-other-key"};
    test::TestSealer stranger(other_key / "sealer.key");
    fs::create_directories(folder);
    // The label is right but the key is not, so the file reads well and fails to open.
    test::write_text(folder / "auth0ann.bin", *stranger.seal(items_json({item(1)}), label()));
    // One moved aside in the same millisecond already.
    test::write_text(folder / "auth0ann.unreadable-1700000000100.bin", "earlier");
    velto::test::LogCapture capture;
    History h = load();
    EXPECT_TRUE(h.items().empty());
    EXPECT_FALSE(h.unread());
    EXPECT_TRUE(capture.contains("dictation history does not open; moved aside"));
    EXPECT_EQ(clock.sleeps(), (std::vector<std::chrono::milliseconds>{100ms}));  // the second attempt
    // The load waits 100 ms and tries again, so the stamp is 1700000000000 + 100. That name is
    // taken, so -1 is added and the earlier file is not overwritten.
    EXPECT_EQ(files(), (std::vector<std::string>{"auth0ann.unreadable-1700000000100-1.bin",
                                                 "auth0ann.unreadable-1700000000100.bin"}));
    ASSERT_TRUE(h.add(item(2)));
    EXPECT_EQ(load().items().size(), 1u);
}

// A history file larger than a history can be (a sparse file of 200 MB) is not read: it is moved
// aside at once as one that does not open, for next to no memory, and the history goes on.
TEST_F(HistoryTest, AFileLargerThanAHistoryCanBeIsMovedAsideUnread) {
    fs::create_directories(folder);
    test::write_sparse(folder / "auth0ann.bin", 200'000'000);
    velto::test::LogCapture capture;
    std::optional<History> h;
    // The result is held outside the lambda so that it can be checked after the measurement.
    const auto use = test::heap_use_of([&] { h = load(); });
    EXPECT_TRUE(h->items().empty());
    EXPECT_FALSE(h->unread());
    EXPECT_TRUE(capture.contains("dictation history is larger than the 6553600 bytes it can hold; moved aside"));
    // The size alone decides, so there is no second attempt and the stamp is the start time with
    // nothing added.
    EXPECT_TRUE(clock.sleeps().empty());
    EXPECT_EQ(files(), (std::vector<std::string>{"auth0ann.unreadable-1700000000000.bin"}));
    EXPECT_EQ(fs::file_size(folder / "auth0ann.unreadable-1700000000000.bin"), 200'000'000u);
    // The measurement can be absent; the limit of 256 KiB is then not checked.
    if (use) {
        EXPECT_LT(use->peak, 256u << 10);
    }
    ASSERT_TRUE(h->add(item(2)));
    EXPECT_EQ(load().items().size(), 1u);
}

TEST_F(HistoryTest, AHistoryThatCannotBeReadNowIsNeverWrittenOver) {
    {
        History h = load();
        ASSERT_TRUE(h.add(item(1)));
    }
    const std::string before = test::read_text(folder / "auth0ann.bin");
    ops.fail(Op::Read, "auth0ann.bin");
    History h;
    {
        velto::test::LogCapture capture;
        h = load();
        EXPECT_TRUE(capture.contains("dictation history cannot be read now; left as it is: PermissionDenied"));
    }
    // While unread is set, the file may hold items that memory lacks, so saving now would lose
    // them.
    EXPECT_TRUE(h.unread());
    // The first add re-reads at once; while it stays locked, adds within 5 s keep their items only.
    for (std::uint64_t at : {2, 3}) {
        auto added = h.add(item(at));
        ASSERT_FALSE(added);
        // The add reports failure, but the item stays in memory and joins the file's items once it
        // can be read.
        EXPECT_EQ(added.error(), "the dictation history cannot be read now; not written over");
        clock.advance(2s);
    }
    EXPECT_FALSE(h.clear());
    // A refused clear drops nothing: items 2 and 3 are still held.
    EXPECT_EQ(h.items().size(), 2u);
    EXPECT_EQ(test::read_text(folder / "auth0ann.bin"), before);

    ops.heal();
    // The fault is gone, but the last re-read was at 0 s and the clock stands at 4 s, so this add
    // is refused and its item kept. At 5 s the next add reads the file and merges: item 1 from
    // disk, 2 to 5 from memory.
    auto early = h.add(item(4));  // 4 s after the last re-read: not yet
    ASSERT_FALSE(early);
    clock.advance(1s);
    ASSERT_TRUE(h.add(item(5)));
    EXPECT_FALSE(h.unread());
    const History reloaded = load();
    std::vector<std::uint64_t> times;
    for (const auto& i : reloaded.items()) times.push_back(i.at_ms);
    EXPECT_EQ(times, (std::vector<std::uint64_t>{5, 4, 3, 2, 1}));
}

TEST_F(HistoryTest, OlderSealedListIsMergedAndRemoved) {
    {
        History h = load();
        ASSERT_TRUE(h.add(item(10)));
    }
    auto sealed = [&](const std::vector<HistoryItem>& items) { return *sealer.seal(items_json(items), label()); };
    test::write_text(folder / "auth0ann.json", sealed({item(30), item(10), item(20)}));
    test::write_text(folder / "someone.json", "[]");
    History h = load();
    std::vector<std::uint64_t> times;
    for (const auto& i : h.items()) times.push_back(i.at_ms);
    // Time 10 is in both lists and appears once; the result is sorted newest first whatever the
    // order in the older list.
    EXPECT_EQ(times, (std::vector<std::uint64_t>{30, 20, 10}));
    // The older list goes once its items are in the sealed file. someone.json, under another stem,
    // is gone after the load too.
    EXPECT_EQ(files(), (std::vector<std::string>{"auth0ann.bin"}));

    // When the merged list cannot be sealed, the older list stays.
    test::write_text(folder / "auth0ann.json", sealed({item(40)}));
    // Saving renames the .tmp file over the .bin, so this fault stops the save at its last step.
    // The .tmp is cleaned up, and item 40 stays in the .json.
    ops.fail(Op::Rename, "auth0ann.tmp");
    velto::test::LogCapture capture;
    load();
    EXPECT_TRUE(capture.contains("dictation history not sealed yet, the older list is kept: "));
    EXPECT_TRUE(fs::exists(folder / "auth0ann.json"));
    EXPECT_FALSE(fs::exists(folder / "auth0ann.tmp"));
}

// A plain list, or one sealed for somebody else, placed beside the history never joins it.
TEST_F(HistoryTest, OlderListsNotSealedForThePersonAreNotMerged) {
    {
        History h = load();
        ASSERT_TRUE(h.add(item(10)));
    }
    // The first text is not sealed at all; the second is sealed with the right key but under bob's
    // label.
    for (const std::string& planted :
         {items_json({item(50)}), *sealer.seal(items_json({item(60)}), label("auth0|bob"))}) {
        test::write_text(folder / "auth0ann.json", planted);
        History h = load();
        ASSERT_EQ(h.items().size(), 1u);
        EXPECT_EQ(h.items()[0].at_ms, 10u);
    }
}

TEST_F(HistoryTest, WipeRemovesThePersonsFilesOrMarksThemForLater) {
    History h = load();
    ASSERT_TRUE(h.add(item(1)));
    for (const char* n : {"auth0ann.tmp", "auth0ann.unreadable.bin", "auth0ann.unreadable-5.bin", "other.bin"})
        test::write_text(folder / n, "x");
    ops.fail(Op::Remove, "auth0ann.bin");
    h.wipe_files();
    EXPECT_EQ(h.owner(), std::nullopt);
    EXPECT_TRUE(h.items().empty());
    // Three of the four files of the stem are gone, with or without a stamp in the name. The one
    // that could not be removed stays beside the new mark, and other.bin is not touched by a wipe.
    EXPECT_EQ(files(), (std::vector<std::string>{"auth0ann.bin", "auth0ann.wipe", "other.bin"}));
    ASSERT_TRUE(h.add(item(2)));  // closed: dropped

    ops.heal();
    History again = load();  // the mark makes the load remove the files before reading
    EXPECT_TRUE(again.items().empty());
    // other.bin is gone as well, because a load for ann sweeps the files of other people.
    EXPECT_TRUE(files().empty());
}

}  // namespace
}  // namespace velto::core::history
