/*
 * Answers a search address from the notes in memory with one JSON page of results. The query part
 * becomes SearchParams, each word becomes a set of folded forms, and a note matches when a single
 * field holds some form of every word. A loose pass with word stems runs only when the strict pass
 * finds nothing; the matches are then sorted, cut to the page and written out. A search that
 * parse_params refuses gives no answer at all, unlike one without hits, which gives an empty list.
 * Matches point into the notes, so the notes must stay in place until the answer is built.
 */
#include "core/local_search/search.h"

#include <algorithm>
#include <limits>

#include <nlohmann/json.hpp>

#include "core/base/unicode.h"
#include "core/base/url.h"
#include "core/local_search/preview.h"

namespace velto::core::local_search {
namespace {

// Counts the distinct words kept; further words of the query are ignored.
constexpr std::size_t kMaxWords = 12;
constexpr std::uint64_t kMaxLimit = 100;
constexpr std::string_view kCursorPrefix = "local.";

// Signs such as "+" and "#" are not in the list, so "C++" and "C#" stay whole.
bool is_trimmed_char(char32_t c) {
    switch (c) {
        case U'"':
        case U'\'':
        case U'\u201C':
        case U'\u201D':
        case U'\u201E':
        case U'\u201A':
        case U'\u2018':
        case U'\u2019':
        case U'\u00AB':
        case U'\u00BB':
        case U'\u2039':
        case U'\u203A':
        case U'(':
        case U')':
        case U'[':
        case U']':
        case U'{':
        case U'}':
        case U'<':
        case U'>':
        case U'.':
        case U',':
        case U':':
        case U';':
        case U'!':
        case U'?':
        case U'\u2026':
        case U'\u00BF':
        case U'\u00A1':
        case U'-':
        case U'\u2013':
        case U'\u2014': return true;
        default: return base::is_white_space(c);
    }
}

// Trims the two ends only: "(don't)" keeps its apostrophe, and a lone "-" becomes empty.
std::string_view trim_word(std::string_view piece) {
    while (!piece.empty()) {
        std::size_t next = 0;
        if (!is_trimmed_char(base::char_at(piece, 0, &next))) break;
        piece.remove_prefix(next);
    }
    while (!piece.empty()) {
        const std::size_t start = base::prev_char_start(piece, piece.size());
        if (!is_trimmed_char(base::char_at(piece, start))) break;
        piece.remove_suffix(piece.size() - start);
    }
    return piece;
}

// An optional "+" then one or more decimal digits, within 64 bits.
std::optional<std::uint64_t> read_number(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so the value cannot wrap. After 1844674407370955161 a digit 5
        // still fits and gives the 64-bit maximum, while a 6 is refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::string form_decode(std::string_view text) {
    std::string s(text);
    // Must come before the percent decoding, so that an encoded plus survives: "C%2B%2B+notes"
    // becomes "C++ notes".
    std::replace(s.begin(), s.end(), '+', ' ');
    return base::percent_decode(s);
}

std::string_view query_of(std::string_view address) {
    // The fragment is cut first, so a "?" inside it does not start a query.
    address = address.substr(0, address.find('#'));
    const std::size_t mark = address.find('?');
    return mark == std::string_view::npos ? std::string_view{} : address.substr(mark + 1);
}

std::string_view field_name(FieldKind kind) {
    switch (kind) {
        case FieldKind::Title: return "title";
        case FieldKind::Summary: return "summary";
        default: return "transcript";
    }
}

template <typename T>
nlohmann::json or_null(const std::optional<T>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

// A summary hit reports "summary" as matchedField but "transcript" as matchedIn. The preview is
// made from the field's original text, not the folded one. Absent title and recordedAt are written
// as null, whereas "locked" appears only for a locked note.
nlohmann::json item_of(const SearchMatch& m) {
    const LocalNote& note = *m.note;
    nlohmann::json item{
        {"id", note.id},
        {"title", or_null(note.title)},
        {"status", note.status},
        {"createdAt", note.created_at},
        {"recordedAt", or_null(note.recorded_at)},
        {"matchedField", field_name(m.field->kind)},
        {"matchedIn", m.field->kind == FieldKind::Title ? "title" : "transcript"},
        {"segmentPreview", preview(m.field->text, m.forms)},
        {"source", nullptr},
        {"highlights", nlohmann::json::array()},
    };
    if (note.locked) item["locked"] = *note.locked;
    return item;
}

}  // namespace

// Duplicates are found by their lower-case form, but the first spelling is kept: "Budget budget,
// Q3" gives "Budget" and "Q3".
std::vector<std::string> query_words(std::string_view query) {
    std::vector<std::string> words;
    std::vector<std::string> lowered;
    std::size_t i = 0;
    while (i < query.size() && words.size() < kMaxWords) {
        std::size_t next = 0;
        while (i < query.size() && base::is_white_space(base::char_at(query, i, &next))) i = next;
        std::size_t end = i;
        while (end < query.size() && !base::is_white_space(base::char_at(query, end, &next))) end = next;
        const std::string_view word = trim_word(query.substr(i, end - i));
        i = end;
        if (word.empty()) continue;
        std::string lower = base::to_lower(word);
        if (std::find(lowered.begin(), lowered.end(), lower) != lowered.end()) continue;
        lowered.push_back(std::move(lower));
        words.emplace_back(word);
    }
    return words;
}

// Refuses the whole search on an unknown name, a malformed number or a foreign cursor, rather than
// ignoring it. "facets" is accepted without effect. When a name is repeated, the last value wins.
std::optional<SearchParams> parse_params(std::string_view query_part) {
    SearchParams p;
    std::size_t pos = 0;
    while (pos <= query_part.size()) {
        const std::size_t amp = std::min(query_part.find('&', pos), query_part.size());
        const std::string_view pair = query_part.substr(pos, amp - pos);
        // For the last pair this steps one past the end, which is what ends the loop.
        pos = amp + 1;
        if (pair.empty()) continue;
        const std::size_t eq = pair.find('=');
        const std::string name = form_decode(pair.substr(0, eq));
        const std::string value = eq == std::string_view::npos ? std::string() : form_decode(pair.substr(eq + 1));
        if (name == "q") {
            p.query = std::string(base::trim_white(value));
        } else if (name == "from") {
            p.from = value;
        } else if (name == "to") {
            p.to = value;
        } else if (name == "sort") {
            p.by_date = value == "date";
        } else if (name == "limit") {
            const auto n = read_number(value);
            if (!n) return std::nullopt;
            // Out-of-range limits are corrected, not refused: 0 becomes 1 and 500 becomes 100.
            p.limit = std::clamp<std::uint64_t>(*n, 1, kMaxLimit);
        } else if (name == "cursor") {
            if (!value.starts_with(kCursorPrefix)) return std::nullopt;
            const auto n = read_number(std::string_view(value).substr(kCursorPrefix.size()));
            if (!n) return std::nullopt;
            p.offset = *n;
        } else if (name != "facets") {
            return std::nullopt;
        }
    }
    p.words = query_words(p.query);
    // From here on there is at least one word; without any, match_note would accept every note
    // that passes the filters.
    if (p.words.empty()) return std::nullopt;
    return p;
}

// With a workspace given, a note that has none is left out. The dates are compared as strings, so
// they follow time only if they share one format; "from" is inclusive and "to" exclusive.
std::optional<SearchMatch> match_note(const LocalNote& note, const SearchParams& params,
                                      std::optional<std::string_view> workspace,
                                      const std::vector<std::vector<std::string>>& word_forms) {
    if (workspace && (!note.workspace_id || *note.workspace_id != *workspace)) return std::nullopt;
    const std::string& date = note.date();
    if (params.from && date < *params.from) return std::nullopt;
    if (params.to && !(date < *params.to)) return std::nullopt;
    const NoteField* best = nullptr;
    for (const auto& field : note.fields) {
        // All words must occur in the same field; one word in the title and another in the summary
        // do not make a match.
        const bool hit = std::all_of(word_forms.begin(), word_forms.end(), [&](const std::vector<std::string>& forms) {
            return std::any_of(forms.begin(), forms.end(),
                               [&](const std::string& f) { return field.folded.find(f) != std::string::npos; });
        });
        // The kinds rank title over summary over transcript by their numbers. On a tie the later
        // field wins, so among several matching segments the last one is shown.
        if (hit && (!best || field.kind >= best->kind)) best = &field;
    }
    if (!best) return std::nullopt;
    SearchMatch m;
    for (const auto& forms : word_forms) m.forms.insert(m.forms.end(), forms.begin(), forms.end());
    m.note = &note;
    m.field = best;
    return m;
}

std::vector<SearchMatch> find_matches(const std::vector<LocalNote>& notes, const SearchParams& params,
                                      std::optional<std::string_view> workspace, Loose loose) {
    std::vector<std::vector<std::string>> forms;
    forms.reserve(params.words.size());
    // Made once per search and shared by all notes, since the forms depend only on the words and
    // the pass.
    for (const auto& word : params.words) forms.push_back(word_forms(word, loose));
    std::vector<SearchMatch> matches;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        // Each field's text is a block of its own: the next note's are asked for while this one is
        // read (and the field list of the one after), so that a search over more notes than the
        // caches hold does not wait on memory at every field.
        if (i + 2 < notes.size()) __builtin_prefetch(notes[i + 2].fields.data());
        if (i + 1 < notes.size())
            for (const auto& field : notes[i + 1].fields) __builtin_prefetch(field.folded.data());
        if (auto m = match_note(notes[i], params, workspace, forms)) matches.push_back(std::move(*m));
    }
    return matches;
}

// By date, a note counts with its recording date if it has one; by field, ties go by created_at
// alone. The id comes last, so notes with equal dates still get a fixed order from page to page.
std::strong_ordering result_order(ResultOrder order, const SearchMatch& a, const SearchMatch& b) {
    // Descending throughout: b is compared with a.
    if (order == ResultOrder::ByDate) {
        if (auto c = b.note->date() <=> a.note->date(); c != 0) return c;
        return b.note->id <=> a.note->id;
    }
    if (auto c = b.field->kind <=> a.field->kind; c != 0) return c;
    if (auto c = b.note->created_at <=> a.note->created_at; c != 0) return c;
    return b.note->id <=> a.note->id;
}

std::optional<std::string> search(const std::vector<LocalNote>& notes, std::string_view address,
                                  std::optional<std::string_view> workspace) {
    const auto params = parse_params(query_of(address));
    if (!params) return std::nullopt;
    auto matches = find_matches(notes, *params, workspace, Loose::No);
    if (matches.empty()) {
        // If no word has a stem, the loose forms equal the strict ones and a second pass would
        // find nothing new.
        const bool any_stem = std::any_of(params->words.begin(), params->words.end(),
                                          [](const std::string& w) { return loose_stem(w).has_value(); });
        if (any_stem) matches = find_matches(notes, *params, workspace, Loose::Yes);
    }
    const auto order = params->by_date ? ResultOrder::ByDate : ResultOrder::ByField;
    std::stable_sort(matches.begin(), matches.end(),
                     [&](const SearchMatch& a, const SearchMatch& b) { return result_order(order, a, b) < 0; });

    const std::uint64_t total = matches.size();
    nlohmann::json items = nlohmann::json::array();
    // Comparing the distance from the offset avoids the sum of offset and limit, which could
    // overflow. An offset past the end gives an empty page with the true total.
    for (std::uint64_t i = params->offset; i < total && i - params->offset < params->limit; ++i) {
        items.push_back(item_of(matches[i]));
    }
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    // Stops at the maximum instead of wrapping round to a small cursor. With offset 40 and limit
    // 20, a total of 75 gives "local.60", while a total of 55 gives null.
    const std::uint64_t next = params->offset > max - params->limit ? max : params->offset + params->limit;
    nlohmann::json answer{
        {"items", std::move(items)},
        {"nextCursor",
         next < total ? nlohmann::json(std::string(kCursorPrefix) + std::to_string(next)) : nlohmann::json(nullptr)},
        {"query", params->query},
        {"total", total},
    };
    // Invalid UTF-8 in a note is replaced in the output; the library's default handler would
    // throw.
    return answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace velto::core::local_search
