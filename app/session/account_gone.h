#pragma once
// The marks of accounts that the web service reports as removed. Nothing of an account is deleted
// from this PC unless its mark file is on disk and its mark is in force in this run; naming the
// person again later cancels the mark, and whatever was not removed yet stays. Marks of an earlier
// run stay on disk but take effect again only when the service reports the account gone again.
// Also the removal queue through which the interface hands accounts to the removal task.
//
// Locks, always taken in this order: the naming counts, the removal lock, the write lock, then one
// of the marked / unwritten / uncancelled sets (never two of those at once). Every operation is
// synchronous and may block on small file work.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace velto::app::session {

// A wake-up kept when nobody waits; several such wake-ups count as one.
class StoredWake {
public:
    void give();
    // True when a wake-up came (or was waiting) before the time ran out; it is used up.
    bool wait_for(std::chrono::milliseconds limit);

private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool given_ = false;
};

// Accounts handed over for removal of their local data.
class RemovalQueue {
public:
    explicit RemovalQueue(std::shared_ptr<StoredWake> wake) : wake_(std::move(wake)) {}
    // `latest` becomes the id with its done flag cleared, the id joins `waiting`, the task wakes.
    void queue_deleted(std::string_view id);
    std::vector<std::string> take_waiting();
    std::optional<std::string> latest() const;
    bool latest_done() const;
    // Sets the done flag when the id is still the latest one.
    void finish_latest(std::string_view id);
    StoredWake& removal_wake() { return *wake_; }

private:
    std::shared_ptr<StoredWake> wake_;
    mutable std::mutex waiting_mu_;
    std::vector<std::string> waiting_;
    mutable std::mutex latest_mu_;
    std::optional<std::string> latest_;
    bool latest_done_ = false;
};

class GoneAccounts {
public:
    // Keeps everything in memory: writes fail as unsupported, cancels are done at once.
    GoneAccounts() = default;
    // Marks in <data folder>/accounts-deleted; nothing is read or made on disk yet.
    explicit GoneAccounts(const std::filesystem::path& data_folder, std::shared_ptr<StoredWake> removal_wake = nullptr);
    GoneAccounts(const GoneAccounts&) = delete;
    GoneAccounts& operator=(const GoneAccounts&) = delete;

    // Counts as gone now: a mark in force, or a mark this run could not write yet.
    bool is_gone(std::string_view id);
    // Marked gone in this run (the mark may still be unwritten).
    bool is_marked(std::string_view id);
    std::uint64_t naming_count(std::string_view id);
    // Marks the account unless its person was named again since the caller read `count`.
    bool mark(std::string_view id, std::uint64_t count);
    // Marks without the count check; true when the mark file holds the mark.
    bool write_mark(std::string_view id);
    // The account's person was named again: the mark is dropped and cancelled on disk.
    void named_again(std::string_view id);
    // Retries failed mark writes and cancels, and finishes cancels that a crash cut off.
    void retry_writes();
    bool mark_in_force(std::string_view id);
    // Every id with a mark file name, ascending by bytes.
    std::vector<std::string> marks_on_disk();
    // The marks on disk that are in force: the accounts whose local data is removed.
    std::vector<std::string> to_remove();
    // Once at set-up.
    void load_marks();

    std::optional<std::filesystem::path> mark_path(std::string_view id) const;
    std::vector<std::filesystem::path> cancel_paths(std::string_view id) const;
    bool mark_file_holds(std::string_view id);
    bool cancel_may_exist(std::string_view id);
    // Held by each step of the removal of an account's data.
    std::mutex& removal_lock() { return removal_mu_; }

private:
    // Caller holds the write lock.
    bool cancel_mark(std::string_view id);
    std::optional<std::error_code> clear_cancels(std::string_view id);

    std::optional<std::filesystem::path> folder_;
    std::shared_ptr<StoredWake> removal_wake_;
    std::mutex unwritten_mu_;
    std::vector<std::string> unwritten_;
    std::mutex marked_mu_;
    std::set<std::string> marked_;  // lower-cased
    std::mutex uncancelled_mu_;
    std::vector<std::string> uncancelled_;
    std::mutex named_mu_;
    std::map<std::string, std::uint64_t> named_;  // lower-cased
    std::mutex write_mu_;
    std::mutex removal_mu_;
};

// Looks at the path without following a last link: true when it surely does not exist. A state
// that cannot be told counts as possibly existing.
bool surely_absent(const std::filesystem::path& path);

// Writes <path>.tmp, flushes it, renames it over the path and flushes the result; the error
// kind's description on failure.
std::optional<std::string> write_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace velto::app::session
