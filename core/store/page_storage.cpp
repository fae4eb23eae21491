#include "core/store/page_storage.h"

#include <nlohmann/json.hpp>

#include "core/base/log.h"
#include "core/base/strict_json.h"

namespace velto::core::store {
namespace {

constexpr std::string_view kTarget = "velto_core::page_storage";
constexpr std::uint32_t kGiveUpAfter = 3;

using Json = nlohmann::json;

void change_map(std::map<std::string, std::string>& map, const std::optional<std::string>& key,
                const std::optional<std::string>& value) {
    if (!key) {
        map.clear();
    } else if (value) {
        map.insert_or_assign(*key, *value);
    } else {
        map.erase(*key);
    }
}

std::uint64_t map_units(const std::map<std::string, std::string>& map) {
    std::uint64_t n = 0;
    for (const auto& [k, v] : map) n += utf16_units(k) + utf16_units(v);
    return n;
}

// Whether setting the key to the value would take the map past the quota and make it larger.
bool over_quota(const std::map<std::string, std::string>& map, const std::string& key, const std::string& value) {
    const std::uint64_t now = map_units(map);
    const auto old = map.find(key);
    const std::uint64_t before = old == map.end() ? 0 : utf16_units(old->first) + utf16_units(old->second);
    const std::uint64_t after = now - before + utf16_units(key) + utf16_units(value);
    return after > kPageStorageQuota && after > now;
}

Json map_json(const std::map<std::string, std::string>& map) {
    Json out = Json::object();
    for (const auto& [k, v] : map) out[k] = v;
    return out;
}

std::string compact(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// The kept copy's map: one JSON object of texts; anything else counts as empty.
std::map<std::string, std::string> kept_map(std::string_view body) {
    auto parsed = base::parse_strict(body);
    std::map<std::string, std::string> out;
    if (!parsed || !parsed->is_object()) return out;
    for (const auto& [k, v] : parsed->items()) {
        if (!v.is_string()) return {};
        out.insert_or_assign(k, v.get<std::string>());
    }
    return out;
}

// Absent and null both give none; a text gives itself; anything else fails.
std::expected<std::optional<std::string>, std::string> text_or_null(const nlohmann::ordered_json& change,
                                                                    std::string_view name) {
    auto it = change.find(std::string(name));
    if (it == change.end() || it->is_null()) return std::optional<std::string>();
    if (!it->is_string()) return std::unexpected(std::string(name) + " is neither a text nor null");
    return std::optional<std::string>(it->get<std::string>());
}

}  // namespace

std::uint64_t utf16_units(std::string_view text) {
    std::uint64_t n = 0;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if ((b & 0xC0) != 0x80) ++n;  // a sequence starts: one unit
        if (b >= 0xF0) ++n;           // beyond the first plane: a surrogate pair
    }
    return n;
}

std::expected<StorageChange, std::string> read_storage_change(std::string_view body) {
    auto parsed = base::parse_strict(body);
    if (!parsed) return std::unexpected(parsed.error().display());
    if (!parsed->is_object()) return std::unexpected(std::string("the change is not an object"));
    StorageChange out;
    auto scope = parsed->find(std::string("scope"));
    if (scope == parsed->end()) return std::unexpected(std::string("the change names no scope"));
    if (*scope == "local") {
        out.scope = StorageScope::Local;
    } else if (*scope == "session") {
        out.scope = StorageScope::Session;
    } else {
        return std::unexpected(std::string("the scope is neither \"local\" nor \"session\""));
    }
    auto key = text_or_null(*parsed, "key");
    if (!key) return std::unexpected(key.error());
    auto value = text_or_null(*parsed, "value");
    if (!value) return std::unexpected(value.error());
    out.key = std::move(*key);
    out.value = std::move(*value);
    return out;
}

void PageStorage::follow_store() {
    auto owner = store_ ? store_->owner() : std::nullopt;
    const std::uint64_t generation = store_ ? store_->owner_generation() : 0;
    if (owner != owner_ || generation != generation_) {
        local_.clear();
        session_.clear();
        journal_.emplace();
        failures_ = 0;
        owner_ = std::move(owner);
        generation_ = generation;
    }
    load_kept();
}

void PageStorage::load_kept() {
    if (!journal_) return;
    std::map<std::string, std::string> kept;
    const auto found = store_ ? store_->lookup(kPageStorageKey) : ReadOutcome{};
    switch (found.kind) {
        case ReadOutcome::Kind::Unreadable: return;  // tried again at the next operation
        case ReadOutcome::Kind::Bad:
            if (++failures_ < kGiveUpAfter) return;
            base::log_warn(kTarget, "page storage: the kept copy does not open; starting from what this sitting has");
            break;
        case ReadOutcome::Kind::Absent: break;
        case ReadOutcome::Kind::Found: kept = kept_map(found.record.body); break;
    }
    local_ = std::move(kept);
    for (const auto& [key, value] : *journal_) change_map(local_, key, value);
    journal_.reset();
}

std::optional<std::string> PageStorage::get(std::string_view key) {
    std::lock_guard lk(mu_);
    follow_store();
    auto it = local_.find(std::string(key));
    if (it == local_.end()) return std::nullopt;
    return it->second;
}

bool PageStorage::apply(const StorageChange& change) {
    std::lock_guard lk(mu_);
    follow_store();
    Map& map = change.scope == StorageScope::Session ? session_ : local_;
    if (change.key && change.value && over_quota(map, *change.key, *change.value)) return false;
    if (change.scope == StorageScope::Session) {
        change_map(session_, change.key, change.value);
        return true;
    }
    if (journal_) journal_->emplace_back(change.key, change.value);
    change_map(local_, change.key, change.value);
    if (journal_ || !owner_ || !store_) return true;
    // The outcome is not looked at: memory keeps the value, and the next change writes it all again.
    (void)store_->put(*owner_,
                      Stored{std::string(kPageStorageKey), 200, "application/json", compact(map_json(local_)), 0});
    return true;
}

std::string PageStorage::snapshot() {
    std::lock_guard lk(mu_);
    follow_store();
    Json out = Json::object();
    // nlohmann's plain object orders its members by name: "local" comes before "session".
    out["local"] = map_json(local_);
    out["session"] = map_json(session_);
    return compact(out);
}

}  // namespace velto::core::store
