#include "core/store/page_storage.h"

#include <gtest/gtest.h>

#include "tests/support/log_capture.h"
#include "tests/support/store_rig.h"

namespace velto::core::store {
namespace {

using test::FaultyFileOps;

constexpr const char* kEmpty = R"({"local":{},"session":{}})";
constexpr const char* kWarning = "page storage: the kept copy does not open; starting from what this sitting has";

StorageChange local(std::optional<std::string> key, std::optional<std::string> value = std::nullopt) {
    return {StorageScope::Local, std::move(key), std::move(value)};
}
StorageChange session(std::optional<std::string> key, std::optional<std::string> value = std::nullopt) {
    return {StorageScope::Session, std::move(key), std::move(value)};
}

class PageStorageTest : public ::testing::Test {
protected:
    test::StoreRig rig;
    // The record's file name without its extension: also names the temporary file it is written through.
    std::string record_file = file_name_for(kPageStorageKey).substr(0, 64);

    void SetUp() override { rig.open_for("ann"); }
    // What a later run finds.
    std::string next_run_snapshot() { return PageStorage(rig.store).snapshot(); }
};

TEST_F(PageStorageTest, TheLocalStorageIsKeptSealedForThePersonAndTheSessionStorageIsNot) {
    PageStorage storage(rig.store);
    EXPECT_EQ(storage.snapshot(), kEmpty);
    EXPECT_EQ(rig.ops.count(FaultyFileOps::Op::Write, record_file), 0u);  // reading writes nothing

    const std::string tricky = "say \"hi\"\n\t\x01 \\ é";
    storage.apply(local("b", "2"));
    storage.apply(local(tricky, tricky));
    storage.apply(local("gone", "x"));
    storage.apply(local("gone"));
    storage.apply(session("s", "1"));
    EXPECT_EQ(storage.get("s"), std::nullopt);
    EXPECT_EQ(storage.get("b"), "2");
    EXPECT_EQ(storage.snapshot(), R"({"local":{"b":"2","say \"hi\"\n\t\u0001 \\ é":"say \"hi\"\n\t\u0001 \\ é"},)"
                                  R"("session":{"s":"1"}})");

    // The record is sealed: its bytes do not show the values.
    const auto bytes = rig.ops.read(rig.data / "read-store" / file_name_for(kPageStorageKey));
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->find("say"), std::string::npos);
    EXPECT_EQ(next_run_snapshot(), R"({"local":{"b":"2","say \"hi\"\n\t\u0001 \\ é":"say \"hi\"\n\t\u0001 \\ é"},)"
                                   R"("session":{}})");

    // A clear empties the local storage on disk too.
    storage.apply(local(std::nullopt, "ignored"));
    EXPECT_EQ(next_run_snapshot(), kEmpty);
}

TEST_F(PageStorageTest, EachStorageHoldsAtMostItsQuotaAndAWriteBeyondIsRefusedWithNothingChanged) {
    PageStorage storage(rig.store);
    const std::uint64_t quota = kPageStorageQuota;
    // Key and value together count; "é" is one unit, "🎙" two.
    EXPECT_EQ(utf16_units("aé🎙"), 4u);
    ASSERT_TRUE(storage.apply(local("k", std::string(quota - 2, 'a'))));
    EXPECT_TRUE(storage.apply(local("l", "")));  // exactly full
    const auto writes = rig.ops.count(FaultyFileOps::Op::Write, record_file);
    EXPECT_FALSE(storage.apply(local("m", "x")));
    EXPECT_FALSE(storage.apply(local("k", std::string(quota - 2, 'a') + "🎙")));
    EXPECT_EQ(rig.ops.count(FaultyFileOps::Op::Write, record_file), writes);  // a refusal writes nothing
    EXPECT_EQ(storage.get("m"), std::nullopt);
    EXPECT_EQ(storage.get("k")->size(), quota - 2);
    // Replacing with something smaller, removing and clearing are always possible.
    EXPECT_TRUE(storage.apply(local("k", "small")));
    EXPECT_TRUE(storage.apply(local("m", "x")));
    // The session storage has a quota of its own.
    EXPECT_TRUE(storage.apply(session("s", std::string(quota - 1, 'b'))));
    EXPECT_FALSE(storage.apply(session("t", "x")));
    EXPECT_TRUE(storage.apply(local("t", "x")));
    EXPECT_TRUE(storage.apply(session(std::nullopt)));
    EXPECT_TRUE(storage.apply(session("t", "x")));
}

TEST_F(PageStorageTest, ChangesMadeWhileTheKeptCopyCannotBeReadWinOnceItLoads) {
    PageStorage(rig.store).apply(local("a", "kept"));
    PageStorage(rig.store).apply(local("b", "kept"));
    rig.ops.fail(FaultyFileOps::Op::Read, record_file);
    PageStorage storage(rig.store);
    storage.apply(local("a", "new"));
    storage.apply(local("c", "3"));
    EXPECT_EQ(storage.snapshot(), R"({"local":{"a":"new","c":"3"},"session":{}})");
    // Nothing is written while the kept copy is not in: it would lose "b".
    EXPECT_EQ(rig.ops.count(FaultyFileOps::Op::Write, record_file), 2u);
    rig.ops.heal();
    EXPECT_EQ(storage.get("b"), "kept");
    EXPECT_EQ(storage.snapshot(), R"({"local":{"a":"new","b":"kept","c":"3"},"session":{}})");
    // The merged map reaches the disk with the next change.
    storage.apply(local("d", "4"));
    EXPECT_EQ(next_run_snapshot(), R"({"local":{"a":"new","b":"kept","c":"3","d":"4"},"session":{}})");
}

TEST_F(PageStorageTest, ACopyThatDoesNotOpenIsGivenUpAtTheThirdTryWithOneWarning) {
    PageStorage(rig.store).apply(local("a", "kept"));
    test::LogCapture log;
    rig.sealer.set_broken(true);
    PageStorage storage(rig.store);
    storage.apply(local("x", "1"));             // first: kept for later
    EXPECT_EQ(storage.get("a"), std::nullopt);  // second
    rig.sealer.set_broken(false);
    // A copy that opens again before the third try still loads under the changes.
    EXPECT_EQ(storage.snapshot(), R"({"local":{"a":"kept","x":"1"},"session":{}})");
    EXPECT_FALSE(log.contains(kWarning));

    rig.sealer.set_broken(true);
    PageStorage unlucky(rig.store);
    unlucky.apply(local("y", "2"));
    (void)unlucky.snapshot();
    EXPECT_FALSE(log.contains(kWarning));
    EXPECT_EQ(unlucky.snapshot(), R"({"local":{"y":"2"},"session":{}})");  // third: given up
    (void)unlucky.snapshot();
    std::size_t warnings = 0;
    for (const auto& r : log.records()) warnings += r.message == kWarning;
    EXPECT_EQ(warnings, 1u);
    // From then on local changes are written again, over the copy that did not open.
    rig.sealer.set_broken(false);
    unlucky.apply(local("z", "3"));
    EXPECT_EQ(next_run_snapshot(), R"({"local":{"y":"2","z":"3"},"session":{}})");
}

TEST_F(PageStorageTest, AnotherPersonSeesOnlyTheirOwnStorage) {
    PageStorage storage(rig.store);
    storage.apply(local("a", "ann's"));
    storage.apply(session("s", "ann's"));
    rig.open_for("bob");
    EXPECT_EQ(storage.snapshot(), kEmpty);
    storage.apply(local("a", "bob's"));
    rig.store->drop_owner();
    // Signed out: memory only, nothing written.
    EXPECT_EQ(storage.snapshot(), kEmpty);
    storage.apply(local("t", "1"));
    rig.open_for("bob");
    EXPECT_EQ(storage.snapshot(), R"({"local":{"a":"bob's"},"session":{}})");
}

TEST(StorageChangeText, ReadsThePagesChangesStrictly) {
    const auto full = read_storage_change(R"( {"scope":"local","key":"a","value":"1","other":[1]} )");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->scope, StorageScope::Local);
    EXPECT_EQ(full->key, "a");
    EXPECT_EQ(full->value, "1");
    const auto removal = read_storage_change(R"({"scope":"session","key":"a"})");
    ASSERT_TRUE(removal);
    EXPECT_EQ(removal->scope, StorageScope::Session);
    EXPECT_EQ(removal->value, std::nullopt);
    EXPECT_EQ(read_storage_change(R"({"scope":"local","key":null})")->key, std::nullopt);
    for (const char* bad : {"", "[]", R"({"key":"a"})", R"({"scope":"Local"})", R"({"scope":"local"} x)",
                            R"({"scope":"local","key":1})", R"({"scope":"local","value":true})",
                            R"({"scope":"local","scope":"local"})", R"({"scope":"local","x":1,"x":2})"})
        EXPECT_FALSE(read_storage_change(bad)) << bad;
}

}  // namespace
}  // namespace velto::core::store
