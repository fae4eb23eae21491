#pragma once
// The person's dictionary: hint phrases the speech engine is told to expect, and replacement pairs
// that correct the transcribed text. It is built from the service's dictionary entries, kept as one
// record of the person's read store, and cached in memory for the person the store is open for.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/base/record.h"
#include "core/service/records.h"
#include "core/store/read_store.h"

namespace velto::core::dictionary {

// The language of a hint or pair is a code as the service gave it, or "default" (every language).
inline constexpr std::string_view kDefaultLanguage = "default";

struct Hint {
    std::string phrase;
    std::string language;
    bool operator==(const Hint&) const = default;
    static constexpr auto fields() {
        using namespace core::base;
        return std::tuple{required("phrase", &Hint::phrase), required("language", &Hint::language)};
    }
};

struct Pair {
    std::string from;
    std::string to;
    std::string language;
    bool case_sensitive = false;
    bool operator==(const Pair&) const = default;
    static constexpr auto fields() {
        using namespace core::base;
        return std::tuple{required("from", &Pair::from), required("to", &Pair::to),
                          required("language", &Pair::language), required("case_sensitive", &Pair::case_sensitive)};
    }
};

// Order matters in both lists: hints are chosen and pairs applied front to back.
struct Dictionary {
    std::vector<Hint> hints;
    std::vector<Pair> pairs;
    bool operator==(const Dictionary&) const = default;
    // The stored form: both lists required, every member of an item required, unknown ones skipped.
    static constexpr auto fields() {
        using namespace core::base;
        return std::tuple{required("hints", &Dictionary::hints), required("pairs", &Dictionary::pairs)};
    }
};

// The hints and pairs of the service's entries: the person's own entries (scope "user") first.
Dictionary from_entries(std::vector<core::service::DictionaryEntry> entries);

// The phrases to hand to the speech engine for a take in `language` (any language when none):
// distinct, at most 40, their character counts plus 2 each summing to at most 400.
std::vector<std::string> hints_for_language(const Dictionary& dictionary, std::optional<std::string_view> language);
inline constexpr std::size_t kMaxHints = 40;
inline constexpr std::size_t kMaxHintBudget = 400;

// The text with every pair of `language` applied in order: whole-word literal matches, the case
// ignored unless the pair says otherwise. When the text would grow beyond 4 × its length + 1,024
// bytes, it comes back unchanged and a warning is logged.
std::string apply_pairs(const Dictionary& dictionary, std::string_view text, std::optional<std::string_view> language);

// The stored form: compact JSON with the keys in a fixed order.
std::string to_stored_json(const Dictionary& dictionary);
// Reads the stored form; nothing when the text is not exactly that form.
std::optional<Dictionary> from_stored_json(std::string_view text);

inline constexpr std::string_view kStoreKey = "dictionary";

// The process's one cached dictionary, for the person it was read or saved for.
class DictionaryCache {
public:
    explicit DictionaryCache(std::shared_ptr<store::ReadStore> store) : store_(std::move(store)) {}
    DictionaryCache(const DictionaryCache&) = delete;
    DictionaryCache& operator=(const DictionaryCache&) = delete;

    store::ReadStore& store() const { return *store_; }

private:
    friend Dictionary load(DictionaryCache& cache);
    friend void save(DictionaryCache& cache, const std::string& person_id, Dictionary dictionary,
                     std::uint64_t stamp_ms);

    std::shared_ptr<store::ReadStore> store_;
    // Taken before the store's own lock, never after it.
    std::mutex mu_;
    std::optional<std::string> owner_;
    Dictionary dictionary_;
};

// The dictionary of the person the read store is open for (empty when it is open for nobody or
// holds nothing usable). Reads the store only when the cache belongs to someone else. Blocking.
Dictionary load(DictionaryCache& cache);
// Writes the dictionary for the person; when the store takes it, the cache holds it for that
// person, otherwise nothing changes. Blocking.
void save(DictionaryCache& cache, const std::string& person_id, Dictionary dictionary, std::uint64_t stamp_ms);

}  // namespace velto::core::dictionary
