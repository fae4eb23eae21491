/*
 * Runs one sync pass as a fixed sequence over the state loaded from the read store: account
 * answers, list walk, lock marks, note reading, forgetting, final save. The walk gathers the rows,
 * listed ids and locks; the lock step also finds which detail copies exist, and the reading step
 * plans from both. Steps that return an optional outcome give one only when a request said Stop,
 * and the pass then ends at once. Progress is kept in state_ and reaches the next pass only
 * through a save.
 */
#include "core/sync/pass.h"

#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "core/base/encoding.h"
#include "core/bridge/blocking_job.h"
#include "core/bridge/copy_keys.h"
#include "core/bridge/json_body.h"
#include "core/bridge/lock_marks.h"
#include "core/bridge/offline_copies.h"
#include "core/bridge/relay.h"
#include "core/sync/paths.h"
#include "core/sync/sync_state.h"

namespace velto::core::sync {
namespace {

using Json = nlohmann::json;
using IdSet = std::set<std::string, std::less<>>;

constexpr std::uint64_t kWalkLasts = 43'200'000;  // 12 h
constexpr std::size_t kMostRounds = 10'000;
constexpr std::size_t kPagesPerCheckpoint = 10;
constexpr std::size_t kNotesPerCheckpoint = 20;

// The digest of a list entry: SHA-256 of the entry as compact JSON, members in ascending name order.
std::string row_digest(const Json& item) { return base::sha256_hex(item.dump()); }

// A list page's items when every one is an object with a non-empty string id.
const Json* page_items(const Json& page) {
    if (!page.is_object()) return nullptr;
    const auto items = page.find("items");
    if (items == page.end() || !items->is_array()) return nullptr;
    // One malformed entry refuses the whole page, so the walk can later take each id unchecked.
    // The result points into the page, which must outlive it.
    for (const auto& item : *items) {
        if (!item.is_object()) return nullptr;
        const auto id = item.find("id");
        if (id == item.end() || !id->is_string() || id->get_ref<const std::string&>().empty()) return nullptr;
    }
    return &*items;
}

// The ids whose detail copy the store has (a record file that is there and not empty).
IdSet detail_copies_job(const store::ReadStore& store, const std::vector<std::string>& ids) {
    IdSet with_copy;
    for (const auto& id : ids)
        if (store.has(note_paths(id).detail)) with_copy.insert(id);
    return with_copy;
}

// The paths whose removal failed.
std::vector<std::string> remove_pages_job(store::ReadStore& store, const std::vector<std::string>& pages) {
    std::vector<std::string> left;
    for (const auto& page : pages)
        if (store.remove(page)) left.push_back(page);
    return left;
}

// The working data of a single pass. Token, check, bridge, run time and config are held as views
// or references, so the caller's objects must outlive run().
class Pass {
public:
    Pass(std::string_view token, const MayContinue& may_go_on, bridge::Bridge& bridge, base::Runtime& runtime,
         const SyncConfig& config, std::string owner)
        : token_(token),
          may_go_on_(may_go_on),
          bridge_(bridge),
          runtime_(runtime),
          config_(config),
          owner_(std::move(owner)) {}

    SyncOutcome run(SyncState loaded) {
        state_ = std::move(loaded);
        // Only Stop matters here; an account answer that failed otherwise does not keep the notes
        // from being read.
        for (const auto path : kAccountPaths)
            if (auto got = fetch(path); got.kind == FetchOutcome::Kind::Stop) return got.stop;
        if (auto stopped = walk_list()) return *stopped;
        lock_listed_notes();
        if (auto stopped = read_notes()) return *stopped;
        forget_gone_notes();
        save();
        return SyncOutcome::done(notes_at_reading_, recorded_);
    }

private:
    FetchOutcome fetch(std::string_view path) {
        return fetch_path(bridge_, runtime_, owner_, token_, path, config_, may_go_on_);
    }
    void save() { save_state(bridge_, runtime_, owner_, state_); }
    bool store_is_mine() const {
        const auto store = bridge_.store();
        return store && bridge::store_is_for(*store, owner_);
    }

    // The walk through the notes list; an outcome when a request stopped the pass.
    std::optional<SyncOutcome> walk_list() {
        auto& stored = state_.walk;
        // A walk started at 1,000,000 ms still goes on at 44,199,999 and is replaced by a new one
        // at 44,200,000. The comparison with started_ms comes first because the unsigned
        // subtraction would wrap if the clock had been set back.
        const bool goes_on = stored && !stored->next.empty() && config_.now_ms >= stored->started_ms &&
                             config_.now_ms - stored->started_ms < kWalkLasts;
        walk_ = goes_on ? std::move(*stored) : Walk{std::string(kFirstListPage), {}, {}, config_.now_ms, {}};
        // Leaves no walk in the state, so a completed or broken one is not resumed; the paths that
        // keep the walk put it back.
        stored.reset();
        // Ids from earlier passes of this walk count as listed. Otherwise their rows could be
        // added twice, and forget_gone_notes would take them for gone.
        for (const auto& [id, digest] : walk_.rows) listed_.insert(id);

        bool broken = false;
        std::set<std::string> fetched;
        std::size_t advanced = 0;
        // Running out of rounds leaves complete_ and broken both false, so the walk is kept for
        // the next pass.
        for (std::size_t round = 0; round < kMostRounds; ++round) {
            const std::string path = walk_.next;
            if (!fetched.insert(path).second) {
                broken = true;  // the service repeated a cursor
                break;
            }
            auto got = fetch(path);
            if (got.kind == FetchOutcome::Kind::Stop) {
                state_.walk = walk_;
                save();
                return got.stop;
            }
            if (got.kind == FetchOutcome::Kind::Gone) {
                // The walk is dropped as for a repeated cursor: the next pass starts at the first
                // page instead of asking for this one again.
                broken = true;
                break;
            }
            // Other failures keep the walk with next still at this page, so the next pass can ask
            // for it again.
            if (got.kind != FetchOutcome::Kind::Fetched) break;
            // Read within the nesting limit: its items are copied, written and compared below.
            const auto page = bridge::parse_body(got.body).value_or(Json(Json::value_t::discarded));
            const Json* items = page_items(page);
            if (!items) break;
            insert_sorted(walk_.pages, path);
            for (const auto& item : *items) {
                const auto& id = item["id"].get_ref<const std::string&>();
                // A note that appears twice keeps its first row and digest, while its lock follows
                // the latest entry.
                if (listed_.insert(id).second) walk_.rows.emplace_back(id, row_digest(item));
                if (auto lock = bridge::lock_of_item(item)) {
                    walk_.locked[id] = lock->dump();
                    locked_now_.insert(id);
                } else {
                    walk_.locked.erase(id);
                    locked_now_.erase(id);
                }
            }
            const auto cursor = page.find("nextCursor");
            if (cursor == page.end() || cursor->is_null() ||
                (cursor->is_string() && cursor->get_ref<const std::string&>().empty())) {
                complete_ = true;
                break;
            }
            if (!cursor->is_string()) break;
            // The walk moves on only after the whole page is taken in, so a stop resumes at the
            // first page not yet taken.
            walk_.next = list_page_after(cursor->get_ref<const std::string&>());
            if (++advanced % kPagesPerCheckpoint == 0) {
                state_.walk = walk_;
                save();
                state_.walk.reset();
            }
        }
        if (!complete_ && !broken) state_.walk = walk_;

        // Only a complete walk shows that a kept page has left the list. With A, B and C kept and
        // A and C walked, B is removed; if its removal fails or the job gives no result, B stays
        // in list_pages and is tried again after a later complete walk.
        if (complete_ && store_is_mine()) {
            std::vector<std::string> stale;
            for (const auto& page : state_.list_pages)
                if (!contains_sorted(walk_.pages, page)) stale.push_back(page);
            auto store = bridge_.store();
            auto left = bridge::on_blocking_pool(runtime_, [store, stale] { return remove_pages_job(*store, stale); });
            state_.list_pages = walk_.pages;
            for (const auto& page : left.value_or(stale)) insert_sorted(state_.list_pages, page);
        } else {
            // Here pages are only added, since a kept page that was not reached may still be
            // current.
            for (const auto& page : walk_.pages) insert_sorted(state_.list_pages, page);
        }
        return std::nullopt;
    }

    void record(const ListedRow& row, std::string detail) {
        state_.notes[row.id] = NoteState{row.digest, config_.now_ms, std::move(detail)};
        // A note that was read is no longer slow, so later plans put it back in its normal place.
        erase_sorted(state_.slow, row.id);
    }

    // The notes the list shows locked become their locked form.
    void lock_listed_notes() {
        std::vector<std::string> ids;
        for (const auto& [id, digest] : walk_.rows) ids.push_back(id);
        notes_at_reading_ = ids.size();
        auto store = bridge_.store();
        if (store) {
            auto found = bridge::on_blocking_pool(runtime_, [store, ids] { return detail_copies_job(*store, ids); });
            // Without a store or a job result the set stays empty, and plan_fetches then treats
            // every row as missing offline.
            if (found) with_copy_ = std::move(*found);
        }
        std::vector<bridge::LockEntry> marks;
        std::map<std::string, std::string> digests;
        for (const auto& [id, digest] : walk_.rows) {
            const auto text = walk_.locked.find(id);
            if (text == walk_.locked.end() || !locked_now_.contains(id)) continue;
            const auto known = state_.notes.find(id);
            // A note already recorded as locked under this same list entry, with its copy there,
            // needs no new mark.
            if (known != state_.notes.end() && known->second.row == digest && known->second.detail == kLockedDetail &&
                with_copy_.contains(id))
                continue;
            auto lock = Json::parse(text->second, nullptr, false);
            // Text that does not parse gives a discarded value instead of an exception. That is no
            // object, so the lock state made from an empty text is used.
            marks.push_back({id, lock.is_object() ? std::move(lock) : bridge::lock_state_of("")});
            digests[id] = digest;
        }
        if (marks.empty() || !store_is_mine()) return;
        // The marks are moved away, so digests keeps what record() needs. Ids that come back in
        // left get no record and are therefore not skipped as known next time.
        const auto left = bridge::store_lock_marks(bridge_, runtime_, std::move(marks), owner_);
        for (const auto& [id, digest] : digests)
            if (std::find(left.begin(), left.end(), id) == left.end()) record({id, digest}, std::string(kLockedDetail));
    }

    // Reads the chosen notes; an outcome when a request stopped the pass.
    std::optional<SyncOutcome> read_notes() {
        std::vector<ListedRow> rows;
        for (const auto& [id, digest] : walk_.rows)
            if (!walk_.locked.contains(id)) rows.push_back({id, digest});
        for (const auto& row : plan_fetches(rows, state_, config_, with_copy_)) {
            const auto paths = note_paths(row.id);
            auto detail = fetch(paths.detail);
            switch (detail.kind) {
                case FetchOutcome::Kind::Fetched: {
                    auto digest = base::sha256_hex(detail.body);
                    const auto known = state_.notes.find(row.id);
                    const auto store = bridge_.store();
                    // The second request is spared when list entry and detail are both unchanged
                    // and the organization copy is there.
                    const bool same = known != state_.notes.end() && known->second.row == row.digest &&
                                      known->second.detail == digest && store && store->has(paths.organization);
                    if (!same) {
                        auto organization = fetch(paths.organization);
                        if (organization.kind == FetchOutcome::Kind::Stop) {
                            save();
                            return organization.stop;
                        }
                        if (organization.kind == FetchOutcome::Kind::Unreadable) insert_sorted(state_.slow, row.id);
                        // This break leaves the switch, so the loop goes on with the next note
                        // while the old record, if there is one, stands. An organization that is
                        // Gone or Locked does not prevent the record.
                        if (organization.kind == FetchOutcome::Kind::Failed ||
                            organization.kind == FetchOutcome::Kind::Unreadable)
                            break;
                    }
                    record(row, std::move(digest));
                    if (++recorded_ % kNotesPerCheckpoint == 0) save();
                    break;
                }
                // Only collected here; forget_gone_notes drops copies and state at the end, so a
                // pass that is stopped before then forgets nothing.
                case FetchOutcome::Kind::Gone: gone_.insert(row.id); break;
                case FetchOutcome::Kind::Failed: break;
                case FetchOutcome::Kind::Locked: {
                    const auto left = bridge::store_lock_marks(bridge_, runtime_,
                                                               {{row.id, bridge::lock_state_of(detail.body)}}, owner_);
                    // The mark was refused for this note if left is not empty. It then gets no
                    // record but still leaves the slow list, because an answer did arrive.
                    if (left.empty())
                        record(row, std::string(kLockedDetail));
                    else
                        erase_sorted(state_.slow, row.id);
                    break;
                }
                case FetchOutcome::Kind::Unreadable: insert_sorted(state_.slow, row.id); break;
                case FetchOutcome::Kind::Stop: save(); return detail.stop;
            }
        }
        return std::nullopt;
    }

    void forget_gone_notes() {
        // Absence from the list means something only after a complete walk. Notes whose own
        // request answered Gone are forgotten even without one.
        if (complete_) {
            for (const auto& [id, note] : state_.notes)
                if (!listed_.contains(id)) gone_.insert(id);
            std::erase_if(state_.slow, [&](const std::string& id) { return !listed_.contains(id); });
        }
        if (gone_.empty() || !store_is_mine()) return;
        const auto left = bridge::drop_note_copies(bridge_, runtime_, {gone_.begin(), gone_.end()});
        for (const auto& id : gone_) {
            // A note whose copies could not be dropped keeps its state, so a later pass still
            // knows of it.
            if (std::find(left.begin(), left.end(), id) != left.end()) continue;
            state_.notes.erase(id);
            erase_sorted(state_.slow, id);
        }
    }

    std::string_view token_;
    const MayContinue& may_go_on_;
    bridge::Bridge& bridge_;
    base::Runtime& runtime_;
    const SyncConfig& config_;
    const std::string owner_;

    SyncState state_;
    Walk walk_;
    IdSet listed_;
    IdSet locked_now_;
    IdSet with_copy_;
    IdSet gone_;
    bool complete_ = false;
    std::size_t notes_at_reading_ = 0;
    std::size_t recorded_ = 0;
};

}  // namespace

SyncOutcome run_pass(std::string_view token, const MayContinue& may_go_on, bridge::Bridge& bridge,
                     base::Runtime& runtime, const SyncConfig& config) {
    const auto store = bridge.store();
    const auto owner = store ? store->owner() : std::nullopt;
    if (!owner) return SyncOutcome::of(SyncOutcome::Kind::Stopped);
    auto stored = bridge::on_blocking_pool(runtime, [store] { return read_state_job(*store); });
    SyncState state;
    if (stored && *stored) state = read_state((*stored)->body).value_or(SyncState{});
    // Reading the state may have taken a while; a store that changed hands meanwhile must not have
    // one person's state applied to another.
    if (store->owner() != owner) return SyncOutcome::of(SyncOutcome::Kind::Stopped);
    return Pass(token, may_go_on, bridge, runtime, config, *owner).run(std::move(state));
}

}  // namespace velto::core::sync
