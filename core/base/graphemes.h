#pragma once
// Extended grapheme clusters (what a reader counts as one character: a letter with its combining
// marks, an emoji with its modifiers), found by ICU's character breaks, as byte ranges of UTF-8
// text. Used to shorten texts that are shown in a few characters (menu labels, prompts).
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velto::core::base {

// The clusters of the text in order; each a view into it. Empty text: none.
std::vector<std::string_view> grapheme_clusters(std::string_view text);

// The text when it has at most `max` clusters; else its first max - 1 clusters followed by the
// horizontal ellipsis U+2026, so that it counts `max` clusters. `max` 0 gives the empty text.
std::string shorten_to_clusters(std::string_view text, std::size_t max);
// The same with the code points bound too, so that one cluster of a letter and a thousand marks
// cannot pass a bound of clusters whole: at most `max` clusters and `max_code_points` code points,
// the ellipsis among them. A first cluster longer than the bound keeps its first code points.
std::string shorten_to_clusters(std::string_view text, std::size_t max, std::size_t max_code_points);

}  // namespace velto::core::base
