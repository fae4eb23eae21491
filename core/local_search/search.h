#pragma once
// The local search of notes: answers the web application's note search ("/v1/recordings/search")
// on this PC from the offline notes, in the shape of the service's answer. Matching is substring
// matching of the folded forms of the query words in the folded text of one field of a note: every
// word must occur in the same field. No index; a strict pass, and a loose pass on word stems only
// when the strict one finds nothing. Pages are addressed by cursors "local.N".
//
// Pure: reads the notes it is given (a list nobody changes meanwhile), writes nothing, logs
// nothing; any number of searches may run at once on the blocking pool.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/local_search/fold.h"
#include "core/local_search/local_note.h"

namespace velto::core::local_search {

struct SearchParams {
    std::string query;               // q, trimmed of white space
    std::vector<std::string> words;  // at most 12, distinct by lower case
    std::optional<std::string> from;
    std::optional<std::string> to;  // exclusive
    std::uint64_t limit = 25;       // 1..100
    std::uint64_t offset = 0;
    bool by_date = false;
};

// The request's query parameters, or nothing when one is not handled (an unknown name, a limit or
// cursor that does not read) or the query has no word.
std::optional<SearchParams> parse_params(std::string_view query_part);

// The distinct words of the query (quotes, brackets, punctuation and dashes trimmed off).
std::vector<std::string> query_words(std::string_view query);

struct SearchMatch {
    std::vector<std::string> forms;  // of every word, word after word
    const LocalNote* note = nullptr;
    const NoteField* field = nullptr;
};

std::optional<SearchMatch> match_note(const LocalNote& note, const SearchParams& params,
                                      std::optional<std::string_view> workspace,
                                      const std::vector<std::vector<std::string>>& word_forms);

std::vector<SearchMatch> find_matches(const std::vector<LocalNote>& notes, const SearchParams& params,
                                      std::optional<std::string_view> workspace, Loose loose);

// How results are sorted.
enum class ResultOrder : bool { ByField, ByDate };

// ByDate: date then id, both descending; ByField: field kind, created date and id, all descending.
std::strong_ordering result_order(ResultOrder order, const SearchMatch& a, const SearchMatch& b);

// The whole answer body (compact JSON), or nothing when the request is not one this search
// answers. `address` is the request URL; only its query is read.
std::optional<std::string> search(const std::vector<LocalNote>& notes, std::string_view address,
                                  std::optional<std::string_view> workspace);

}  // namespace velto::core::local_search
