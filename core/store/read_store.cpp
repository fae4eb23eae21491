#include "core/store/read_store.h"

#include "core/base/log.h"

namespace velto::core::store {

std::optional<std::string> MemoryReadStore::owner() const {
    std::lock_guard lk(mu_);
    return owner_;
}

std::optional<core::store::Stored> MemoryReadStore::get(const std::string& key) const {
    std::lock_guard lk(mu_);
    ++gets_;
    if (!owner_) return std::nullopt;
    auto person = records_.find(*owner_);
    if (person == records_.end()) return std::nullopt;
    auto it = person->second.find(key);
    if (it == person->second.end() || it->second.key != key) return std::nullopt;
    return it->second;
}

bool MemoryReadStore::put(const std::string& person_id, core::store::Stored record) {
    std::lock_guard lk(mu_);
    ++puts_;
    if (!owner_ || *owner_ != person_id) {
        core::base::log_warn("velto_core::read_store", "read store: a record for another person was not written");
        return false;
    }
    if (fail_writes_) {
        core::base::log_warn("velto_core::read_store", "read store: a record could not be written");
        return false;
    }
    auto key = record.key;
    records_[person_id][key] = std::move(record);
    return true;
}

void MemoryReadStore::open_for(std::optional<std::string> person_id) {
    std::lock_guard lk(mu_);
    owner_ = std::move(person_id);
}

void MemoryReadStore::fail_writes(bool fail) {
    std::lock_guard lk(mu_);
    fail_writes_ = fail;
}

std::size_t MemoryReadStore::gets() const {
    std::lock_guard lk(mu_);
    return gets_;
}

std::size_t MemoryReadStore::puts() const {
    std::lock_guard lk(mu_);
    return puts_;
}

}  // namespace velto::core::store
