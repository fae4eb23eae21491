#include "core/store/read_store.h"

#include <limits>
#include <nlohmann/json.hpp>

#include "core/base/encoding.h"
#include "core/base/log.h"
#include "core/base/record_write.h"

namespace velto::core::store {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kTarget = "velto_core::read_store";
constexpr std::uint64_t kDayMs = 86'400'000;

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// The stamp of a put: the caller's time when the order ran more than a day ahead of it, else the
// next value after the order (or the caller's time when that is later).
std::uint64_t stamp_for(std::uint64_t caller_ms, std::uint64_t order) {
    if (order > saturating_add(caller_ms, kDayMs)) return caller_ms;
    return std::max(caller_ms, saturating_add(order, 1));
}

}  // namespace

std::string to_json(const Stored& record) { return base::to_json_text(record); }

std::optional<Stored> stored_from_json(std::string_view text) {
    auto record = core::base::from_text<Stored>(text);
    if (!record) return std::nullopt;
    return std::move(*record);
}

std::string file_name_for(std::string_view key) { return base::sha256_hex(key) + ".bin"; }

ReadStore::ReadStore(fs::path folder, const platform::Sealer& sealer, FileOps& ops)
    : folder_(std::move(folder)), sealer_(sealer), ops_(ops) {}

std::string ReadStore::record_label(std::string_view owner_id) const {
    std::string label(kReadStoreLabel);
    label += owner_id;
    return label;
}

fs::path ReadStore::path_of(std::string_view key) const { return folder_ / file_name_for(key); }

std::vector<fs::path> ReadStore::record_files() const {
    std::vector<fs::path> out;
    auto entries = ops_.list(folder_);
    if (!entries) return out;
    for (auto& p : *entries) {
        const std::string name = p.filename().string();
        // Temporaries (".<name>.tmp-<12 hex>", or "<hash>.tmp" of earlier versions) are no records.
        if (name == "owner.bin" || name == "order.bin" || extension_of(name) == "tmp" ||
            (name.starts_with('.') && name.find(".tmp-") != std::string::npos))
            continue;
        out.push_back(std::move(p));
    }
    return out;
}

std::optional<Stored> ReadStore::open_record(std::string_view bytes, std::string_view owner_id) const {
    auto plain = sealer_.open(bytes, record_label(owner_id));
    if (!plain) return std::nullopt;
    return stored_from_json(*plain);
}

void ReadStore::mark_bad(const std::string& name) const {
    std::lock_guard lk(bad_mu_);
    bad_names_.insert(name);
}

void ReadStore::unmark(const std::string& name) const {
    std::lock_guard lk(bad_mu_);
    bad_names_.erase(name);
}

std::optional<std::string> ReadStore::owner() const {
    std::lock_guard lk(owner_mu_);
    return owner_;
}

bool ReadStore::put(std::string_view owner_id, Stored record) {
    std::lock_guard lk(owner_mu_);
    if (!owner_ || *owner_ != owner_id) return false;
    const std::uint64_t stamp = stamp_for(record.stored_at_ms, order_.load());
    record.stored_at_ms = stamp;
    auto sealed = sealer_.seal(to_json(record), record_label(owner_id));
    if (!sealed) {
        core::base::log_error(kTarget, "read store seal: {}", sealed.error());
        return false;
    }
    const std::string name = file_name_for(record.key);
    const std::error_code ec = write_replacing(ops_, folder_ / name, *sealed);
    ++change_counter_;
    if (ec) {
        core::base::log_error(kTarget, "read store write: {}", ec.message());
        return false;
    }
    unmark(name);
    order_.store(stamp);
    // Written in place: a lost value only restarts the order, which the one-day window absorbs.
    (void)ops_.write(folder_ / "order.bin", std::to_string(stamp), Flush::No);
    return true;
}

ReadOutcome ReadStore::lookup(std::string_view key) const {
    const auto owner_id = owner();
    if (!owner_id) return {};
    const std::string name = file_name_for(key);
    auto bytes = ops_.read(folder_ / name);
    if (!bytes) {
        if (bytes.error().kind == base::ReadFailure::Missing) return {};
        return {ReadOutcome::Kind::Unreadable, {}};
    }
    if (bytes->empty()) return {};
    auto record = open_record(*bytes, *owner_id);
    if (!record || record->key != key) {
        mark_bad(name);
        return {ReadOutcome::Kind::Bad, {}};
    }
    return {ReadOutcome::Kind::Found, std::move(*record)};
}

std::optional<Stored> ReadStore::get(std::string_view key) const {
    const auto owner_id = owner();
    if (!owner_id) return std::nullopt;
    const std::string name = file_name_for(key);
    auto bytes = ops_.read(folder_ / name);
    if (!bytes) return std::nullopt;
    auto record = open_record(*bytes, *owner_id);
    if (!record || record->key != key) {
        mark_bad(name);
        return std::nullopt;
    }
    return record;
}

bool ReadStore::has(std::string_view key) const {
    if (!owner()) return false;
    const std::string name = file_name_for(key);
    {
        std::lock_guard lk(bad_mu_);
        if (bad_names_.contains(name)) return false;
    }
    // Not following links: a link in the store's folder is never a usable copy.
    auto st = ops_.status(folder_ / name, FollowLinks::No);
    return st && st->kind == EntryKind::File && st->size > 0;
}

std::error_code ReadStore::remove(std::string_view key) {
    std::lock_guard lk(owner_mu_);
    const std::string name = file_name_for(key);
    std::error_code ec = ops_.remove(folder_ / name);
    ++change_counter_;
    if (ec && !is_not_found(ec)) return ec;
    unmark(name);
    return {};
}

void ReadStore::for_each(const std::function<void(Stored)>& visitor) const {
    const auto owner_id = owner();
    if (!owner_id) return;
    for (const auto& path : record_files()) {
        auto bytes = ops_.read(path);
        if (!bytes) continue;
        const std::string name = path.filename().string();
        auto record = open_record(*bytes, *owner_id);
        if (!record || file_name_for(record->key) != name) {
            mark_bad(name);
            continue;
        }
        visitor(std::move(*record));
    }
}

}  // namespace velto::core::store
