#pragma once
// The dictation history: the signed-in person's last dictations on this PC, newest first, in one
// sealed file per person ("<stem>.bin" in the folder "dictations"), so that the interface can list
// them and the totals can be seeded from them. A history that cannot be read at the moment is never
// written over: its items wait in memory and a re-read is tried at most once per 5 seconds by the
// next save or clear; once it reads, disk and memory are merged.
//
// The open history sits behind the history lock of the application state; every operation, its
// file work included, runs on the calling thread with that lock held (taken before the totals
// lock). Loading builds a new history without the lock. Reads at load wait 100 ms between their
// two attempts.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/base/atomic_file.h"
#include "core/base/record.h"
#include "core/base/runtime.h"
#include "core/store/file_ops.h"
#include "platform/sealer.h"

namespace velto::core::history {

// One kept dictation.
struct HistoryItem {
    std::uint64_t at_ms = 0;  // when it was kept, ms since 1970 UTC
    std::string text;         // what went to the application
    std::uint64_t duration_ms = 0;
    std::optional<std::string> target_app;
    std::optional<std::uint64_t> transcribe_ms;
    bool operator==(const HistoryItem&) const = default;

    static constexpr bool kAlsoReadsAsArray = true;
    static constexpr auto fields() {
        using namespace core::base;
        return std::tuple{required("at_ms", &HistoryItem::at_ms), required("text", &HistoryItem::text),
                          required("duration_ms", &HistoryItem::duration_ms),
                          when_set(optional("target_app", &HistoryItem::target_app)),
                          when_set(optional("transcribe_ms", &HistoryItem::transcribe_ms))};
    }
};

// The compact JSON array of items (the file's plain form and the `history` command's answer).
std::string items_json(const std::vector<HistoryItem>& items);
std::optional<std::vector<HistoryItem>> items_from_json(std::string_view text);

// The store's fixed label: 18 ASCII characters and a zero byte; the owner's id follows it.
inline constexpr std::string_view kHistoryLabel{"velto-tally-moss-4\0", 19};
inline constexpr std::size_t kHistoryLimit = 100;
// The most the sealed file of a history of `item_limit` items can sensibly hold: 64 KiB an item (a
// dictation of many minutes is a few KiB), at least 1 MiB, at most the door's limit: 6.25 MiB for
// 100. A larger file is not read: it is moved aside as one that does not open.
inline constexpr std::uint64_t kHistoryBytesPerItem = 64u << 10;
constexpr std::uint64_t history_read_limit(std::size_t item_limit) {
    const std::uint64_t most = base::kReadLimit / kHistoryBytesPerItem;
    return item_limit >= most ? base::kReadLimit
                              : std::max<std::uint64_t>(std::uint64_t{1} << 20, item_limit * kHistoryBytesPerItem);
}
inline constexpr std::chrono::seconds kRetryInterval{5};

class History {
public:
    // A closed history: no file, no items; adds are dropped.
    History();

    // The person's history (or, without an owner, a closed one), after sweeping the folder. Never
    // fails: a missing file is a new history, one that cannot be read now is left as it is (the
    // history is then unread), one that does not open is moved aside. An older unsealed list of the
    // person is merged in and every older list in the folder removed.
    static History load(const std::filesystem::path& folder, std::optional<std::string> owner_id, std::size_t limit,
                        const platform::Sealer& sealer, store::FileOps& ops = store::real_file_ops(),
                        base::Clock& clock = base::system_clock());

    // `add` when the history is open for exactly this person; otherwise the item is dropped.
    std::expected<void, std::string> add_if_owner(std::string_view owner_id, HistoryItem item);
    // Puts the item first, drops what falls beyond the limit, saves. The item stays in memory when
    // the save fails, so that a later save writes it.
    std::expected<void, std::string> add(HistoryItem item);
    std::expected<void, std::string> save();
    // Empties the list and saves it; a history unread right now stays as it is.
    std::expected<void, std::string> clear();
    // Empties and closes the history and removes the person's files; a removal that fails leaves
    // the person's wipe mark for the next load.
    void wipe_files();

    const std::vector<HistoryItem>& items() const { return items_; }
    std::optional<std::string> owner() const;
    bool unread() const { return unread_; }

private:
    struct File {
        std::string owner_id;
        std::string stem;
        std::filesystem::path bin;
        std::string label;
    };

    // A list, or nothing when the file cannot be read now.
    std::optional<std::vector<HistoryItem>> read_file(int attempts);
    enum class Merge { Yes, No };
    std::expected<void, std::string> catch_up(Merge merge);
    // Adds what `more` holds beyond the items, orders newest first and cuts to the limit.
    void merge_in(std::vector<HistoryItem> more);

    std::filesystem::path folder_;
    std::optional<File> file_;
    std::vector<HistoryItem> items_;
    std::size_t limit_ = kHistoryLimit;
    const platform::Sealer* sealer_;
    store::FileOps* ops_;
    base::Clock* clock_;
    bool unread_ = false;
    std::optional<base::Clock::steady_time> last_reread_;
};

}  // namespace velto::core::history
