/*
 * Answers questions about recorder keys from the item names in a key store and orders the writes
 * of marks. A listing is taken from the store, its names are parsed and the result is narrowed to
 * a person or recorder; values are fetched for confirmed keys and for the test before a write. A
 * failed listing travels up as an error, an empty optional or Unreadable, so callers can tell it
 * from a store that holds nothing. The shared state is the process-wide store and the mutex that
 * copies of a KeyStoreHandle have in common.
 */
#include "core/recorder_keys/key_store.h"

#include <algorithm>
#include <map>

#include "core/base/log.h"
#include "core/base/utf8.h"

namespace velto::core::recorder_keys {
namespace {

constexpr std::string_view kTarget = "velto_core::recorder_keys";

// Forwards to inner_ and adds a warning when a read or a listing fails. A put that the inner store
// refuses gets no line here.
class LoggedKeyStore final : public KeyStore {
public:
    explicit LoggedKeyStore(std::shared_ptr<KeyStore> inner) : inner_(std::move(inner)) {}

    KeyRead get(std::string_view item) override {
        // Failed rather than Absent matters to put, which goes on to write only after Absent. The
        // inner store is not asked, so the warning below is not reached.
        if (!target_can_be_formed(item)) return KeyRead::failed();
        KeyRead read = inner_->get(item);
        if (read.state == KeyRead::State::Failed)
            base::log_warn(kTarget, "recorder key store: an item could not be read");
        return read;
    }
    std::optional<std::vector<std::string>> list() override {
        auto names = inner_->list();
        if (!names) base::log_warn(kTarget, "recorder key store: the items could not be listed");
        return names;
    }
    bool put(std::string_view item, std::string_view value) override {
        // The read before the write is logged as every read is; the store reads again itself.
        if (get(item).state != KeyRead::State::Absent) return false;
        // No lock is held here between the read and the write; for marks, KeyStoreHandle holds its
        // mutex around the whole call.
        return inner_->put(item, value);
    }

private:
    static bool target_can_be_formed(std::string_view item) { return !item.empty() && base::is_valid_utf8(item); }

    std::shared_ptr<KeyStore> inner_;
};

// Changes a to z only, whatever the locale, so bytes of multi-byte UTF-8 characters pass through
// untouched.
std::string upper_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

}  // namespace

namespace key_store {

std::shared_ptr<KeyStore> logged(std::shared_ptr<KeyStore> inner) {
    return std::make_shared<LoggedKeyStore>(std::move(inner));
}

// The static is initialised once, even when several tasks make the first call together; callers
// get shared pointers to the same store.
std::shared_ptr<KeyStore> system_key_store() {
    // Never destroyed: tasks still running while the process ends may use it.
    static auto* store = new std::shared_ptr<KeyStore>(logged(platform::system_owner_key_store()));
    return *store;
}

namespace {
std::vector<ListedKey> listing_of(KeyStore& store, std::string_view person, std::vector<std::string> names,
                                  std::optional<std::string_view> read_only);
}

std::expected<std::vector<ListedKey>, ListingError> list_keys(KeyStore& store, std::string_view person) {
    auto names = store.list();
    if (!names) return std::unexpected(ListingError{});
    return listing_of(store, person, std::move(*names), std::nullopt);
}

std::expected<std::vector<ListedKey>, ListingError> list_keys_for(KeyStore& store, std::string_view person,
                                                                  std::string_view recorder_id) {
    auto names = store.list();
    if (!names) return std::unexpected(ListingError{});
    return listing_of(store, person, std::move(*names), recorder_id);
}

std::vector<ListedKey> list_keys_in(KeyStore& store, std::string_view person, const std::vector<std::string>& names,
                                    std::string_view recorder_id) {
    // Copies the names, because listing_of sorts and shortens its own vector; the caller's order
    // must stay as it was.
    return listing_of(store, person, names, recorder_id);
}

namespace {
std::vector<ListedKey> listing_of(KeyStore& store, std::string_view person, std::vector<std::string> names,
                                  std::optional<std::string_view> read_only) {
    // Byte order makes the outcome independent of the order in which the store lists its items,
    // since the first name of a kind and ID wins below.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());

    std::set<std::pair<ListedKey::Kind, std::string>> seen;
    std::vector<ListedKey> listing;
    for (const auto& name : names) {
        const auto item = item_name::parse(name);
        if (!item) continue;
        ListedKey entry;
        switch (item->kind) {
            case item_name::Kind::Confirmed:
                // Inside the switch, continue moves on to the next name of the loop, so another
                // person's item leaves no entry.
                if (item->person != person) continue;
                entry.kind = ListedKey::Kind::Confirmed;
                entry.id = item->recorder_id;
                break;
            case item_name::Kind::Pending:
                if (item->person != person) continue;
                entry.kind = ListedKey::Kind::Pending;
                entry.id = item->recorder_id;
                break;
            case item_name::Kind::Old:
                entry.kind = ListedKey::Kind::Old;
                entry.id = item->old_name;
                break;
            default: continue;
        }
        // Checked before the read, so a second name for the same kind and ID costs no read and
        // cannot replace the first one's key, even an unreadable one.
        if (!seen.emplace(entry.kind, entry.id).second) continue;
        // Without read_only every confirmed entry that gets here is read. With it the ID must
        // match exactly, letter case included; other entries keep the default state Unreadable.
        if (entry.kind == ListedKey::Kind::Confirmed && (!read_only || entry.id == *read_only))
            entry.key = owner_key::read_item(store, name);
        listing.push_back(std::move(entry));
    }
    // The order of one ID's entries rests on the declaration order of ListedKey::Kind, so
    // reordering that enum changes the listing.
    std::stable_sort(listing.begin(), listing.end(), [](const ListedKey& a, const ListedKey& b) {
        if (a.id != b.id) return a.id < b.id;
        return a.kind < b.kind;
    });
    return listing;
}
}  // namespace

// Compares exactly; old entries carry upper-cased names, so the caller passes the name in upper
// case.
bool has_old_item(const std::vector<ListedKey>& listing, std::string_view name) {
    return std::any_of(listing.begin(), listing.end(),
                       [&](const ListedKey& e) { return e.kind == ListedKey::Kind::Old && e.id == name; });
}

bool has_pending_for(const std::vector<ListedKey>& listing, std::string_view recorder_id) {
    return std::any_of(listing.begin(), listing.end(), [&](const ListedKey& e) {
        return e.kind == ListedKey::Kind::Pending && is_recorder_id(e.id) && e.id == recorder_id;
    });
}

// Decided by the names alone, with no item read. Unreadable means the question is open, so callers
// must not take it for No.
Answer has_refusal_mark(KeyStore& store, std::string_view person, std::string_view recorder_id) {
    const auto names = store.list();
    if (!names) return Answer::Unreadable;
    for (const auto& name : *names) {
        const auto item = item_name::parse(name);
        if (!item || item->recorder_id != recorder_id) continue;
        if (item->kind == item_name::Kind::Refused && item->person == person) return Answer::Yes;
        if (item->kind == item_name::Kind::RefusedForEveryone) return Answer::Yes;
    }
    return Answer::No;
}

std::optional<std::string> confirmed_item_name(std::string_view person, std::string_view recorder_id) {
    return item_name::confirmed(person, recorder_id);
}

// The returned rest is a view into the argument, which must outlive it. "g12.k2.x" gives 12 and
// "k2.x"; "g0.x", "g.x" and "g1a.x" come back whole with generation 0.
SplitName split_generation(std::string_view name) {
    const std::size_t dot = name.find('.');
    if (dot == std::string_view::npos) return {0, name};
    const std::string_view first = name.substr(0, dot);
    // The length test comes first so that first[0] and first[1] exist. It also caps the number at
    // 999, so n cannot overflow.
    if (first.size() < 2 || first.size() > 4 || (first[0] != 'g' && first[0] != 'G') || first[1] == '0')
        return {0, name};
    unsigned n = 0;
    for (const char c : first.substr(1)) {
        if (c < '0' || c > '9') return {0, name};
        n = n * 10 + static_cast<unsigned>(c - '0');
    }
    return {n, name.substr(dot + 1)};
}

// Stricter than split_generation: reading accepts "g100.x" as generation 100, while writing stops
// at kMaxGeneration.
std::optional<std::string> with_generation(unsigned generation, std::string_view name) {
    if (generation == 0) return std::string(name);
    if (generation > kMaxGeneration) return std::nullopt;
    return "g" + std::to_string(generation) + "." + std::string(name);
}

std::optional<GenerationTable> generation_table(KeyStore& store) {
    const auto names = store.list();
    if (!names) return std::nullopt;
    GenerationTable table;
    for (const auto& listed : *names) {
        const SplitName split = split_generation(listed);
        const auto parts = item_name::key_item_parts(split.rest);
        if (!parts) {
            if (split.generation != 0) continue;
            table.entries.push_back({listed, 0, listed, std::nullopt});
            continue;
        }
        KeyPair pair{parts->person, parts->recorder_id};
        // Only items that hold a key raise the highest generation; the pair's other items are
        // listed without counting. Keys under generations 0 and 3 give 3, in whichever order they
        // are listed.
        if (parts->holds_key) {
            auto [at, fresh] = table.highest.emplace(pair, split.generation);
            if (!fresh) at->second = std::max(at->second, split.generation);
        }
        // The rest is copied because it is a view into names, which is gone when the table is
        // returned.
        table.entries.push_back({listed, split.generation, std::string(split.rest), std::move(pair)});
    }
    return table;
}

// Keeps the order of the texts and any repeats, unlike recorder_list::held_ids, which sorts and
// removes duplicates.
std::vector<std::string> held_id_walk(const std::vector<std::string>& texts, std::string_view person,
                                      const std::set<KeyPair>& held, const std::set<KeyPair>& dropped,
                                      const std::function<bool(std::string_view)>& skip) {
    std::vector<std::string> ids;
    for (const auto& text : texts) {
        std::string id = upper_ascii(text);
        if (!is_recorder_id(id)) continue;
        const KeyPair pair{std::string(person), id};
        // skip comes last, so it is asked only about IDs that are held and not dropped.
        if (!held.contains(pair) || dropped.contains(pair) || skip(id)) continue;
        ids.push_back(std::move(id));
    }
    return ids;
}

}  // namespace key_store

// Each construction makes a new mutex, so two handles built separately over one store do not
// exclude each other; tasks that must be ordered need copies of one handle.
KeyStoreHandle::KeyStoreHandle(std::shared_ptr<KeyStore> store)
    : store_(std::move(store)), lock_(std::make_shared<std::mutex>()) {}

KeyStoreHandle::MarkWrite KeyStoreHandle::put_mark_if_absent(std::string_view item) const {
    // Held across both the read and the write, so two tasks cannot both find the mark absent and
    // both write it. The mutex is not recursive: calling this from work passed to locked() on the
    // same handle would lock it twice.
    std::lock_guard lk(*lock_);
    switch (store_->get(item).state) {
        case KeyRead::State::Present: return MarkWrite::AlreadyThere;
        case KeyRead::State::Failed: return MarkWrite::NotWritten;
        case KeyRead::State::Absent: break;
    }
    return store_->put(item, "1") ? MarkWrite::Written : MarkWrite::NotWritten;
}

}  // namespace velto::core::recorder_keys
