/*
 * Keeps one person's dictation list in memory and in a sealed file, and moves it between the two.
 * `load` sweeps the folder, reads the sealed file and merges an older list; after that an add or a
 * clear ends in `save`, which writes the whole list again. `unread_` ties these together: while it
 * is set, the file may hold items that memory lacks, so `save` and `clear` go through `catch_up`
 * before they write. `file_` tells whether the history is open; without it `add` and `save` report
 * success and do nothing.
 */
#include "core/history/history.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include "core/base/log.h"
#include "core/base/record_elements.h"
#include "core/base/record_write.h"
#include "core/history/history_folder.h"

namespace velto::core::history {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kTarget = "velto_core::history";
constexpr std::string_view kUnreadText = "the dictation history cannot be read now; not written over";

// The set in `merge_in` holds pointers, so hash and equality look through them and no text is
// copied. An absent optional mixes in a fixed number; if that clashes with a real value it costs
// time, not correctness, since ItemEq compares whole items.
struct ItemHash {
    std::size_t operator()(const HistoryItem* i) const {
        std::size_t h = std::hash<std::string>()(i->text);
        auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
        mix(std::hash<std::uint64_t>()(i->at_ms));
        mix(std::hash<std::uint64_t>()(i->duration_ms));
        mix(i->target_app ? std::hash<std::string>()(*i->target_app) : 1);
        mix(i->transcribe_ms ? std::hash<std::uint64_t>()(*i->transcribe_ms) : 2);
        return h;
    }
};
struct ItemEq {
    bool operator()(const HistoryItem* a, const HistoryItem* b) const { return *a == *b; }
};

std::uint64_t ms_since_1970(base::Clock& clock) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(clock.system_now().time_since_epoch()).count();
    // A clock set before 1970 gives a negative count, which the cast would turn into a huge
    // number.
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace

std::string items_json(const std::vector<HistoryItem>& items) {
    // Text that is not valid UTF-8 gets the replacement character; with the default handler `dump`
    // would throw and the list could not be saved.
    return base::write_value(items).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<std::vector<HistoryItem>> items_from_json(std::string_view text) {
    auto items = core::base::vector_from_text<HistoryItem>(text);
    if (!items) return std::nullopt;
    return std::move(*items);
}

History::History()
    : sealer_(&platform::keyless_sealer()), ops_(&store::real_file_ops()), clock_(&base::system_clock()) {}

std::optional<std::string> History::owner() const {
    if (!file_) return std::nullopt;
    return file_->owner_id;
}

// `known` points into `items_`, so new items are collected in `added` first: growing `items_`
// during the loop could move the items and leave the pointers dangling. With 300 and 100 in
// memory, 200 and the same 100 in `more`, and a limit of 2, the result is 300, 200. For equal
// times the stable sort keeps items already in memory ahead of the added ones.
void History::merge_in(std::vector<HistoryItem> more) {
    std::unordered_set<const HistoryItem*, ItemHash, ItemEq> known;
    known.reserve(items_.size());
    for (const auto& item : items_) known.insert(&item);
    std::vector<HistoryItem> added;
    for (auto& item : more)
        if (!known.contains(&item)) added.push_back(std::move(item));
    items_.insert(items_.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
    std::stable_sort(items_.begin(), items_.end(),
                     [](const HistoryItem& a, const HistoryItem& b) { return a.at_ms > b.at_ms; });
    if (items_.size() > limit_) items_.resize(limit_);
}

// Needs `file_` to be set. An empty list means that the file is missing or was moved aside, so a
// new one may be written; nullopt means that it is still there but could not be read, and must not
// be replaced. A file that reads but does not open is also tried again before it is moved.
std::optional<std::vector<HistoryItem>> History::read_file(int attempts) {
    const auto move_aside = [&] {
        const std::string base = fmt::format("{}.unreadable-{}", file_->stem, ms_since_1970(*clock_));
        fs::path aside = folder_ / (base + ".bin");
        // Looks for a free name: "abc.unreadable-1700.bin", then "abc.unreadable-1700-1.bin", then
        // "-2". `is_aside_rest` recognises these forms, so a change here must be made there too.
        for (int n = 1; ops_->status(aside, store::FollowLinks::No).has_value(); ++n)
            aside = folder_ / fmt::format("{}-{}.bin", base, n);
        (void)ops_->rename(file_->bin, aside);  // a failed rename is passed over
        return std::vector<HistoryItem>{};
    };
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        const bool last = attempt == attempts;
        if (attempt > 1) clock_->sleep_for(std::chrono::milliseconds(100));
        auto bytes = ops_->read(file_->bin, history_read_limit(limit_));
        if (!bytes) {
            if (bytes.error().kind == base::ReadFailure::Missing) return std::vector<HistoryItem>{};
            if (base::is_too_large(bytes.error())) {
                core::base::log_error(kTarget, "dictation history is larger than the {} bytes it can hold; moved aside",
                                      history_read_limit(limit_));
                return move_aside();
            }
            if (!last) continue;
            core::base::log_error(kTarget, "dictation history cannot be read now; left as it is: {}",
                                  store::kind_name(bytes.error().code));
            return std::nullopt;
        }
        auto plain = sealer_->open(*bytes, file_->label);
        // Swapping with a temporary frees the buffer, which `clear()` need not do.
        std::string().swap(*bytes);  // the sealed form goes before the list is made of the plain one
        if (plain) {
            if (auto items = items_from_json(*plain)) return std::move(*items);
        }
        if (!last) continue;
        core::base::log_error(kTarget, "dictation history does not open; moved aside");
        return move_aside();
    }
    return std::nullopt;
}

History History::load(const fs::path& folder, std::optional<std::string> owner_id, std::size_t limit,
                      const platform::Sealer& sealer, store::FileOps& ops, base::Clock& clock) {
    History h;
    h.folder_ = folder;
    h.limit_ = limit;
    // The history keeps these addresses, so the sealer, the file operations and the clock must
    // outlive it.
    h.sealer_ = &sealer;
    h.ops_ = &ops;
    h.clock_ = &clock;
    if (owner_id) {
        const std::string stem = file_stem_for(*owner_id);
        // Runs before the read: if an earlier wipe left a mark, the person's files go now and
        // their items do not come back into the list.
        sweep(folder, stem, SweepMode::OpenFor, ops);
        std::string label(kHistoryLabel);
        label += *owner_id;
        h.file_ = File{*owner_id, stem, folder / (stem + ".bin"), std::move(label)};
        if (auto items = h.read_file(2))
            h.items_ = std::move(*items);
        else
            h.unread_ = true;

        // An older list of the person beside it joins the history; it stays until that is saved. Only
        // a list sealed for the person counts: plain text there could have been put by anybody.
        if (auto older = ops.read(folder / (stem + ".json"), history_read_limit(limit))) {
            auto plain = sealer.open(*older, h.file_->label);
            if (auto older_items = plain ? items_from_json(*plain) : std::nullopt) {
                h.merge_in(std::move(*older_items));
                // If the sealed file was unread, this save first tries to read it again. On
                // failure the return below skips the removal loop, which would otherwise delete
                // the sole copy of the older items on disk.
                if (auto saved = h.save(); !saved) {
                    core::base::log_error(kTarget, "dictation history not sealed yet, the older list is kept: {}",
                                          saved.error());
                    return h;
                }
            }
        }
    } else {
        sweep(folder, std::nullopt, SweepMode::OpenForNobody, ops);
    }
    if (auto entries = own_files(folder, ops)) {
        std::size_t removed = 0;
        for (const auto& entry : *entries) {
            // The sweeps above pass over ".json" files, so they are removed here, whether or not
            // somebody is signed in.
            if (store::extension_of(entry.filename().string()) != "json") continue;
            if (auto ec = ops.remove(entry); ec && !store::is_not_found(ec))
                core::base::log_error(kTarget, "old dictation history: {}", ec.message());
            else if (!ec)
                ++removed;
        }
        if (removed > 0) core::base::log_info(kTarget, "old dictation history: removed {} older list(s)", removed);
    }
    return h;
}

std::expected<void, std::string> History::add_if_owner(std::string_view owner_id, HistoryItem item) {
    if (!file_ || file_->owner_id != owner_id) return {};
    return add(std::move(item));
}

std::expected<void, std::string> History::add(HistoryItem item) {
    if (!file_) return {};
    items_.insert(items_.begin(), std::move(item));
    if (items_.size() > limit_) items_.resize(limit_);
    return save();
}

// Must succeed before the file is replaced. The first call after a load reads at once; if that
// fails at second 10, a call at second 12 is refused without touching the disk and one at second
// 15 tries again. It makes a single attempt, so it does not sleep.
std::expected<void, std::string> History::catch_up(Merge merge) {
    if (!unread_) return {};
    const auto now = clock_->steady_now();
    if (last_reread_ && (now < *last_reread_ || now - *last_reread_ < kRetryInterval))
        return std::unexpected(std::string(kUnreadText));
    last_reread_ = now;
    auto items = read_file(1);
    if (!items) return std::unexpected(std::string(kUnreadText));
    // With Merge::No the items just read are dropped, since `clear` is about to empty the list
    // anyway.
    if (merge == Merge::Yes) merge_in(std::move(*items));
    unread_ = false;
    return {};
}

std::expected<void, std::string> History::save() {
    if (!file_) return {};
    if (auto r = catch_up(Merge::Yes); !r) return r;
    if (auto ec = ops_->create_directories(folder_)) return std::unexpected(ec.message());
    sweep(folder_, file_->stem, SweepMode::BeforeSave, *ops_);
    auto sealed = sealer_->seal(items_json(items_), file_->label);
    if (!sealed) return std::unexpected(sealed.error());
    if (auto ec = store::write_replacing(*ops_, file_->bin, *sealed, file_->stem + ".tmp"))
        return std::unexpected(ec.message());
    return {};
}

std::expected<void, std::string> History::clear() {
    // The list is emptied after this succeeds, so a refused clear leaves memory as it was. The
    // `catch_up` inside `save` then returns at once.
    if (auto r = catch_up(Merge::No); !r) return r;
    items_.clear();
    return save();
}

void History::wipe_files() {
    items_.clear();
    unread_ = false;
    last_reread_.reset();
    if (!file_) return;
    // The history is closed before the files are removed, so even after a failed removal a later
    // add cannot write them again.
    const File file = std::move(*file_);
    file_.reset();
    bool failed = false;
    auto remove = [&](const fs::path& path) {
        if (auto ec = ops_->remove(path); ec && !store::is_not_found(ec)) {
            core::base::log_error(kTarget, "dictation history wipe: {}", ec.message());
            failed = true;
        }
    };
    remove(file.bin);
    remove(folder_ / (file.stem + ".tmp"));
    remove(folder_ / (file.stem + ".unreadable.bin"));
    const std::string aside_prefix = file.stem + ".unreadable-";
    if (auto entries = own_files(folder_, *ops_)) {
        for (const auto& entry : *entries) {
            const std::string name = entry.filename().string();
            if (name.starts_with(aside_prefix) || base::is_temp_name_of(name, file.stem + ".tmp")) remove(entry);
        }
    }
    if (failed) {
        if (auto ec = store::write_replacing(*ops_, folder_ / (file.stem + ".wipe"), "", file.stem + ".tmp"))
            core::base::log_error(kTarget, "dictation history wipe not marked for later: {}", ec.message());
    }
}

}  // namespace velto::core::history
