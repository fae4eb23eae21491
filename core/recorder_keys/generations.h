#pragma once
// Key generations: a key item is never overwritten or deleted, so when the key this PC holds for
// a person and a recorder is superseded, the next key of the pair is filed under a fresh
// generation of item names ("g<n>." before the name, n from 1 to 63; generation 0 has none).
//
// GenerationStore is a KeyStore over the credential store that hides the prefixes: it lists,
// reads and writes plain item names, and the items of a person and a recorder are those of the
// pair's current generation (the highest listed, plus one when the key under it is superseded),
// so the marks of an old key stay with its generation. A pair whose keys used up every
// generation is left out of the listing (logged once), never the whole store.
//
// The flows reach the key store only through flow_key_store(): a KeyStoreHandle over a
// GenerationStore over the system's key store and the data folder's superseded list.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/recorder_keys/key_store.h"
#include "core/recorder_keys/superseded.h"

namespace velto::core::recorder_keys {

class GenerationStore final : public KeyStore {
public:
    GenerationStore(std::shared_ptr<KeyStore> inner, std::shared_ptr<SupersededList> superseded);

    KeyRead get(std::string_view item) override;
    std::optional<std::vector<std::string>> list() override;
    bool put(std::string_view item, std::string_view value) override;

    KeyStore& inner() const { return *inner_; }
    SupersededList& superseded() const { return *superseded_; }

private:
    std::shared_ptr<KeyStore> inner_;
    std::shared_ptr<SupersededList> superseded_;
    std::mutex logged_mu_;
    std::set<KeyPair> logged_;  // pairs whose used-up generations were logged
};

namespace key_store {

// The name under which the item's current generation is stored; none when the store cannot be
// listed or the pair has no usable generation. Names of no person and recorder are their own.
std::optional<std::string> current_item_name(GenerationStore& store, std::string_view item);
// Files the key text under the confirmed name's next generation (highest listed + 1, at least
// 1); false when the name is no confirmed item, the store cannot be listed, the next generation
// would be 64, or that name is present or cannot be read.
bool file_next_generation(GenerationStore& store, std::string_view confirmed_name, std::string_view key_text);

}  // namespace key_store

class KeyNotes;

// A key received from another PC, once the server's claim-check names its fingerprint, becomes
// this PC's confirmed key: filed under the pair's next generation, the key held before marked
// superseded. NotApplicable when the server fingerprint is not the received key's, this PC's
// first held fingerprint is not `held_before`, or the key is already held (nothing is filed).
enum class Adoption { NotApplicable = 0, Adopted = 1, FilingFailed = 2 };
Adoption adopt_handed_over_key(GenerationStore& store, KeyNotes& notes, std::string_view person,
                               std::string_view recorder_id, std::string_view held_before,
                               std::string_view server_fingerprint, std::string_view key_text);

// The key store of the flows for the data folder, one for the whole process.
KeyStoreHandle flow_key_store(const std::filesystem::path& data_folder);
// The same stack over a given store and list (tests, and the road test over a real store).
KeyStoreHandle key_store_stack(std::shared_ptr<KeyStore> inner, std::shared_ptr<SupersededList> superseded);

namespace detail {
// Tests: the flows' key store of the data folder from now on is the stack over this store.
void set_flow_key_store(const std::filesystem::path& data_folder, std::shared_ptr<KeyStore> inner);
}  // namespace detail

}  // namespace velto::core::recorder_keys
