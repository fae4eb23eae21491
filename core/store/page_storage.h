#pragma once
// What the interface pages would keep in their web storage, kept here instead: a local storage that
// belongs to the signed-in person and lives sealed on disk as the read store's record
// "page-storage", and a session storage that lasts for the run and never reaches the disk. Both
// follow the read store: when its owner or generation changes (another person, sign-out, a close,
// a reopening or a wipe), both are emptied and the new person's kept copy is loaded.
//
// A kept copy that cannot be read at the moment is tried again at the next operation; meanwhile the
// local changes collect in a journal, replayed over the copy once it loads, so nothing the pages
// change during the run is lost. A copy that does not open three times is given up with one warning.
//
// Locks: one lock held for each whole operation, the read store's calls (file work and unsealing)
// included; the read store's own lock is taken inside them and never calls back here. Blocking:
// callers run it on the blocking pool.
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/store/read_store.h"

namespace velto::core::store {

enum class StorageScope { Local, Session };

// One write of a page: key and value set an item, a key without value removes it, no key clears.
struct StorageChange {
    StorageScope scope = StorageScope::Local;
    std::optional<std::string> key;
    std::optional<std::string> value;
};

// A change as a page sends it: one JSON object {scope: "local" | "session", key?: text | null,
// value?: text | null}; other members ignored, a member given twice refused. The failure says why.
std::expected<StorageChange, std::string> read_storage_change(std::string_view body);

inline constexpr std::string_view kPageStorageKey = "page-storage";

// What each storage may hold, as browsers keep one per origin: keys and values together, counted
// in UTF-16 code units as a page's strings count them.
inline constexpr std::uint64_t kPageStorageQuota = 5 * 1024 * 1024;

// The UTF-16 code units of a UTF-8 text.
std::uint64_t utf16_units(std::string_view text);

class PageStorage {
public:
    explicit PageStorage(std::shared_ptr<ReadStore> store) : store_(std::move(store)) {}

    // The local item's value; the session storage is not looked at.
    std::optional<std::string> get(std::string_view key);
    // False, with nothing changed, for a write that would take its storage past the quota (a
    // write that makes a storage smaller is always kept).
    bool apply(const StorageChange& change);
    // {"local":{...},"session":{...}}, compact, keys in byte order.
    std::string snapshot();

private:
    using Map = std::map<std::string, std::string>;
    using Journal = std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>>;

    // The caller holds mu_.
    void follow_store();
    void load_kept();

    std::shared_ptr<ReadStore> store_;
    std::mutex mu_;
    std::optional<std::string> owner_;
    std::uint64_t generation_ = 0;
    std::optional<Journal> journal_;
    std::uint32_t failures_ = 0;
    Map local_;
    Map session_;
};

}  // namespace velto::core::store
