/*
 * Turns stored service replies into notes for the local search and into a workspace's record
 * lists, one record per call. local_notes_step picks a parser by the path in the record's key: a
 * list page goes through local_note_of_item for each element, a detail is read whole, and both end
 * in a map where the stored time decides which copy of a note stays. workspace_step sorts keys
 * instead, and reads a body only to learn which workspace a note names. The collections belong to
 * the caller and carry over between calls, so a result is complete only after the last record.
 */
#include "core/bridge/stored_replies.h"

#include "core/bridge/copy_keys.h"
#include "core/bridge/json_body.h"
#include "core/bridge/lock_marks.h"

namespace velto::core::bridge {
namespace {

using local_search::FieldKind;
using local_search::LocalNote;
using local_search::make_field;

// "/v1/recordings/<id>/detail", where the id segment may be empty but holds no "/".
bool is_detail_path(std::string_view path) {
    constexpr std::string_view kDetail = "/detail";
    // Prefix and suffix can share a slash: "/v1/recordings/detail" starts with the one and ends
    // with the other, yet has no id segment. This length test refuses it and keeps the subtraction
    // below from wrapping.
    if (path.size() < kNotePathPrefix.size() + kDetail.size()) return false;
    if (!path.starts_with(kNotePathPrefix) || !path.ends_with(kDetail)) return false;
    const std::string_view id =
        path.substr(kNotePathPrefix.size(), path.size() - kNotePathPrefix.size() - kDetail.size());
    return id.find('/') == std::string_view::npos;
}

// Fills the members that list items and details have in common. A missing status reads as "ready"
// and a missing creation time as empty text, while the other three stay unset.
void note_members(LocalNote& note, const nlohmann::json& from) {
    note.status = string_member(from, "status").value_or("ready");
    note.created_at = string_member(from, "createdAt").value_or("");
    note.recorded_at = string_member(from, "recordedAt");
    note.workspace_id = string_member(from, "workspaceId");
    note.title = string_member(from, "title");
}

void add_list_page(LocalNoteMap& listed, const store::Stored& record) {
    auto root = parse_body(record.body);
    if (!root) return;
    const auto* items = member(*root, "items");
    if (!items || !items->is_array()) return;
    for (const auto& item : *items) {
        auto note = local_note_of_item(item);
        if (!note) continue;
        auto it = listed.find(note->id);
        // Only a strictly newer entry survives, so when an id appears twice in one page the later
        // element wins.
        if (it != listed.end() && it->second.first > record.stored_at_ms) continue;
        // The key is copied first because the note, with its own id, is moved within the same call
        // below.
        std::string id = note->id;
        listed.insert_or_assign(std::move(id), std::pair{record.stored_at_ms, std::move(*note)});
    }
}

void add_detail(LocalNoteMap& details, const store::Stored& record) {
    auto root = parse_body(record.body);
    if (!root) return;
    const auto* rec = member(*root, "recording");
    if (!rec) return;
    std::vector<local_search::NoteField> fields;
    if (auto title = string_member(*rec, "title")) fields.push_back(make_field(std::move(*title), FieldKind::Title));
    if (const auto* summary = member(*root, "summary")) {
        const auto* status = member(*summary, "status");
        // Only a text other than "ready" holds the summary back; a status that is absent or not a
        // string counts as ready.
        const bool ready = !status || !status->is_string() || status->get<std::string>() == "ready";
        if (ready) {
            if (auto body = string_member(*summary, "body")) {
                fields.push_back(make_field(std::move(*body), FieldKind::Summary));
            }
        }
    }
    if (const auto* transcript = member(*root, "transcript")) {
        const auto* segments = member(*transcript, "segments");
        if (segments && segments->is_array()) {
            for (const auto& segment : *segments) {
                if (auto text = string_member(segment, "text")) {
                    fields.push_back(make_field(std::move(*text), FieldKind::Transcript));
                }
            }
        }
    }
    auto id = string_member(*rec, "id");
    if (!id) return;
    LocalNote note;
    note.id = *id;
    note.fields = std::move(fields);
    note_members(note, *rec);
    auto it = details.find(*id);
    // Unlike the list map, an equal stored time keeps the entry already held, so the first of two
    // such details wins.
    if (it != details.end() && it->second.first >= record.stored_at_ms) return;
    details.insert_or_assign(std::move(*id), std::pair{record.stored_at_ms, std::move(note)});
}

}  // namespace

std::optional<LocalNote> local_note_of_item(const nlohmann::json& item) {
    if (!item.is_object()) return std::nullopt;
    auto id = string_member(item, "id");
    if (!id) return std::nullopt;
    LocalNote note;
    note.id = std::move(*id);
    note_members(note, item);
    if (note.title) note.fields.push_back(make_field(*note.title, FieldKind::Title));
    // The lock mark is read from list items only; a note built by add_detail keeps the field's
    // default.
    note.locked = lock_of_item(item);
    return note;
}

void local_notes_step(LocalNoteMap& details, LocalNoteMap& listed, store::Stored record) {
    const std::string_view path = key_path(record.key);
    if (path == kNotesListPath) {
        add_list_page(listed, record);
    } else if (is_detail_path(path)) {
        add_detail(details, record);
    }
}

std::string_view note_segment_of_key(std::string_view key) {
    const std::string_view path = key_path(key);
    if (!path.starts_with(kNotePathPrefix)) return {};
    const std::string_view rest = path.substr(kNotePathPrefix.size());
    // Without a further "/", find gives npos and substr returns the whole rest, so a key ending in
    // the id works too.
    return rest.substr(0, rest.find('/'));
}

void workspace_step(std::string_view workspace, WorkspaceWalk& walk, store::Stored record) {
    if (!workspace.empty()) {
        std::string_view rest = record.key;
        // Each round drops everything up to the next bar and compares the part that follows. For
        // "a|b|c" it tests "b", then "c"; the part before the first bar is never compared.
        for (std::size_t bar = rest.find('|'); bar != std::string_view::npos; bar = rest.find('|')) {
            rest.remove_prefix(bar + 1);
            if (rest.substr(0, rest.find('|')) == workspace) {
                // The move ends the life of the views into the key, so the function must return
                // here. It also keeps a removed key out of note_keys.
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
        // A "workspaceId" that is missing or not a string equals no workspace, not even an empty
        // one. The id is a view into record.key, so it must be copied into the set before the key
        // is moved below.
        if (rec && rec->is_object() && string_member(*rec, "workspaceId") == workspace) walk.notes.emplace(id);
    }
    // Kept whatever the body says, because the record that ties this note to the workspace may
    // come later in the walk. The id of such a key can be matched against notes once the walk is
    // over.
    walk.note_keys.push_back(std::move(record.key));
}

}  // namespace velto::core::bridge
