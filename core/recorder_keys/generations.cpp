/*
 * Maps plain item names to the stored names of a pair's current generation, so callers never
 * handle a "g<n>." prefix. For an item of a person and a recorder, a read or write asks
 * key_generation anew which number is current; the number is not kept between calls. Listing does
 * the same for each pair and drops the entries of other generations. Adoption files a received key
 * one generation up and only then marks the old key superseded. The flows get their store from a
 * process-wide map guarded by one mutex.
 */
#include "core/recorder_keys/generations.h"

#include <algorithm>
#include <map>

#include "core/base/log.h"
#include "core/recorder_keys/key_marks.h"
#include "core/recorder_keys/key_situation.h"

namespace velto::core::recorder_keys {
namespace {

constexpr std::string_view kTarget = "velto_core::recorder_keys";

// With item "k2.P.R", n = 0 gives "k2.P.R" and n = 3 gives "g3.k2.P.R".
std::string generation_name(std::uint64_t n, std::string_view item) {
    if (n == 0) return std::string(item);
    return "g" + std::to_string(n) + "." + std::string(item);
}

}  // namespace

GenerationStore::GenerationStore(std::shared_ptr<KeyStore> inner, std::shared_ptr<SupersededList> superseded)
    : inner_(std::move(inner)), superseded_(std::move(superseded)) {}

KeyRead GenerationStore::get(std::string_view item) {
    // Names without both a person and a recorder (old, frozen, the "everyone" marks) have no
    // generation and go through unchanged.
    if (!item_name::key_item_parts(item)) return inner_->get(item);
    const auto current = key_store::current_item_name(*this, item);
    // An undecided generation reads as failed, not absent: absent would tell the caller that no
    // such item exists.
    if (!current) return KeyRead::failed();
    return inner_->get(*current);
}

bool GenerationStore::put(std::string_view item, std::string_view value) {
    if (!item_name::key_item_parts(item)) return inner_->put(item, value);
    const auto current = key_store::current_item_name(*this, item);
    if (!current) return false;
    // Only a clear Absent lets the write through. A present value must not be overwritten, and a
    // failed read may hide one.
    if (inner_->get(*current).state != KeyRead::State::Absent) return false;
    return inner_->put(*current, value);
}

std::optional<std::vector<std::string>> GenerationStore::list() {
    // One table serves both loops, so the generations chosen and the names filtered come from the
    // same listing.
    const auto table = key_store::generation_table(*inner_);
    if (!table) return std::nullopt;
    std::map<KeyPair, superseded::Generation> current;
    // A pair's key and marks are separate entries; its generation is worked out once, at the first
    // of them.
    for (const auto& entry : table->entries)
        if (entry.pair && !current.contains(*entry.pair)) {
            const auto gen =
                superseded::key_generation(*inner_, *superseded_, *table, entry.pair->first, entry.pair->second);
            // A listing that might show a replaced key as current is no listing.
            if (!gen) return std::nullopt;
            current[*entry.pair] = *gen;
        }
    std::vector<std::string> names;
    for (const auto& entry : table->entries) {
        if (!entry.pair) {
            names.push_back(entry.name);
            continue;
        }
        // The loop above has filled in every pair of this table or returned, so at() finds it.
        const auto& gen = current.at(*entry.pair);
        if (!gen.usable) {
            std::lock_guard lk(logged_mu_);
            if (logged_.insert(*entry.pair).second)
                base::log_warn(kTarget,
                               "recorder key store: a recorder's keys used every generation; its items are "
                               "left out");
            continue;
        }
        // When the highest listed generation is 1 and its key is superseded, the current one is 2:
        // no entry matches, and the pair shows no items until one is written there.
        if (entry.generation == gen.generation) names.push_back(entry.name);
    }
    return names;
}

namespace key_store {

std::optional<std::string> current_item_name(GenerationStore& store, std::string_view item) {
    const auto parts = item_name::key_item_parts(item);
    if (!parts) return std::string(item);
    const auto table = generation_table(store.inner());
    if (!table) return std::nullopt;
    const auto gen =
        superseded::key_generation(store.inner(), store.superseded(), *table, parts->person, parts->recorder_id);
    if (!gen || !gen->usable) return std::nullopt;
    return generation_name(gen->generation, item);
}

// The name must be plain: parse knows no "g1" prefix, so an already prefixed name is refused.
bool file_next_generation(GenerationStore& store, std::string_view confirmed_name, std::string_view key_text) {
    const auto item = item_name::parse(confirmed_name);
    if (!item || item->kind != item_name::Kind::Confirmed) return false;
    const auto table = generation_table(store.inner());
    if (!table) return false;
    // A pair with nothing listed starts at 1, as does one whose highest is 0; a highest of 62
    // gives 63, and 63 gives 64, which is refused.
    std::uint64_t n = 1;
    if (auto it = table->highest.find({item->person, item->recorder_id}); it != table->highest.end())
        n = it->second + 1;
    if (n > kMaxGeneration) return false;
    const std::string name = generation_name(n, confirmed_name);
    if (store.inner().get(name).state != KeyRead::State::Absent) return false;
    return store.inner().put(name, key_text);
}

}  // namespace key_store

// Every NotApplicable check comes before the first write, so that result leaves the store and the
// list as they were.
Adoption adopt_handed_over_key(GenerationStore& store, KeyNotes& notes, std::string_view person,
                               std::string_view recorder_id, std::string_view held_before,
                               std::string_view server_fingerprint, std::string_view key_text) {
    if (!is_fingerprint(server_fingerprint)) return Adoption::NotApplicable;
    if (owner_key::fingerprint_text(key_text) != server_fingerprint) return Adoption::NotApplicable;
    const auto held = held_fingerprints(store, person, recorder_id, notes);
    if (!held || held->first != held_before) return Adoption::NotApplicable;
    // Looks through all held fingerprints, not just the first, so a key is not filed a second time
    // under a new generation.
    if (std::find(held->all.begin(), held->all.end(), server_fingerprint) != held->all.end())
        return Adoption::NotApplicable;
    const auto name = key_store::confirmed_item_name(person, recorder_id);
    if (!name) return Adoption::NotApplicable;
    std::string lower(key_text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
    const platform::SecretText text(std::move(lower));
    // Filing comes before marking: if it fails, the old key is still unmarked and stays in use.
    if (!key_store::file_next_generation(store, *name, text.view())) return Adoption::FilingFailed;
    if (!store.superseded().file_mark(person, recorder_id, held_before)) {
        // The new key is current by its generation already; the old one stays aside for this run.
        base::log_warn(
            kTarget, "key generations: the replaced key could not be marked in the list; it is set aside for this run");
        store.superseded().set_aside_for_run(person, recorder_id, held_before);
    }
    return Adoption::Adopted;
}

KeyStoreHandle key_store_stack(std::shared_ptr<KeyStore> inner, std::shared_ptr<SupersededList> superseded) {
    return KeyStoreHandle(std::make_shared<GenerationStore>(std::move(inner), std::move(superseded)));
}

namespace {
struct FlowHandles {
    std::mutex mu;
    std::map<std::filesystem::path, KeyStoreHandle> handles;
};
FlowHandles& flow_handles() {
    // Never destroyed: tasks still running while the process ends may use them.
    static auto* handles = new FlowHandles;
    return *handles;
}
}  // namespace

KeyStoreHandle flow_key_store(const std::filesystem::path& data_folder) {
    auto& flow = flow_handles();
    auto* handles = &flow.handles;
    // Held through lookup and creation, so two threads asking for the same folder cannot each
    // build a stack.
    std::lock_guard lk(flow.mu);
    auto it = handles->find(data_folder);
    if (it == handles->end())
        it =
            handles
                ->emplace(data_folder, key_store_stack(key_store::system_key_store(), superseded_list_for(data_folder)))
                .first;
    return it->second;
}

namespace detail {
void set_flow_key_store(const std::filesystem::path& data_folder, std::shared_ptr<KeyStore> inner) {
    auto& flow = flow_handles();
    std::lock_guard lk(flow.mu);
    // Replaces an entry that flow_key_store may already have made, so later calls for this folder
    // get the new stack.
    flow.handles.insert_or_assign(data_folder, key_store_stack(std::move(inner), superseded_list_for(data_folder)));
}
}  // namespace detail

}  // namespace velto::core::recorder_keys
