/*
 * Turns the JSON rules document into compiled patterns and word lists, and hands them out through
 * RulesHandle. build_rules checks the shape of the top-level sections before it fills anything,
 * then compiles the patterns. A wrong type, a missing key or a bad pattern ends in a panic that
 * names the place or the pattern. The handle builds on first use and keeps the result.
 */
#include "core/text/cleanup_rules.h"

#include <stdexcept>

#include "core/base/panic.h"
#include "core/base/strict_json.h"
#include "core/base/unicode.h"

namespace velto::core::text {

namespace {

using Json = nlohmann::ordered_json;

// Does not return, so past a check that calls it the value has the expected type.
[[noreturn]] void invalid(const std::string& why) {
    base::panic_with("packages/dictation-rules/rules.json is valid: " + why);
}

// The reference points into `object`, which has to outlive it; build_rules keeps the parsed
// document until it returns.
const Json& member(const Json& object, const char* key, const std::string& where) {
    auto it = object.find(key);
    if (it == object.end()) invalid(where + ": missing key \"" + key + "\"");
    return *it;
}

std::vector<std::string> string_list(const Json& value, const std::string& where) {
    if (!value.is_array()) invalid(where + ": expected an array of strings");
    std::vector<std::string> out;
    for (const auto& item : value) {
        if (!item.is_string()) invalid(where + ": expected an array of strings");
        out.push_back(item.get<std::string>());
    }
    return out;
}

std::string string_value(const Json& value, const std::string& where) {
    if (!value.is_string()) invalid(where + ": expected a string");
    return value.get<std::string>();
}

Regex compile_rule(const std::string& pattern) {
    auto compiled = Regex::compile(pattern);
    if (!compiled) base::panic_with("bad cleanup regex " + pattern + ": " + compiled.error());
    return std::move(*compiled);
}

}  // namespace

// All sections are required. Only a profile's "language" may be absent or null.
CleanupRules build_rules(std::string_view document) {
    auto parsed = core::base::parse_strict(document);
    if (!parsed) invalid(parsed.error().display());
    const Json& root = *parsed;
    if (!root.is_object()) invalid("the document is not an object");

    const Json& safe = member(root, "safeFillers", "document");
    const Json& profiles = member(root, "profiles", "document");
    const Json& halluc = member(root, "hallucinations", "document");
    if (!safe.is_object()) invalid("\"safeFillers\": expected an object");
    if (!profiles.is_object()) invalid("\"profiles\": expected an object");
    if (!halluc.is_object()) invalid("\"hallucinations\": expected an object");

    const Json& max_passes = member(halluc, "maxPasses", "\"hallucinations\"");
    if (!max_passes.is_number_unsigned()) invalid("\"maxPasses\": expected an unsigned integer");
    std::string trailing =
        string_value(member(halluc, "trailingSeparators", "\"hallucinations\""), "\"trailingSeparators\"");
    auto patterns = string_list(member(halluc, "patterns", "\"hallucinations\""), "\"patterns\"");
    auto guards = string_list(member(halluc, "creditNameGuards", "\"hallucinations\""), "\"creditNameGuards\"");

    CleanupRules rules{};
    for (const auto& [language, words] : safe.items()) {
        // The entry is created even for an empty list. Such a language then has no removable
        // fillers, instead of falling back to "default".
        auto& set = rules.safe_fillers[language];
        // Stored in lower case because safe_filler_words looks words up in lower case.
        for (const auto& w : string_list(words, "\"safeFillers\"." + language)) set.insert(core::base::to_lower(w));
    }
    for (const auto& [name, profile] : profiles.items()) {
        std::string where = "\"profiles\"." + name;
        if (!profile.is_object()) invalid(where + ": expected an object");
        ProfileRules p;
        // Left unset, the language is taken from the clean-up options instead.
        if (auto it = profile.find("language"); it != profile.end() && !it->is_null())
            p.language = string_value(*it, where + ".language");
        p.filler_words = string_list(member(profile, "fillerWords", where), where + ".fillerWords");
        rules.profiles.emplace(name, std::move(p));
    }

    // The prefix makes letter case irrelevant and lets a dot match line breaks as well.
    for (const auto& p : patterns) rules.patterns.push_back(compile_rule("(?is)" + p));
    for (const auto& g : guards) rules.credit_name_guards.push_back(compile_rule("(?is)" + g));
    rules.trailing_separators = compile_rule(trailing);
    // From a pattern of the form "[,;]+$" this takes "[,;]", which trailing_run_start uses to test
    // one character at a time from the end. For any other form the member stays unset and the
    // whole pattern is used.
    if (trailing.size() > 2 && trailing.ends_with("+$") && trailing.starts_with('[') &&
        trailing[trailing.size() - 3] == ']')
        rules.trailing_separator = compile_rule(trailing.substr(0, trailing.size() - 2));
    rules.spaces = compile_rule("\\s+");
    rules.space_before_punctuation = compile_rule("\\s+([,.;:!?])");
    rules.space_after_opening = compile_rule("([(\\[{])\\s+");
    rules.space_before_closing = compile_rule("\\s+([)\\]}])");
    rules.word_boundary = compile_rule("\\b");
    // The apostrophe belongs to the word, so "don't" is one word; a hyphen separates two.
    rules.word = compile_rule("[\\p{L}\\p{N}']+");
    rules.max_passes = max_passes.get<std::uint64_t>();
    return rules;
}

// The static is built once, by the first caller. An exception leaving the initialiser would make
// C++ run it again at the next use, so the error text is stored and later uses panic with the same
// message.
const CleanupRules& RulesHandle::operator*() const {
    struct Built {
        std::optional<CleanupRules> rules;
        std::string error;
    };
    static const Built built = [] {
        Built b;
        try {
            b.rules.emplace(build_rules());
        } catch (const std::exception& e) {
            b.error = e.what();
        }
        return b;
    }();
    if (!built.rules) base::panic_with(built.error);
    return *built.rules;
}

}  // namespace velto::core::text
