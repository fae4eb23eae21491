#pragma once
// The key store as the recorder flows use it: the KeyStore contract (get: value, absent or
// failure; list; put only when absent; no delete, see platform/owner_key_store.h), the questions
// put to its names (a person's keys, refusal marks), the handle whose lock orders mark writes, and
// the generation prefix "g<n>." that lets a pair's key items be replaced without overwriting one.
//
// The listing questions take no lock; each store call is one call of the contract. Only the
// test-then-write of a mark or key item runs under the handle's lock.
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/recorder_keys/item_name.h"
#include "core/recorder_keys/owner_key.h"
#include "platform/owner_key_store.h"

namespace velto::core::recorder_keys {

using KeyStore = platform::KeyStore;
using KeyRead = platform::KeyRead;
using platform::item_names_from_listing;

// (person tag, recorder ID)
using KeyPair = std::pair<std::string, std::string>;

namespace key_store {

// The system's key store with the two warnings of its failures logged (without details):
// "recorder key store: an item could not be read", "recorder key store: the items could not be
// listed". A name that cannot be a credential target (empty, not UTF-8) fails without a line.
std::shared_ptr<KeyStore> logged(std::shared_ptr<KeyStore> inner);
std::shared_ptr<KeyStore> system_key_store();

// One entry of a person's key listing.
struct ListedKey {
    enum class Kind { Confirmed, Pending, Old };
    Kind kind = Kind::Old;
    std::string id;          // the recorder ID; for an old item its upper-cased name
    owner_key::ItemKey key;  // confirmed entries only: the key, or why there is none
};

struct ListingError {};

// The person's confirmed and pending keys and every old key item, one entry per kind and ID (the
// name first in byte order wins), in ID order and confirmed, pending, old for one ID. Confirmed
// items are read; the others are not.
std::expected<std::vector<ListedKey>, ListingError> list_keys(KeyStore& store, std::string_view person);
// The same listing with only the confirmed items of one recorder read (the questions about one
// recorder need no other key, and reading one is the costly part); the others' keys are left
// Unreadable and must not be looked at.
std::expected<std::vector<ListedKey>, ListingError> list_keys_for(KeyStore& store, std::string_view person,
                                                                  std::string_view recorder_id);
// As list_keys_for, over names already listed.
std::vector<ListedKey> list_keys_in(KeyStore& store, std::string_view person, const std::vector<std::string>& names,
                                    std::string_view recorder_id);
bool has_old_item(const std::vector<ListedKey>& listing, std::string_view name);
bool has_pending_for(const std::vector<ListedKey>& listing, std::string_view recorder_id);

enum class Answer { Yes, No, Unreadable };
// A refusal of the person's key for the recorder, or one for everyone, whatever its mark.
Answer has_refusal_mark(KeyStore& store, std::string_view person, std::string_view recorder_id);

// "k2.<person>.<id>"; none when the ID is not 12 hex digits 0-9 A-F.
std::optional<std::string> confirmed_item_name(std::string_view person, std::string_view recorder_id);

// Generation prefix: "g<n>." before the name of an item of a person and a recorder, n from 1 to
// 63; generation 0 has no prefix. Read back, "g" or "G" and 1 to 3 digits (no leading 0, not 0)
// before the first dot is a prefix; anything else is part of the name.
inline constexpr unsigned kMaxGeneration = 63;
struct SplitName {
    unsigned generation = 0;
    std::string_view rest;
};
SplitName split_generation(std::string_view name);
// The name under generation n; none for n above kMaxGeneration.
std::optional<std::string> with_generation(unsigned generation, std::string_view name);

struct GenerationEntry {
    std::string listed;  // the name as the store lists it
    unsigned generation = 0;
    std::string name;  // without the prefix
    std::optional<KeyPair> pair;
};
struct GenerationTable {
    std::vector<GenerationEntry> entries;  // in listing order
    std::map<KeyPair, unsigned> highest;   // per pair with a key item: its highest key generation
};
// From one listing. A prefixed name whose rest is no item of a person and a recorder is left
// out; an unprefixed one is taken whole with generation 0 and no pair. None when the store cannot
// be listed.
std::optional<GenerationTable> generation_table(KeyStore& store);

// In listing order, the texts upper-cased (ASCII) that are recorder IDs whose pair (person, ID)
// is in `held` and not in `dropped`, and for which `skip` answers false.
std::vector<std::string> held_id_walk(const std::vector<std::string>& texts, std::string_view person,
                                      const std::set<KeyPair>& held, const std::set<KeyPair>& dropped,
                                      const std::function<bool(std::string_view)>& skip);

}  // namespace key_store

// The shared key store with the lock that orders test-then-write of marks and key items between
// tasks. Copies share both.
class KeyStoreHandle {
public:
    explicit KeyStoreHandle(std::shared_ptr<KeyStore> store);

    KeyStore& store() const { return *store_; }
    const std::shared_ptr<KeyStore>& shared() const { return store_; }

    enum class MarkWrite { Written, AlreadyThere, NotWritten };
    // Writes the mark item ("1") when a read under the lock says it is absent. A failed read
    // writes nothing and answers NotWritten, like a refused write, so the caller keeps the mark
    // for its run.
    MarkWrite put_mark_if_absent(std::string_view item) const;

    // Runs `work` with the store under the handle's lock.
    template <class Work>
    auto locked(Work&& work) const {
        std::lock_guard lk(*lock_);
        return work(*store_);
    }

private:
    std::shared_ptr<KeyStore> store_;
    std::shared_ptr<std::mutex> lock_;
};

}  // namespace velto::core::recorder_keys
