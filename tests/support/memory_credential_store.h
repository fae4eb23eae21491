/*
 * Maps each item's target() to its bytes, so two items with the same target share one entry. Every
 * method takes the same mutex, and read() hands out a copy that later writes do not change.
 */
#pragma once
// A credential store held in memory for tests, with switches that make it refuse writes or
// deletes the way a locked-down system store can.
#include <map>
#include <mutex>
#include <string>

#include "platform/credential_store.h"

namespace velto::test {

class MemoryCredentialStore : public platform::CredentialStore {
public:
    bool refuse_write = false;
    bool refuse_remove = false;

    std::optional<std::string> read(const platform::CredentialItem& item) override {
        std::lock_guard lk(mu_);
        auto it = items_.find(item.target());
        if (it == items_.end()) return std::nullopt;
        return it->second;
    }
    std::expected<void, std::string> write(const platform::CredentialItem& item, std::string_view bytes) override {
        std::lock_guard lk(mu_);
        // Refused before the map is touched, so an earlier value stays readable.
        if (refuse_write) return std::unexpected(std::string("Access is denied. (5)"));
        items_[item.target()] = std::string(bytes);
        return {};
    }
    std::expected<void, std::string> remove(const platform::CredentialItem& item) override {
        std::lock_guard lk(mu_);
        if (refuse_remove) return std::unexpected(std::string("Access is denied. (5)"));
        // Removing an item that is not there succeeds as well.
        items_.erase(item.target());
        return {};
    }
    // Ignores refuse_write, so a test can place an item in a store that refuses writes.
    void put(const platform::CredentialItem& item, std::string bytes) {
        std::lock_guard lk(mu_);
        items_[item.target()] = std::move(bytes);
    }

private:
    std::mutex mu_;
    std::map<std::string, std::string> items_;
};

}  // namespace velto::test
