/*
 * Checks the list of watched recordings kept in notes-watch.json, mostly by comparing the exact
 * text on disk after a call. The fixture gives each test a fresh folder and passes the list a
 * FaultyFileOps, which counts writes and can make reads or renames fail. Some tests plant the file
 * by hand first, to show how old, untidy or malformed content is met. The time is passed in as a
 * number of milliseconds, so no result depends on the real clock.
 */
#include "core/store/notes_watch.h"

#include <gtest/gtest.h>

#include "tests/support/faulty_file_ops.h"
#include "tests/support/temp_dir.h"

namespace velto::core::store {
namespace {

namespace fs = std::filesystem;
using Op = test::FaultyFileOps::Op;

constexpr std::uint64_t kDay = 86'400'000;
// Ten days is 864000000 ms, the number spelled out in the expected JSON below, so a change here
// must be made there too.
constexpr std::uint64_t kNow = 10 * kDay;

// The title comes last here, though it is third in the struct, so that most calls can leave it
// out. The entry starts with no workspace id and not told, the two fields that the written form
// omits in that state.
Watched watch(std::string owner, std::string recording, std::uint64_t since, std::string title = "") {
    return {std::move(owner), std::move(recording), std::move(title), since, std::nullopt, false};
}

class NotesWatchTest : public ::testing::Test {
protected:
    test::TempDir dir{"velto-watch"};
    test::FaultyFileOps ops;
    // Built from dir and ops, so it must stay declared after both.
    NotesWatch list = NotesWatch::in(dir.path(), ops);
    fs::path file = dir / "notes-watch.json";

    std::string on_disk() const { return test::read_text(file); }
    // Compared before and after a call to prove that nothing was written; equal text alone would
    // not show a rewrite with the same bytes.
    std::size_t writes() const { return ops.count(Op::Write, "notes-watch"); }
};

TEST_F(NotesWatchTest, AddWritesTheCompactFormWithoutTitles) {
    list.add(watch("u1", "r1", kNow, "Board meeting"), kNow);
    EXPECT_EQ(on_disk(), R"([{"owner":"u1","recordingId":"r1","title":"","sinceMs":864000000}])");
    Watched second = watch("u1", "r2", kNow + 1, "Secret plans");
    second.workspace_id = "w1";
    list.add(second, kNow + 1);
    list.set_held_told("r2");
    EXPECT_EQ(
        on_disk(),
        R"([{"owner":"u1","recordingId":"r1","title":"","sinceMs":864000000},)"
        R"({"owner":"u1","recordingId":"r2","title":"","sinceMs":864000001,"workspaceId":"w1","heldTold":true}])");
    EXPECT_EQ(on_disk().find("Secret"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "notes-watch.json.tmp"));

    const auto writes_before = writes();
    list.set_held_told("r2");  // told already: no write
    EXPECT_EQ(writes(), writes_before);

    // The title is empty in what the list hands back too, not just in the file.
    auto listed = list.list_for("u1", kNow + 1);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[1].workspace_id, "w1");
    EXPECT_TRUE(listed[1].held_told);
    EXPECT_EQ(listed[1].title, "");
}

TEST_F(NotesWatchTest, FortyEightHourRule) {
    const std::uint64_t limit = kWatchAgeLimitMs;
    // The limit itself is already too old: "old" is exactly the limit in age and is hidden,
    // "young" is one millisecond less and is listed. The entries carry no title, which a reader
    // must accept.
    test::write_text(
        file, "[" + std::string(R"({"owner":"u1","recordingId":"old","sinceMs":)") + std::to_string(kNow - limit) +
                  "}," + R"({"owner":"u1","recordingId":"young","sinceMs":)" + std::to_string(kNow - limit + 1) + "}," +
                  R"({"owner":"u2","recordingId":"future","sinceMs":)" + std::to_string(kNow + kDay) + "}]");
    // Listing hides the old entry but never removes it.
    auto listed = list.list_for("u1", kNow);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].recording_id, "young");
    EXPECT_EQ(list.list_for("u2", kNow).size(), 1u);  // a start in the future counts as recent
    EXPECT_NE(on_disk().find("\"old\""), std::string::npos);

    // A recording watched already (under anyone): nothing is written, old entries included.
    const auto writes_before = writes();
    list.add(watch("u3", "future", kNow), kNow);
    EXPECT_EQ(writes(), writes_before);
    EXPECT_NE(on_disk().find("\"old\""), std::string::npos);

    // A new one: the old entries leave with the write; an expired recording may be watched again.
    list.add(watch("u1", "old", kNow), kNow);
    // "young" keeps its place and the new entry goes to the end. Its start of kNow shows that it
    // is the fresh watch, not the expired one come back.
    const auto all = list.list_for("u1", kNow);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].recording_id, "young");
    EXPECT_EQ(all[1].recording_id, "old");
    EXPECT_EQ(all[1].since_ms, kNow);
}

TEST_F(NotesWatchTest, RemovalsAndMentions) {
    EXPECT_FALSE(list.mentions("u1"));  // no file
    list.add(watch("u1", "xaby", kNow), kNow);
    list.add(watch("u2", "r2", kNow), kNow);
    // "ab" is found in the middle of "xaby", so the match is on any part of the text, not on a
    // whole owner or recording.
    EXPECT_TRUE(list.mentions("ab"));  // raw bytes
    EXPECT_FALSE(list.mentions(""));
    EXPECT_FALSE(list.mentions("u3"));

    const auto writes_before = writes();
    list.remove("nothing");
    list.remove_for_owner("nobody");
    EXPECT_EQ(writes(), writes_before);

    list.remove_for_owner("u1");
    EXPECT_FALSE(list.mentions("u1"));
    list.remove("r2");
    // Removing the last entry leaves an empty list, not a missing file.
    EXPECT_EQ(on_disk(), "[]");
}

TEST_F(NotesWatchTest, TitlesFoundOnDiskAreWipedByTheFirstRead) {
    test::write_text(file, R"( [ {"sinceMs":5,"title":"Layoffs","recordingId":"r","owner":"u","extra":{"a":[1]}} ] )");
    // The owner asked for has no entries, yet the read rewrites the file: the title is emptied,
    // the unknown "extra" is dropped and the fields take their usual order. The entry started at 5
    // ms, far past the age limit, and still stays on disk.
    EXPECT_TRUE(list.list_for("nobody", kNow).empty());
    EXPECT_EQ(on_disk(), R"([{"owner":"u","recordingId":"r","title":"","sinceMs":5}])");
}

TEST_F(NotesWatchTest, AMalformedListIsSetAsideWithItsBytesAndAnUnreadableOneIsLeftAlone) {
    // In turn: no array, a missing recordingId, a negative and a fractional start, a repeated
    // field, text after the list, and an element that is no object. One bad entry condemns the
    // whole list.
    for (const char* bad :
         {R"({"owner":"u"})", R"([{"owner":"u","sinceMs":1}])", R"([{"owner":"u","recordingId":"r","sinceMs":-1}])",
          R"([{"owner":"u","recordingId":"r","sinceMs":1.5}])",
          R"([{"owner":"u","owner":"u","recordingId":"r","sinceMs":1}])", R"([] x)", R"(["person watch"])"}) {
        test::write_text(file, bad);
        EXPECT_TRUE(list.list_for("u", kNow).empty()) << bad;
        // Not a list of velto's: beside the name with its bytes, never written over.
        std::vector<fs::path> aside;
        for (const auto& e : fs::directory_iterator(dir.path()))
            if (is_set_aside_name(e.path().filename().string())) aside.push_back(e.path());
        ASSERT_EQ(aside.size(), 1u) << bad;
        EXPECT_EQ(test::read_text(aside[0]), bad);
        // Cleared away so that the next round again finds exactly one file set aside.
        fs::remove(aside[0]);
        list.add(watch("u", "new", kNow), kNow);
        EXPECT_EQ(on_disk(), R"([{"owner":"u","recordingId":"new","title":"","sinceMs":864000000}])") << bad;
    }

    // A list that cannot be read now still holds every watch: it is never written over.
    test::write_text(file, R"([{"owner":"u","recordingId":"kept","title":"","sinceMs":864000000}])");
    ops.fail(Op::Read, "notes-watch.json", std::errc::device_or_resource_busy);
    list.add(watch("u", "new", kNow), kNow);
    list.remove("kept");
    EXPECT_TRUE(list.list_for("u", kNow).empty());
    // While the file cannot be read the answer is yes for any text, since a mention cannot be
    // ruled out; a missing file answers no.
    EXPECT_TRUE(list.mentions("anything"));
    ops.heal();
    EXPECT_EQ(on_disk(), R"([{"owner":"u","recordingId":"kept","title":"","sinceMs":864000000}])");

    // A failed rename leaves the former file whole.
    ops.fail(Op::Rename, "notes-watch");
    list.add(watch("u", "new", kNow), kNow);
    ops.heal();
    // Only "kept" is listed, so the watch whose write failed is not held in memory either.
    EXPECT_EQ(list.list_for("u", kNow).size(), 1u);
    EXPECT_FALSE(fs::exists(dir / "notes-watch.json.tmp"));
}

}  // namespace
}  // namespace velto::core::store
