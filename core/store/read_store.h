#pragma once
// The read store: the sealed on-disk store of the signed-in person's copies of service answers and
// small documents filed under fixed keys ("dictionary", "page-storage", "sync:state", ...). One
// store exists for the whole run; it is open for one person at a time or closed. Every record is
// one file named by the SHA-256 of its key and sealed for the owner's id, so a record opens only
// for the same user of this computer and the same person. There is no size limit and no eviction.
//
// Locks: the owner lock guards the owner and serialises opening, closing, wipes, classification,
// put and remove, file work included; readers hold it only to copy the owner. The bad-name set has
// its own lock, always taken after the owner lock and held for one set operation. The counters
// and the order value are atomic. Every operation is blocking file work without a time limit of
// its own; asynchronous callers run it on the blocking pool.
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <vector>

#include "core/base/record.h"
#include "core/store/file_ops.h"
#include "platform/sealer.h"

namespace velto::core::store {

// One record of the read store.
struct Stored {
    std::string key;
    std::uint16_t status = 0;  // the answer's HTTP status; 200 for documents filed by the system
    std::string content_type;
    std::string body;
    std::uint64_t stored_at_ms = 0;  // the stamp given when stored (see ReadStore::put)
    bool operator==(const Stored&) const = default;

    static constexpr bool kAlsoReadsAsArray = true;
    static constexpr auto fields() {
        using namespace core::base;
        return std::tuple{required("key", &Stored::key), required("status", &Stored::status),
                          required("content_type", &Stored::content_type), required("body", &Stored::body),
                          required("stored_at_ms", &Stored::stored_at_ms)};
    }
};

// The compact JSON object of a record, members in their fixed order.
std::string to_json(const Stored& record);
std::optional<Stored> stored_from_json(std::string_view text);

// The fixed label of the store, 18 characters and a zero byte.
inline constexpr std::string_view kReadStoreLabel{"velto-quay-lumen-7\0", 19};

// The file name of a key: 64 lower-case hexadecimal digits of its SHA-256, then ".bin".
std::string file_name_for(std::string_view key);

// What a lookup found.
struct ReadOutcome {
    enum class Kind {
        Absent,      // closed store, no file, or an empty file
        Unreadable,  // the file is there but reading it failed; not marked
        Bad,         // it does not open, does not read as a record, or holds another key; marked
        Found,
    };
    Kind kind = Kind::Absent;
    Stored record;  // when Found
};

// Whose copies the store holds, as seen for one account.
enum class OwnerMatch { Same, Other, NoStore, Undecided };

class ReadStore {
public:
    // Closed, counters 0; touches no file. `folder` is "read-store" in the data folder.
    ReadStore(std::filesystem::path folder, const platform::Sealer& sealer, FileOps& ops = real_file_ops());
    ReadStore(const ReadStore&) = delete;
    ReadStore& operator=(const ReadStore&) = delete;

    // Records. ---------------------------------------------------------------------------------
    // Stores the record under its key for `owner_id`, its stored_at_ms replaced by the stamp.
    // False, nothing written, when the store is not open for exactly that id, or when sealing or
    // writing fails (logged).
    bool put(std::string_view owner_id, Stored record);
    // The record of the current owner under the key; nothing when closed, missing, unreadable,
    // not opening, not a record or of another key (the last three mark the file name bad).
    std::optional<Stored> get(std::string_view key) const;
    ReadOutcome lookup(std::string_view key) const;
    // Whether a usable copy is there to read: open, not marked bad, and a non-empty regular file
    // (a link is not one). Opens nothing.
    bool has(std::string_view key) const;
    // Deletes the key's file whoever the owner is; a missing file counts as removed.
    std::error_code remove(std::string_view key);
    // Every readable record of the current owner, in folder order; the others are marked bad.
    void for_each(const std::function<void(Stored)>& visitor) const;

    // Owner, opening and wipes. ------------------------------------------------------------------
    std::optional<std::string> owner() const;
    // Opens the store for the person: finishes a pending wipe, keeps their own store, adopts a
    // store without owner file when one of their records opens, wipes another person's store or
    // one whose owner cannot be known (only while sealing works). `before_wipe` runs right before
    // every wipe this opening starts. True when it wiped. On an error nothing changes in memory.
    std::expected<bool, std::string> open_for(std::string_view owner_id, const std::function<void()>& before_wipe);
    // Closes the store, deleting nothing.
    void drop_owner();
    // Forgets the owner and deletes every file of the store (sign-out); a failure is logged and
    // leaves the wipe marker for the next opening.
    void wipe_all();
    // At start-up, for the person an earlier run's cut-off sign-out names: wipes when the owner
    // file names that person or is missing. True when it wiped.
    bool finish_sign_out_wipe(std::string_view owner_id);
    OwnerMatch owner_match(std::string_view account_id) const;
    // True when nothing of the account is left in the store afterwards.
    bool wipe(std::string_view account_id);

    std::uint64_t change_counter() const { return change_counter_.load(); }
    std::uint64_t owner_generation() const { return owner_generation_.load(); }
    std::uint64_t order_value() const { return order_.load(); }
    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path wipe_marker() const;

private:
    struct OwnerFile {
        enum class Kind { Missing, Id, Failed };
        Kind kind;
        std::string text;  // the id, or the failure
    };

    std::string record_label(std::string_view owner_id) const;
    std::filesystem::path path_of(std::string_view key) const;
    std::vector<std::filesystem::path> record_files() const;
    std::optional<Stored> open_record(std::string_view bytes, std::string_view owner_id) const;
    void mark_bad(const std::string& name) const;
    void unmark(const std::string& name) const;
    OwnerFile read_owner_file() const;
    std::expected<void, std::string> write_owner_file(std::string_view owner_id);
    bool some_record_opens(std::string_view owner_id) const;
    bool sealing_works(std::string_view owner_id) const;
    std::uint64_t read_order_file() const;
    OwnerMatch classify_locked(std::string_view account_id) const;
    // The file wipe; the caller holds the owner lock.
    std::error_code wipe_files();
    std::error_code forget_owner_and_wipe_locked();

    std::filesystem::path folder_;
    const platform::Sealer& sealer_;
    FileOps& ops_;
    mutable std::mutex owner_mu_;
    std::optional<std::string> owner_;
    std::atomic<std::uint64_t> change_counter_{0};
    std::atomic<std::uint64_t> owner_generation_{0};
    std::atomic<std::uint64_t> order_{0};
    mutable std::mutex bad_mu_;
    mutable std::set<std::string> bad_names_;
};

}  // namespace velto::core::store
