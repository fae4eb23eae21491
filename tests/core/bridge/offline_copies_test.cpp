/*
 * Checks which answers are worth keeping and how kept copies are read and forgotten.
 * is_worth_copying judges path, type and body; the tasks then work on a store that has one owner
 * at a time, and writing for another owner or reading with none gives nothing. Forgetting a note
 * touches its own copies and the lists that hold it, and returns the ids it could not finish.
 */
#include "core/bridge/offline_copies.h"

#include "tests/core/bridge/copy_rig.h"

namespace velto::core::bridge {
namespace {

using Op = test::FaultyFileOps::Op;

TEST(OfflineCopies, WorthCopying) {
    struct Case {
        const char* path;
        std::optional<std::string_view> type;
        const char* body;
        bool kept;
    };
    // The list paths need an object with an items array, with or without a slash at the end. Other
    // paths take an object or an array but not a bare string. The type is compared without regard
    // to case or parameters, and a +json type counts as JSON.
    const Case cases[] = {
        {"/v1/recordings", "application/json", R"({"items":[]})", true},
        {"/v1/recordings/", "application/json", R"({"next":1})", false},
        {"/v1/recordings", "application/json", R"({"items":{}})", false},
        {"/v1/action-items", "application/json", "[]", false},
        {"/v1/me", "application/json", "[1]", true},
        {"/v1/me", "Application/JSON; charset=utf-8", "{}", true},
        {"/v1/me", "text/plain", "{}", false},
        {"/v1/me", std::nullopt, "{}", false},
        {"/v1/me", "application/json", "\"text\"", false},
        {"/v1/me", "application/json", "{", false},
        {"/v1/recordings/x/detail", "application/problem+json", "{}", true},
    };
    for (const auto& c : cases) EXPECT_EQ(is_worth_copying(c.path, c.type, c.body), c.kept) << c.path << c.body;
}

using OfflineCopyTasks = CopyRig;

TEST_F(OfflineCopyTasks, ReadFallsBackToTheNoteWithoutWorkspaceOnly) {
    ASSERT_TRUE(store_copy_task(store, "ann", {"/v1/recordings/alpha|w1", 200, "application/json", "{\"w\":1}", 5}));
    EXPECT_FALSE(store_copy_task(store, "bob", {"/v1/recordings/alpha", 200, "application/json", "{}", 5}));
    // A copy kept for w1 does not answer for w2; the plain one stored below does, while w1 goes on
    // getting its own.
    EXPECT_EQ(read_copy_task(store, "/v1/recordings/alpha|w2"), std::nullopt);

    put("/v1/recordings/alpha", R"({"plain":1})");
    put("/v1/recordings?cursor=abc", R"({"items":[]})");
    EXPECT_EQ(read_copy_task(store, "/v1/recordings/alpha|w2")->body, R"({"plain":1})");
    EXPECT_EQ(read_copy_task(store, "/v1/recordings/alpha|w1")->body, "{\"w\":1}");
    // A list has no such fallback, so the plain copy is not used for w1.
    EXPECT_EQ(read_copy_task(store, "/v1/recordings?cursor=abc|w1"), std::nullopt);

    store.drop_owner();
    EXPECT_EQ(read_copy_task(store, "/v1/recordings/alpha"), std::nullopt);
}

TEST_F(OfflineCopyTasks, ForgetRemovesCopiesAndListItems) {
    put("/v1/recordings/abc", "{}");
    put("/v1/recordings/ABC/detail?x=1", "{}");
    put("/v1/recordings/abc/summary|w1", "{}");
    put("/v1/recordings/abcd", "{}");
    put("/v1/recordings?limit=100|w1", R"({"items":[{"id":"abc"},{"id":"ABC"},{"id":"x"}]})");
    put("/v1/me", R"({"id":"ann"})");

    // Keys match in either case, but list items match exactly, so ABC leaves the list and abc
    // stays. The key abcd is another note.
    EXPECT_EQ(forget_notes_task(store, {"ABC"}), std::vector<std::string>{});
    EXPECT_EQ(bodies(), (std::map<std::string, std::string>{
                            {"/v1/me", R"({"id":"ann"})"},
                            {"/v1/recordings/abcd", "{}"},
                            {"/v1/recordings?limit=100|w1", R"({"items":[{"id":"abc"},{"id":"x"}]})"},
                        }));
    const auto before = bodies();
    EXPECT_EQ(forget_notes_task(store, {"nothing"}), std::vector<std::string>{});
    EXPECT_EQ(bodies(), before);
}

TEST_F(OfflineCopyTasks, ForgetReportsWhatItCouldNotDo) {
    put("/v1/recordings/a", "{}");
    put("/v1/recordings", R"({"items":[{"id":"b"},{"id":"c"}]})");
    rig.ops.fail(Op::Remove, store::file_name_for("/v1/recordings/a").substr(0, 16));
    // This breaks the rewrite of the list, which would have taken out both b and c, so both are
    // reported next to a, in sorted order whatever the order asked.
    rig.ops.fail(Op::Write, "tmp");
    EXPECT_EQ(forget_notes_task(store, {"c", "a", "b"}), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(OfflineCopyTasks, NothingHappensWhileNobodyIsSignedIn) {
    put("/v1/recordings/a", "{}");
    store.drop_owner();
    // Without an owner the result is empty rather than a report of failure, and the copy is still
    // there when the owner returns.
    EXPECT_EQ(forget_notes_task(store, {"a"}), std::vector<std::string>{});
    rig.open_for("ann");
    EXPECT_EQ(body_of("/v1/recordings/a"), "{}");
}

}  // namespace
}  // namespace velto::core::bridge
