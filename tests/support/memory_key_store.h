#pragma once
// A recorder key store held in memory for tests, keeping the store's contract (put only when
// absent, no delete) with switches that make it fail the way the system store can: a read, the
// listing or a write fails, or the listing answers "no credentials at all" (ERROR_NOT_FOUND).
// `fail_get_of` fails the reads of one item only, `fail_put_of` its writes. Counts every call, so tests can see what
// was asked.
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/owner_key_store.h"

namespace velto::test {

class MemoryKeyStore : public platform::KeyStore {
public:
    bool fail_get = false;
    bool fail_list = false;
    bool fail_put = false;
    bool list_not_found = false;
    std::set<std::string> fail_get_of;
    // Writes of these items fail; their reads do not.
    std::set<std::string> fail_put_of;
    int gets = 0;
    int lists = 0;
    int puts = 0;

    platform::KeyRead get(std::string_view item) override {
        std::lock_guard lk(mu_);
        ++gets;
        if (fail_get || fail_get_of.contains(std::string(item))) return platform::KeyRead::failed();
        auto it = items_.find(std::string(item));
        if (it == items_.end()) return platform::KeyRead::absent();
        return platform::KeyRead::present(platform::SecretText::copy(it->second));
    }
    std::optional<std::vector<std::string>> list() override {
        std::lock_guard lk(mu_);
        ++lists;
        if (fail_list) return std::nullopt;
        if (list_not_found) return platform::item_names_from_listing(std::unexpected(platform::kNoCredentialsError));
        std::vector<std::string> names;
        for (const auto& [name, value] : items_) names.push_back(name);
        return names;
    }
    bool put(std::string_view item, std::string_view value) override {
        std::lock_guard lk(mu_);
        ++puts;
        if (fail_put || fail_get || fail_get_of.contains(std::string(item)) || fail_put_of.contains(std::string(item)))
            return false;
        return items_.emplace(std::string(item), std::string(value)).second;
    }

    // Removes an item directly (the contract has no delete).
    void erase(const std::string& item) {
        std::lock_guard lk(mu_);
        items_.erase(item);
    }
    // Sets an item directly, as another program or an earlier version might have.
    void set(const std::string& item, const std::string& value) {
        std::lock_guard lk(mu_);
        items_[item] = value;
    }
    std::optional<std::string> value(const std::string& item) const {
        std::lock_guard lk(mu_);
        auto it = items_.find(item);
        if (it == items_.end()) return std::nullopt;
        return it->second;
    }
    std::map<std::string, std::string> items() const {
        std::lock_guard lk(mu_);
        return items_;
    }

private:
    mutable std::mutex mu_;
    std::map<std::string, std::string> items_;
};

}  // namespace velto::test
