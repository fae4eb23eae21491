#pragma once
// The person's read store as the rest of the system reaches it: keyed records of one person, read
// for the person the store is open for and written only for that very person. This header holds
// the narrow interface and a store kept in memory; the sealed store on disk implements the same
// interface.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace velto::core::store {

// One record of the read store.
struct Stored {
    std::string key;
    std::uint16_t status = 0;  // HTTP-like
    std::string content_type;
    std::string body;  // bytes
    std::uint64_t stored_at_ms = 0;
    bool operator==(const Stored&) const = default;
};

class ReadStore {
public:
    virtual ~ReadStore() = default;
    // The id of the person the store is open for, or nothing when it is open for nobody.
    virtual std::optional<std::string> owner() const = 0;
    // The record under `key` of the person the store is open for; nothing when the store is open
    // for nobody, holds no such record, or cannot read it.
    virtual std::optional<core::store::Stored> get(const std::string& key) const = 0;
    // Writes the record under its key for `person_id`. False (nothing written) when the store is
    // not open for that very person or the write fails.
    virtual bool put(const std::string& person_id, core::store::Stored record) = 0;
};

// A read store held in memory: records of every person it was ever open for, one owner at a time.
class MemoryReadStore final : public ReadStore {
public:
    explicit MemoryReadStore(std::optional<std::string> owner = std::nullopt) : owner_(std::move(owner)) {}

    std::optional<std::string> owner() const override;
    std::optional<core::store::Stored> get(const std::string& key) const override;
    bool put(const std::string& person_id, core::store::Stored record) override;

    // Opens the store for another person (or for nobody); records of earlier owners stay.
    void open_for(std::optional<std::string> person_id);
    // While set, every put fails as a failed write would.
    void fail_writes(bool fail);
    // How many times get and put were called.
    std::size_t gets() const;
    std::size_t puts() const;

private:
    mutable std::mutex mu_;
    std::optional<std::string> owner_;
    std::map<std::string, std::map<std::string, core::store::Stored>> records_;  // person -> key -> record
    bool fail_writes_ = false;
    mutable std::size_t gets_ = 0;
    std::size_t puts_ = 0;
};

}  // namespace velto::core::store
