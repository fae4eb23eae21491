/*
 * Runs a read store against files on disk and checks both what its calls answer and what they
 * leave in the folder. The rig supplies the parts a test can break: file operations that fail or
 * count by file name, and a sealer that can be switched off or used to open a record by hand. The
 * store takes records only while their owner is open, so the fixture opens it for ann before each
 * test. Reading a bad record marks its key, and later calls in a test depend on that mark.
 */
#include "core/store/read_store.h"

#include <gtest/gtest.h>

#include "core/base/log.h"
#include "tests/support/log_capture.h"
#include "tests/support/store_rig.h"

namespace velto::core::store::read_store_test {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using Op = test::FaultyFileOps::Op;
using Kind = ReadOutcome::Kind;

Stored doc(std::string key, std::string body = "{}", std::uint64_t at = 1000) {
    return {std::move(key), 200, "application/json", std::move(body), at};
}

class ReadStoreTest : public ::testing::Test {
protected:
    // Initialised in declaration order: the reference needs the rig and the folder needs the
    // reference, so these three must keep their places.
    test::StoreRig rig;
    ReadStore& store = *rig.store;
    fs::path folder = store.folder();

    void SetUp() override { rig.open_for("ann"); }
    fs::path file_of(std::string_view key) const { return folder / file_name_for(key); }
    // Opens the sealed file with the label and owner it was sealed under; the result is
    // dereferenced unchecked, so the record must exist and belong to that owner.
    std::string plain_of(std::string_view key, const std::string& owner = "ann") const {
        return *rig.sealer.open(test::read_text(file_of(key)), std::string(kReadStoreLabel) + owner);
    }
};

TEST_F(ReadStoreTest, RecordRoundTripAndItsFormOnDisk) {
    ASSERT_TRUE(store.put("ann", {"/v1/me?x=1|w", 203, "text/plain", "caf\xc3\xa9 \"q\"\n", 1000}));
    EXPECT_EQ(store.get("/v1/me?x=1|w"), (Stored{"/v1/me?x=1|w", 203, "text/plain", "caf\xc3\xa9 \"q\"\n", 1000}));
    // The expected text is a raw string, so its backslashes are the JSON escapes for quote and
    // newline, while é is stored as its two UTF-8 bytes.
    EXPECT_EQ(
        plain_of("/v1/me?x=1|w"),
        R"({"key":"/v1/me?x=1|w","status":203,"content_type":"text/plain","body":"café \"q\"\n","stored_at_ms":1000})");
    EXPECT_EQ(test::read_text(folder / "order.bin"), "1000");

    const std::string name = file_name_for("");
    EXPECT_EQ(name, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855.bin");
    // 64 characters and the four of ".bin"; the failed-put test cuts the name at 64 to get the
    // stem.
    EXPECT_EQ(file_name_for("dictionary").size(), 68u);
    ASSERT_TRUE(store.put("ann", doc("")));
    EXPECT_TRUE(fs::exists(folder / name));
    EXPECT_TRUE(store.has(""));
}

TEST_F(ReadStoreTest, ReaderAcceptsOtherOrdersAndTheArrayFormButNothingLoose) {
    EXPECT_EQ(stored_from_json(
                  R"( {"body":"b","x":[1,{"y":2}],"stored_at_ms":5,"status":200,"content_type":"t","key":"k"} )"),
              (Stored{"k", 200, "t", "b", 5}));
    EXPECT_EQ(stored_from_json(R"(["k",200,"t","b",5])"), (Stored{"k", 200, "t", "b", 5}));
    // In turn: no time, a repeated member, a status too large, a negative time, text after the
    // end, an array one short, one over, an empty array, no text.
    for (const char* bad : {R"({"key":"k","status":200,"content_type":"t","body":"b"})",
                            R"({"key":"k","key":"k","status":200,"content_type":"t","body":"b","stored_at_ms":5})",
                            R"({"key":"k","status":70000,"content_type":"t","body":"b","stored_at_ms":5})",
                            R"({"key":"k","status":200,"content_type":"t","body":"b","stored_at_ms":-5})",
                            R"({"key":"k","status":200,"content_type":"t","body":"b","stored_at_ms":5} x)",
                            R"(["k",200,"t","b"])", R"(["k",200,"t","b",5,6])", "[]", ""})
        EXPECT_FALSE(stored_from_json(bad)) << bad;
}

TEST_F(ReadStoreTest, StampsFollowTheOrderWithinADay) {
    struct Case {
        std::uint64_t given, stamp;
    };
    const std::uint64_t t = 10 * 86'400'000ull;
    // Same time twice; ten minutes back; two days back (believed); 0 while far ahead; then forward.
    for (const auto& c :
         {Case{t, t}, Case{t, t + 1}, Case{t - 600'000, t + 2}, Case{t - 2 * 86'400'000, t - 2 * 86'400'000},
          Case{0, 0}, Case{5, 5}, Case{UINT64_MAX, UINT64_MAX}, Case{UINT64_MAX, UINT64_MAX}}) {
        // The cases share one store, so each starts from the stamp before it. A time slightly
        // behind the last stamp, or equal to it, becomes last + 1: t - 600'000 after t + 1 gives t
        // + 2. A time days back is taken as given and lowers the order. The second UINT64_MAX
        // stays, since adding one would wrap to 0.
        ASSERT_TRUE(store.put("ann", doc("k", "{}", c.given)));
        EXPECT_EQ(store.get("k")->stored_at_ms, c.stamp) << c.given;
        EXPECT_EQ(store.order_value(), c.stamp);
        EXPECT_EQ(test::read_text(folder / "order.bin"), std::to_string(c.stamp));
    }
}

TEST_F(ReadStoreTest, LookupOutcomesAndBadNames) {
    ASSERT_TRUE(store.put("ann", doc("a")));
    ASSERT_TRUE(store.put("ann", doc("b")));
    EXPECT_EQ(store.lookup("a").kind, Kind::Found);
    EXPECT_EQ(store.lookup("never").kind, Kind::Absent);

    rig.ops.fail(Op::Read, file_name_for("a"), std::errc::device_or_resource_busy);
    // A busy file may be readable later, so it is told apart from a bad one and the key stays
    // present.
    EXPECT_EQ(store.lookup("a").kind, Kind::Unreadable);
    EXPECT_TRUE(store.has("a"));  // not marked
    rig.ops.heal();

    // A record under another key's name: skipped by the walk and marked, for both names' readers.
    fs::copy_file(file_of("a"), file_of("c"));
    std::vector<std::string> seen;
    store.for_each([&](Stored s) { seen.push_back(s.key); });
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
    // The copy unseals, having the same label and owner, but the key inside is "a"; the file is
    // regular and not empty, so it is the mark that makes has false.
    EXPECT_FALSE(store.has("c"));
    EXPECT_EQ(store.lookup("c").kind, Kind::Bad);
    EXPECT_TRUE(fs::exists(file_of("c")));  // reading never deletes

    // An empty file: absent to a lookup, a bad record to get.
    test::write_text(file_of("e"), "");
    EXPECT_EQ(store.lookup("e").kind, Kind::Absent);
    EXPECT_FALSE(store.has("e"));
    EXPECT_FALSE(store.get("e"));
    ASSERT_TRUE(store.put("ann", doc("e")));  // a good put lifts the mark
    EXPECT_TRUE(store.has("e"));

    // Damaged bytes.
    std::string bytes = test::read_text(file_of("b"));
    bytes[bytes.size() / 2] ^= 1;
    test::write_text(file_of("b"), bytes);
    EXPECT_FALSE(store.get("b"));
    // The file keeps its size and type, so has is false only through the mark left by get.
    EXPECT_FALSE(store.has("b"));
    // remove returns an error code, so false means it worked, here on a damaged record too.
    EXPECT_FALSE(store.remove("b"));
    EXPECT_FALSE(store.has("b"));
    EXPECT_EQ(store.lookup("b").kind, Kind::Absent);
}

TEST_F(ReadStoreTest, HasWantsANonEmptyRegularFileNotALink) {
    ASSERT_TRUE(store.put("ann", doc("real")));
    const bool linked = test::try_link(file_of("real"), file_of("link"));
    fs::create_directory(file_of("dir"));
    EXPECT_TRUE(store.has("real"));
    if (linked) {
        EXPECT_FALSE(store.has("link"));
    }
    EXPECT_FALSE(store.has("dir"));
    EXPECT_FALSE(store.has("none"));
    store.drop_owner();
    EXPECT_FALSE(store.has("real"));
}

TEST_F(ReadStoreTest, ListingSkipsOnlyTheOwnFilesAndTemporaries) {
    ASSERT_TRUE(store.put("ann", doc("k")));
    // ".tmp" has nothing before the dot, so it counts as a record name and not as a temporary; a
    // walk that matched on the ending alone would pass over it.
    for (const char* name : {"x.tmp", "owner.tmp", "tmp", ".tmp"}) test::write_text(folder / name, "junk");
    const auto owner_reads = rig.ops.count(Op::Read, "owner.bin");  // the put's, opening the store
    store.for_each([](Stored) {});
    // Only the names that count as records were opened (and so marked bad).
    EXPECT_EQ(rig.ops.count(Op::Read, "x.tmp"), 0u);
    EXPECT_EQ(rig.ops.count(Op::Read, "owner.tmp"), 0u);
    EXPECT_EQ(rig.ops.count(Op::Read, "owner.bin") - owner_reads, 0u);  // not read as a record by the walk
    EXPECT_EQ(rig.ops.count(Op::Read, "order.bin"), 1u);
    EXPECT_GE(rig.ops.count(Op::Read, ".tmp"), 1u);
}

TEST_F(ReadStoreTest, PutsForAnyoneButTheOwnerAreRefused) {
    // Owner names are compared with case, so "Ann" is a stranger to ann's store.
    EXPECT_FALSE(store.put("Ann", doc("k")));
    EXPECT_FALSE(store.put("bob", doc("k")));
    EXPECT_FALSE(fs::exists(file_of("k")));
    ASSERT_TRUE(store.put("ann", doc("k")));

    store.drop_owner();
    EXPECT_FALSE(store.put("ann", doc("k2")));
    EXPECT_FALSE(store.get("k"));
    EXPECT_TRUE(fs::exists(file_of("k")));  // kept on disk for ann's next sign-in
    rig.open_for("ann");
    EXPECT_TRUE(store.get("k"));
}

TEST_F(ReadStoreTest, FailedPutsKeepTheOldRecordAndTheOrder) {
    ASSERT_TRUE(store.put("ann", doc("k", "old", 500)));
    const auto counter = store.change_counter();
    velto::test::LogCapture capture;
    rig.ops.fail(Op::Rename, file_name_for("k").substr(0, 64));
    EXPECT_FALSE(store.put("ann", doc("k", "new", 900)));
    EXPECT_TRUE(capture.contains("read store write: "));
    // The counter moves though the write failed; the failed seal further down leaves it alone, so
    // a put seals before it counts.
    EXPECT_EQ(store.change_counter(), counter + 1);
    EXPECT_EQ(store.get("k")->body, "old");
    EXPECT_EQ(store.order_value(), 500u);
    EXPECT_EQ(test::read_text(folder / "order.bin"), "500");
    EXPECT_FALSE(fs::exists(folder / (file_name_for("k").substr(0, 64) + ".tmp")));

    rig.ops.heal();
    rig.sealer.set_broken(true);
    EXPECT_FALSE(store.put("ann", doc("k", "sealed?", 900)));
    EXPECT_TRUE(capture.contains("read store seal: sealing is switched off"));
    EXPECT_EQ(store.change_counter(), counter + 1);
    rig.sealer.set_broken(false);
    EXPECT_EQ(store.get("k")->body, "old");
}

TEST_F(ReadStoreTest, RemoveAndCounters) {
    ASSERT_TRUE(store.put("ann", doc("k")));
    const auto counter = store.change_counter();
    const auto generation = store.owner_generation();
    EXPECT_FALSE(store.remove("never-stored"));
    rig.ops.fail(Op::Remove, file_name_for("k"));
    EXPECT_EQ(store.remove("k"), std::errc::permission_denied);
    rig.ops.heal();
    EXPECT_TRUE(store.has("k"));
    store.drop_owner();
    EXPECT_FALSE(store.remove("k"));  // whether open or not
    EXPECT_FALSE(fs::exists(file_of("k")));
    // Four steps count: removing an unknown key, the failed remove, dropping the owner and the
    // last remove. The generation moves for the drop alone.
    EXPECT_EQ(store.change_counter(), counter + 4);
    EXPECT_EQ(store.owner_generation(), generation + 1);
}

}  // namespace
}  // namespace velto::core::store::read_store_test
