/*
 * Cuts, trims and capitalises UTF-8 text by whole characters, and builds and caches the patterns
 * that match spoken phrases. The trimming and cutting functions return views into their input, so
 * the caller must keep that text alive. Phrases pass through lower-casing, sorting and word
 * splitting to become one alternation string, which is not compiled here. Compiled patterns live
 * in one process-wide cache whose map and counter share a mutex.
 */
#include "core/text/text_util.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include "core/base/panic.h"
#include "core/base/unicode.h"

namespace velto::core::text {

using namespace velto::core::base;

std::string_view trim_horizontal(std::string_view text) {
    auto trimmed = [](char32_t c) { return is_white_space(c) && !is_line_break(c); };
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t next;
        if (!trimmed(char_at(text, start, &next))) break;
        start = next;
    }
    std::size_t end = text.size();
    // Stopping at start keeps the two scans from crossing when the text is all horizontal white
    // space; the result is then empty.
    while (end > start) {
        std::size_t prev = prev_char_start(text, end);
        if (!trimmed(char_at(text, prev))) break;
        end = prev;
    }
    return text.substr(start, end - start);
}

Regex compile_regex(std::string_view pattern) {
    auto compiled = Regex::compile(pattern, Regex::Letters::IgnoreCase);
    if (!compiled) base::panic_with("bad dictation text regex: " + compiled.error());
    return std::move(*compiled);
}

namespace {

// The transparent hash, together with std::equal_to<>, lets find take a string_view without
// building a std::string for each lookup.
struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

struct RegexCache {
    // Guards both the map and the counter.
    std::mutex lock;
    std::unordered_map<std::string, Regex, StringHash, std::equal_to<>> map;
    std::uint64_t compilations = 0;
};

RegexCache& regex_cache() {
    static RegexCache* cache = new RegexCache;  // never destroyed: callers may run at exit
    return *cache;
}

}  // namespace

Regex cached_regex(std::string_view pattern) {
    auto& cache = regex_cache();
    {
        std::lock_guard guard(cache.lock);
        // Returned by value: a reference into the map would dangle once another thread empties it.
        if (auto it = cache.map.find(pattern); it != cache.map.end()) return it->second;
    }
    Regex compiled = compile_regex(pattern);  // outside the lock
    std::lock_guard guard(cache.lock);
    ++cache.compilations;
    // Another thread may have stored the same pattern while the lock was free. Its entry is then
    // used and ours dropped, though the compilation has been counted, so the counter can exceed
    // the number of distinct patterns.
    if (auto it = cache.map.find(pattern); it != cache.map.end()) return it->second;
    // Checked just before inserting, so the map goes from 2000 entries to 1 and never above the
    // limit.
    if (cache.map.size() >= regex_cache_limit) cache.map.clear();
    cache.map.emplace(std::string(pattern), compiled);
    return compiled;
}

RegexCacheStats regex_cache_stats() {
    auto& cache = regex_cache();
    std::lock_guard guard(cache.lock);
    return {cache.map.size(), cache.compilations};
}

std::string capitalize_first(std::string_view text) {
    if (text.empty()) return {};
    std::size_t next;
    char32_t c = char_at(text, 0, &next);
    if (!is_lowercase(c)) return std::string(text);
    std::string out;
    // Full upper-casing can lengthen the text, so a little room is added; "ß" becomes "SS".
    out.reserve(text.size() + 2);
    append_upper(out, c);
    out.append(text.substr(next));
    return out;
}

std::string_view drop_last_chars(std::string_view text, std::size_t n) {
    std::size_t end = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (end == 0) return {};
        // Each step goes back one whole character, so dropping 2 from "añb" leaves "a" although
        // "ñ" takes two bytes.
        end = prev_char_start(text, end);
    }
    return text.substr(0, end);
}

std::string_view first_chars(std::string_view text, std::size_t n) {
    // Only the size of the rest is used. When n exceeds the length the rest is empty and the whole
    // text is returned.
    const std::string_view rest = drop_first_chars(text, n);
    return text.substr(0, text.size() - rest.size());
}

std::string_view drop_first_chars(std::string_view text, std::size_t n) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (start >= text.size()) return {};
        char_at(text, start, &start);
    }
    return text.substr(start);
}

bool is_word_char(char32_t c) { return is_letter_mark_number(c); }

std::vector<std::string> turkish_i_split(std::string_view phrase) {
    std::vector<std::string> words;
    std::size_t start = 0;
    while (true) {
        // Cuts at every single space, so two spaces in a row yield an empty word between them, and
        // an empty phrase yields one empty word.
        std::size_t space = phrase.find(' ', start);
        std::string_view word = phrase.substr(start, space == std::string_view::npos ? phrase.npos : space - start);
        std::string escaped = regex_escape(word);
        std::string out;
        out.reserve(escaped.size() + 8);
        for (std::size_t i = 0; i < escaped.size();) {
            std::size_t next;
            char32_t c = char_at(escaped, i, &next);
            // Unicode simple case folding pairs "i" with "I" only, so ignoring case would miss "İ"
            // for "i" and "I" for "ı". The classes name those letters outright.
            if (c == U'i')
                out += "[iİ]";
            else if (c == U'ı')
                out += "[ıI]";
            else
                out.append(escaped.substr(i, next - i));
            i = next;
        }
        words.push_back(std::move(out));
        if (space == std::string_view::npos) break;
        start = space + 1;
    }
    return words;
}

std::string phrase_alternation(const std::vector<std::string_view>& phrases) {
    struct Entry {
        std::string text;
        std::size_t chars;
    };
    std::vector<Entry> lowered;
    for (auto p : phrases) {
        std::string l = to_lower(p);
        if (l.empty()) continue;
        std::size_t n = char_count(l);
        lowered.push_back({std::move(l), n});
    }
    // Longest first, counted in characters, because an engine that takes the first matching
    // alternative would stop at "new" and never try "new line". The tie order puts equal texts
    // side by side, which std::unique relies on.
    std::stable_sort(lowered.begin(), lowered.end(), [](const Entry& a, const Entry& b) {
        if (a.chars != b.chars) return a.chars > b.chars;
        return a.text < b.text;  // std::string compares bytes as unsigned char
    });
    lowered.erase(
        std::unique(lowered.begin(), lowered.end(), [](const Entry& a, const Entry& b) { return a.text == b.text; }),
        lowered.end());
    // Stays empty when no phrase is left; an empty pattern matches everywhere, so callers need to
    // check for it.
    std::string out;
    for (const auto& e : lowered) {
        if (!out.empty()) out += '|';
        auto words = turkish_i_split(e.text);
        for (std::size_t i = 0; i < words.size(); ++i) {
            // "new line" becomes "new[\s\-]+l[iİ]ne", which also matches "new-line".
            if (i) out += "[\\s\\-]+";
            out += words[i];
        }
    }
    return out;
}

std::string phrase_alternation(const std::vector<std::string>& phrases) {
    std::vector<std::string_view> views(phrases.begin(), phrases.end());
    return phrase_alternation(views);
}

}  // namespace velto::core::text
