/*
 * Builds the hint and pair lists from service entries, picks the hints for one take, and keeps the
 * result both as stored JSON and in a cache. from_entries orders the entries before add_entry
 * appends to the lists, and that order later decides which hints fit. load and save share the
 * cache's owner and dictionary under its mutex; load serves the cached copy only while its owner
 * equals the store's.
 */
#include "core/dictionary/dictionary.h"

#include <algorithm>

#include "core/base/record.h"
#include "core/base/record_write.h"
#include "core/base/unicode.h"
#include "core/dictionary/language_match.h"

namespace velto::core::dictionary {
namespace {

void add_entry(Dictionary& out, const core::service::DictionaryEntry& entry) {
    const std::string language =
        entry.language && !entry.language->empty() ? *entry.language : std::string(kDefaultLanguage);
    const std::string phrase(core::base::trim_white(entry.sourcePhrase));
    std::optional<std::string> replacement;
    if (entry.replacementPhrase) replacement = std::string(core::base::trim_white(*entry.replacementPhrase));
    std::vector<std::string> heard;
    for (const auto& h : entry.heardAs) {
        auto t = core::base::trim_white(h);
        if (!t.empty()) heard.emplace_back(t);
    }
    const auto has_effect = [&](std::string_view effect) {
        return std::find(entry.effects.begin(), entry.effects.end(), effect) != entry.effects.end();
    };

    if (has_effect("transcription_hint")) {
        out.hints.push_back({phrase, language});
        // With the phrase "Velto" and the heard form "velta", this adds a pair from velta to
        // Velto, with case ignored whatever the entry's caseSensitive says.
        if (entry.type == "custom_word")
            for (const auto& h : heard)
                if (h != phrase) out.pairs.push_back({h, phrase, language, false});
    }
    if (replacement && !replacement->empty() && has_effect("post_transcription_correction")) {
        if (phrase != *replacement) out.pairs.push_back({phrase, *replacement, language, entry.caseSensitive});
        for (const auto& h : heard)
            if (h != *replacement) out.pairs.push_back({h, *replacement, language, entry.caseSensitive});
    }
}

}  // namespace

Dictionary from_entries(std::vector<core::service::DictionaryEntry> entries) {
    // Stable, so entries keep their given order within both groups.
    std::stable_partition(entries.begin(), entries.end(),
                          [](const core::service::DictionaryEntry& e) { return e.scope == "user"; });
    Dictionary out;
    for (const auto& entry : entries) add_entry(out, entry);
    return out;
}

std::vector<std::string> hints_for_language(const Dictionary& dictionary, std::optional<std::string_view> language) {
    std::vector<std::string> chosen;
    std::size_t budget = 0;
    for (const auto& hint : dictionary.hints) {
        if (!applies_to(hint.language, language)) continue;
        if (std::find(chosen.begin(), chosen.end(), hint.phrase) != chosen.end()) continue;
        if (chosen.size() >= kMaxHints) break;
        // A phrase of 8 characters costs 10, so 40 of them use up the budget of 400 exactly.
        // Repeats were skipped above and cost nothing. The first phrase that does not fit ends the
        // list, even if a shorter one follows.
        budget += core::base::char_count(hint.phrase) + 2;
        if (budget > kMaxHintBudget) break;
        chosen.push_back(hint.phrase);
    }
    return chosen;
}

std::string to_stored_json(const Dictionary& dictionary) { return core::base::to_json_text(dictionary); }

std::optional<Dictionary> from_stored_json(std::string_view text) {
    auto stored = core::base::from_text<Dictionary>(text);
    if (!stored) return std::nullopt;
    return std::move(*stored);
}

Dictionary load(DictionaryCache& cache) {
    const auto owner = cache.store_->owner();
    std::lock_guard lk(cache.mu_);
    if (cache.owner_ == owner) return cache.dictionary_;
    Dictionary read;
    if (auto record = cache.store_->get(std::string(kStoreKey)))
        if (auto parsed = from_stored_json(record->body)) read = std::move(*parsed);
    // A missing or unreadable record is cached as an empty dictionary, so the next load for this
    // owner does not read the store again.
    cache.owner_ = owner;
    cache.dictionary_ = std::move(read);
    return cache.dictionary_;
}

void save(DictionaryCache& cache, const std::string& person_id, Dictionary dictionary, std::uint64_t stamp_ms) {
    store::Stored record{std::string(kStoreKey), 200, "application/json", to_stored_json(dictionary), stamp_ms};
    // The store goes first: if it refuses, the cache must not hold a dictionary that was not
    // stored. The JSON is already made, so `dictionary` can be moved below.
    if (!cache.store_->put(person_id, std::move(record))) return;
    std::lock_guard lk(cache.mu_);
    cache.owner_ = person_id;
    cache.dictionary_ = std::move(dictionary);
}

}  // namespace velto::core::dictionary
