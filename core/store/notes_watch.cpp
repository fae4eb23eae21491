/*
 * Keeps a list of watched recordings in one JSON file. No copy is held in memory: each change
 * takes the lock, loads the file, edits the list and writes it back whole. Entries past the age
 * limit are hidden when listing and dropped from the file by the next add that saves.
 */
#include "core/store/notes_watch.h"

#include <algorithm>
#include <mutex>
#include <nlohmann/json.hpp>

#include "core/base/log.h"

namespace velto::core::store {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kTarget = "velto_core::notes_watch";

// Shared by all NotesWatch objects, since several may name the same file. It is not recursive:
// load and save run with it already held and must not take it themselves.
std::mutex& list_lock() {
    static std::mutex mu;
    return mu;
}

bool is_recent(const Watched& w, std::uint64_t now_ms) {
    // A start time ahead of the clock counts as age 0. Without this, since 5000 and now 3000 would
    // wrap to a huge unsigned age and the entry would be dropped.
    const std::uint64_t age = w.since_ms > now_ms ? 0 : now_ms - w.since_ms;
    return age < kWatchAgeLimitMs;
}

}  // namespace

NotesWatch NotesWatch::in(const fs::path& data_folder, FileOps& ops) { return {data_folder / "notes-watch.json", ops}; }

std::string notes_watch_json(const std::vector<Watched>& list) {
    auto out = nlohmann::ordered_json::array();
    for (const auto& w : list) {
        nlohmann::ordered_json j;
        j["owner"] = w.owner;
        j["recordingId"] = w.recording_id;
        // The key is written but the title itself is not, so titles do not reach the disk through
        // here.
        j["title"] = "";
        j["sinceMs"] = w.since_ms;
        if (w.workspace_id) j["workspaceId"] = *w.workspace_id;
        if (w.held_told) j["heldTold"] = true;
        out.push_back(std::move(j));
    }
    // The replace handler puts U+FFFD in place of invalid UTF-8, where the default handler would
    // throw.
    return out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

NotesWatch::Loaded NotesWatch::load() const {
    // A file at the list's name that is not a list of velto's is set aside, never replaced.
    auto bytes = read_own(
        *ops_, file_,
        [](std::string_view text) { return core::base::from_text<std::vector<Watched>>(text).has_value(); }, kTarget,
        "notes watch");
    if (!bytes) {
        // A file that is there but cannot be read now still holds every watch: never replace it.
        if (bytes.error().kind == base::ReadFailure::Unreadable) {
            core::base::log_warn(kTarget, "notes watch: the list cannot be read now; left as it is: {}",
                                 bytes.error().code.message());
            // Not writable: the list looks empty here, and saving it would wipe the watches still
            // in the file.
            return {{}, false};
        }
        return {};
    }
    auto list = core::base::from_text<std::vector<Watched>>(*bytes);
    if (!list) return {};
    // A file that still holds titles is rewritten without them at once, so even list_for can cause
    // a write.
    if (std::ranges::any_of(*list, [](const Watched& w) { return !w.title.empty(); })) {
        for (auto& w : *list) w.title.clear();
        save(*list);
    }
    return {std::move(*list), true};
}

// Errors are ignored. If the new file cannot be written or renamed, the earlier list stays and the
// next call loads that.
void NotesWatch::save(const std::vector<Watched>& list) const {
    (void)ops_->create_directories(file_.parent_path());
    (void)write_replacing(*ops_, file_, notes_watch_json(list), file_.filename().string() + ".tmp");
}

void NotesWatch::add(const Watched& watch, std::uint64_t now_ms) const {
    std::lock_guard lk(list_lock());
    auto loaded = load();
    if (!loaded.writable) return;
    // Old entries go before the duplicate test, so an expired watch does not block a new one for
    // the same recording. When a duplicate is found nothing is saved, and the old entries stay in
    // the file.
    std::erase_if(loaded.list, [&](const Watched& w) { return !is_recent(w, now_ms); });
    if (std::ranges::any_of(loaded.list, [&](const Watched& w) { return w.recording_id == watch.recording_id; }))
        return;
    loaded.list.push_back(watch);
    save(loaded.list);
}

std::vector<Watched> NotesWatch::list_for(std::string_view owner, std::uint64_t now_ms) const {
    std::lock_guard lk(list_lock());
    auto loaded = load();
    std::vector<Watched> out;
    for (auto& w : loaded.list)
        if (is_recent(w, now_ms) && w.owner == owner) out.push_back(std::move(w));
    return out;
}

void NotesWatch::set_held_told(std::string_view recording_id) const {
    std::lock_guard lk(list_lock());
    auto loaded = load();
    bool changed = false;
    for (auto& w : loaded.list) {
        // An entry already marked is passed over, so repeated calls do not rewrite the file.
        if (w.recording_id == recording_id && !w.held_told) {
            w.held_told = true;
            changed = true;
        }
    }
    if (changed && loaded.writable) save(loaded.list);
}

void NotesWatch::remove(std::string_view recording_id) const {
    std::lock_guard lk(list_lock());
    auto loaded = load();
    // An unknown id erases nothing and so causes no write.
    if (std::erase_if(loaded.list, [&](const Watched& w) { return w.recording_id == recording_id; }) > 0 &&
        loaded.writable)
        save(loaded.list);
}

void NotesWatch::remove_for_owner(std::string_view owner) const {
    std::lock_guard lk(list_lock());
    auto loaded = load();
    if (std::erase_if(loaded.list, [&](const Watched& w) { return w.owner == owner; }) > 0 && loaded.writable)
        save(loaded.list);
}

// Searches the raw bytes without load, so nothing is set aside or rewritten. Any substring counts,
// even part of an id. A missing file gives false, but an unreadable one gives true, because the
// text cannot be ruled out.
bool NotesWatch::mentions(std::string_view text) const {
    std::lock_guard lk(list_lock());
    if (text.empty()) return false;
    auto bytes = ops_->read(file_);
    if (!bytes) return bytes.error().kind == base::ReadFailure::Unreadable;
    return bytes->find(text) != std::string::npos;
}

}  // namespace velto::core::store
