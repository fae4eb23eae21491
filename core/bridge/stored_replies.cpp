#include "core/bridge/stored_replies.h"

#include "core/bridge/copy_keys.h"
#include "core/bridge/json_body.h"

namespace velto::core::bridge {
std::string_view note_segment_of_key(std::string_view key) {
    const std::string_view path = key_path(key);
    if (!path.starts_with(kNotePathPrefix)) return {};
    const std::string_view rest = path.substr(kNotePathPrefix.size());
    return rest.substr(0, rest.find('/'));
}

void workspace_step(std::string_view workspace, WorkspaceWalk& walk, store::Stored record) {
    if (!workspace.empty()) {
        std::string_view rest = record.key;
        for (std::size_t bar = rest.find('|'); bar != std::string_view::npos; bar = rest.find('|')) {
            rest.remove_prefix(bar + 1);
            if (rest.substr(0, rest.find('|')) == workspace) {
                walk.removals.push_back(std::move(record.key));
                return;
            }
        }
    }
    if (!key_path(record.key).starts_with(kNotePathPrefix)) return;
    const std::string_view id = note_segment_of_key(record.key);
    if (id.empty()) return;
    if (auto root = parse_body(record.body)) {
        const auto* rec = member(*root, "recording");
        if (rec && rec->is_object() && string_member(*rec, "workspaceId") == workspace) walk.notes.emplace(id);
    }
    walk.note_keys.push_back(std::move(record.key));
}

}  // namespace velto::core::bridge
