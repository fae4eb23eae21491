#pragma once
// The preview of the text in which the local search found a note: the segment's light mark-up
// (headings, quotes, bullets, numbered lists, links and images, bold and code marks, table bars)
// and the note and recording markers are stripped, and a long text is cut to a window of at most
// 160 characters around the first place where a query word occurs, keeping whole words where it
// can. The three patterns are compiled once per process, on first use under a one-time guard, and
// then shared by every thread without locking. Pure functions otherwise.
#include <string>
#include <string_view>
#include <vector>

namespace velto::core::local_search {

// The segment's plain words, joined by single spaces.
std::string clean_preview(std::string_view text);

// The cleaned text, cut to at most 160 characters around the first occurrence of one of the folded
// forms, with "…" where the window leaves text out.
std::string preview(std::string_view text, const std::vector<std::string>& forms);

}  // namespace velto::core::local_search
