/*
 * Checks how the set of known workspaces is kept and how copies go once a workspace is left. Ids
 * read from an answer go to update_known_workspaces_task, which compares them with the stored set,
 * removes the copies of those missing and saves the new set. The record under workspaces:known is
 * the state that one update leaves for the next, so the order of calls within a test matters.
 * Failed removals, another owner and parallel updates are tried as well.
 */
#include "core/bridge/known_workspaces.h"

#include <thread>

#include "core/bridge/stored_replies.h"
#include "tests/core/bridge/copy_rig.h"

namespace velto::core::bridge {
namespace {

using Op = test::FaultyFileOps::Op;

TEST(KnownWorkspaces, AnswerTests) {
    EXPECT_TRUE(is_not_member_answer(403, R"({"error":"not_a_member"})"));
    // Status and error code must both fit: the right code under 404 does not count, nor does a
    // longer code that starts the same way.
    EXPECT_FALSE(is_not_member_answer(404, R"({"error":"not_a_member"})"));
    EXPECT_FALSE(is_not_member_answer(403, R"({"error":"not_a_member_x"})"));
    // Entries that are no object, or whose id is no string, are passed over without spoiling the
    // rest. An empty array gives an empty set, which means a member of nothing. An organisations
    // member of the wrong type gives nullopt, so it cannot be taken for having left them all.
    EXPECT_EQ(
        listed_workspace_ids(R"({"organisations":[{"workspaceId":"w2"},{"workspaceId":1},3,{"workspaceId":"w1"}]})"),
        (std::set<std::string>{"w1", "w2"}));
    EXPECT_EQ(listed_workspace_ids(R"({"organisations":[]})"), std::set<std::string>{});
    EXPECT_EQ(listed_workspace_ids(R"({"organisations":{}})"), std::nullopt);
    EXPECT_EQ(listed_workspace_ids(R"({"id":"ann"})"), std::nullopt);
    EXPECT_EQ(listed_workspace_ids("x"), std::nullopt);
}

TEST(KnownWorkspaces, WorkspaceStepSortsRecords) {
    WorkspaceWalk walk;
    auto step = [&](std::string key, std::string body) {
        workspace_step("W", walk, {std::move(key), 200, "application/json", std::move(body), 1});
    };
    // The text after the last bar is compared as a whole, so |W and |O|W match while |W0 and |W10
    // do not.
    step("/v1/recordings?limit=100|W", "{}");
    // The key names another workspace but the body names W, so n1 is noted as a note of W. Its key
    // is gathered with those of n2 and n3, since a single-note copy may say nothing about its
    // workspace, and what happens to it depends on the ids found in the whole pass.
    step("/v1/recordings/n1/detail|other", R"({"recording":{"workspaceId":"W"}})");
    step("/v1/recordings/n2", R"({"recording":{"workspaceId":"V"}})");
    step("/v1/recordings/n3/summary", "not json");
    step("/v1/recordings/|W0", "{}");
    step("/v1/me|O|W", "{}");
    // The body looks like a note's, but the key is not that of a recording, so it is ignored.
    step("/v1/me", R"({"recording":{"workspaceId":"W"}})");
    step("/v1/recordings|W10", "{}");
    EXPECT_EQ(walk.removals, (std::vector<std::string>{"/v1/recordings?limit=100|W", "/v1/me|O|W"}));
    EXPECT_EQ(walk.notes, std::set<std::string>{"n1"});
    EXPECT_EQ(walk.note_keys, (std::vector<std::string>{"/v1/recordings/n1/detail|other", "/v1/recordings/n2",
                                                        "/v1/recordings/n3/summary"}));
}

using KnownWorkspaceTasks = CopyRig;

TEST_F(KnownWorkspaceTasks, ListedWorkspacesAndTheCopiesOfThoseLeft) {
    const auto me = [](const char* orgs) { return listed_workspace_ids(orgs).value(); };
    update_known_workspaces_task(store, "ann", me(R"({"organisations":[{"workspaceId":"w2"},{"workspaceId":"w1"}]})"));
    EXPECT_EQ(body_of("workspaces:known"), R"(["w1","w2"])");

    put("/v1/recordings?limit=100|w2", R"({"items":[]})");
    put("/v1/recordings|w10", R"({"items":[]})");
    // The key ends in w1 while the body belongs to w2, so leaving w2 takes this copy too. The
    // summary below names no workspace and goes because its note n2 does.
    put("/v1/recordings/n2/detail|w1", R"({"recording":{"id":"n2","workspaceId":"w2"}})");
    put("/v1/recordings/n2/summary", R"({"summary":{}})");
    put("/v1/recordings/n1", R"({"recording":{"id":"n1","workspaceId":"w1"}})");
    update_known_workspaces_task(store, "ann", me(R"({"organisations":[{"workspaceId":"w1"}]})"));
    EXPECT_EQ(bodies(), (std::map<std::string, std::string>{
                            {"workspaces:known", R"(["w1"])"},
                            {"/v1/recordings|w10", R"({"items":[]})"},
                            {"/v1/recordings/n1", R"({"recording":{"id":"n1","workspaceId":"w1"}})"},
                        }));

    // An empty list is a real answer: w1 counts as left, and the copy of n1 goes with it.
    update_known_workspaces_task(store, "ann", me(R"({"organisations":[]})"));
    EXPECT_EQ(body_of("workspaces:known"), "[]");
    EXPECT_EQ(body_of("/v1/recordings/n1"), "<missing>");
}

TEST_F(KnownWorkspaceTasks, AFailedRemovalKeepsTheWorkspaceKnown) {
    put("workspaces:known", R"(["w1","w2"])");
    put("/v1/me/today|w2", "{}");
    // The fault is tied to the file of this one key through the first 16 characters of its name.
    rig.ops.fail(Op::Remove, store::file_name_for("/v1/me/today|w2").substr(0, 16));
    update_known_workspaces_task(store, "ann", {"w1"});
    // w2 stays in the set because its copy is still there. Without it the second update, given the
    // same list, would see no workspace as left and would not try the removal again.
    EXPECT_EQ(body_of("workspaces:known"), R"(["w1","w2"])");
    rig.ops.heal();
    update_known_workspaces_task(store, "ann", {"w1"});
    EXPECT_EQ(body_of("workspaces:known"), R"(["w1"])");
    EXPECT_EQ(body_of("/v1/me/today|w2"), "<missing>");
}

TEST_F(KnownWorkspaceTasks, NotAMemberDropsOneWorkspaceForItsOwnerOnly) {
    put("workspaces:known", R"(["w3"])");
    put("/v1/recordings|w3", R"({"items":[]})");
    EXPECT_FALSE(drop_workspace_task(store, "bob", "w3"));
    EXPECT_EQ(body_of("/v1/recordings|w3"), R"({"items":[]})");
    EXPECT_TRUE(drop_workspace_task(store, "ann", "w3"));
    EXPECT_EQ(body_of("/v1/recordings|w3"), "<missing>");
    // Dropping the copies does not take the workspace out of the known set; that is left to the
    // update task.
    EXPECT_EQ(body_of("workspaces:known"), R"(["w3"])");

    // For the right owner an empty set would drop w3; for another owner the call changes nothing.
    update_known_workspaces_task(store, "bob", {});
    EXPECT_EQ(body_of("workspaces:known"), R"(["w3"])");
}

TEST_F(KnownWorkspaceTasks, ConcurrentUpdatesKeepAWorkspaceWhoseDropFailed) {
    // Two lists arrive at once; whichever writes last, a workspace whose copies are still on disk
    // must stay known.
    put("workspaces:known", R"(["w1","w2"])");
    put("/v1/me/today|w2", "{}");
    rig.ops.fail(Op::Remove, store::file_name_for("/v1/me/today|w2").substr(0, 16));
    std::vector<std::thread> threads;
    for (int i = 0; i < 6; ++i) threads.emplace_back([this] { update_known_workspaces_task(store, "ann", {"w1"}); });
    for (auto& t : threads) t.join();
    // The fault is not healed, so no thread can remove the copy. An update that saved just its own
    // list would leave w1 alone here.
    EXPECT_EQ(read_known_workspaces(store), (std::set<std::string>{"w1", "w2"}));
}

}  // namespace
}  // namespace velto::core::bridge
