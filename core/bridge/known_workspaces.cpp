#include "core/bridge/known_workspaces.h"

#include <mutex>

#include "core/base/log.h"
#include "core/bridge/clock.h"
#include "core/bridge/json_body.h"
#include "core/bridge/offline_copies.h"
#include "core/bridge/stored_replies.h"

namespace velto::core::bridge {
namespace {

// Guards the read-change-write of "workspaces:known" (see the header).
std::mutex g_known_workspaces_mu;

}  // namespace

bool is_not_member_answer(std::uint16_t status, std::string_view body) {
    if (status != 403) return false;
    auto root = parse_body(body);
    return root && string_member(*root, "error") == "not_a_member";
}

std::optional<std::set<std::string>> listed_workspace_ids(std::string_view body) {
    auto root = parse_body(body);
    if (!root) return std::nullopt;
    const auto* organisations = member(*root, "organisations");
    if (!organisations || !organisations->is_array()) return std::nullopt;
    std::set<std::string> ids;
    for (const auto& item : *organisations) {
        if (auto id = string_member(item, "workspaceId")) ids.insert(std::move(*id));
    }
    return ids;
}

std::set<std::string> read_known_workspaces(const store::ReadStore& store) {
    auto record = store.get(kKnownWorkspacesKey);
    if (!record) return {};
    return read_id_set(record->body);
}

bool drop_workspace_copies(store::ReadStore& store, std::string_view workspace) {
    WorkspaceWalk walk;
    store.for_each([&](store::Stored record) { workspace_step(workspace, walk, std::move(record)); });
    for (auto& key : walk.note_keys) {
        if (walk.notes.contains(std::string(note_segment_of_key(key)))) walk.removals.push_back(std::move(key));
    }
    bool all_removed = true;
    for (const auto& key : walk.removals) {
        if (auto ec = store.remove(key)) {
            base::log_warn(kBridgeLog, "offline copy: a file could not be removed ({}); tried again later",
                           ec.message());
            all_removed = false;
        }
    }
    return all_removed;
}

bool drop_workspace_task(store::ReadStore& store, std::string_view owner, std::string_view workspace) {
    if (!store_is_for(store, owner)) return false;
    return drop_workspace_copies(store, workspace);
}

void update_known_workspaces_task(store::ReadStore& store, std::string_view owner,
                                  const std::set<std::string>& listed) {
    if (!store_is_for(store, owner)) return;
    std::lock_guard lk(g_known_workspaces_mu);
    const auto record = store.get(kKnownWorkspacesKey);
    const std::set<std::string> known = record ? read_id_set(record->body) : std::set<std::string>{};
    std::set<std::string> next = listed;
    for (const auto& id : known) {
        if (listed.contains(id)) continue;
        if (!drop_workspace_copies(store, id)) next.insert(id);
    }
    if (record && next == known) return;
    (void)store.put(
        owner, store::Stored{std::string(kKnownWorkspacesKey), 200, "application/json", write_id_set(next), now_ms()});
}

}  // namespace velto::core::bridge
