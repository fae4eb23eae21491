/*
 * Turns a model's raw answer into text that can replace the selection, or refuses it with a
 * reason. Removal of think blocks and note markers comes first, since the later tests look at how
 * the remaining text begins and ends. Fences and quotation marks are then peeled off by comparison
 * with the selection, and emptiness and length are judged on the result.
 */
#include "core/transform/answer_cleanup.h"

#include <array>

#include "core/base/unicode.h"
#include "core/text/regex.h"
#include "core/text/text_util.h"

namespace velto::core::transform {
namespace {

using text::Regex;

struct Patterns {
    // The dot spans line breaks and the match is lazy, so text between two think blocks survives.
    Regex think_block = text::fixed_regex("(?s)<think>.*?</think>");
    // Takes the white space before the marker too, so "done [[note:3]]." becomes "done.".
    Regex note_marker = text::fixed_regex("\\s*\\[\\[note:[^\\]]*\\]\\]");
    Regex fence_open = text::fixed_regex("^```[A-Za-z]*\\n?");
    Regex fence_close = text::fixed_regex("\\n?```$");
};

const Patterns& patterns() {
    static const Patterns compiled;
    return compiled;
}

// Must be in lower case, as they are compared with the lowered answer.
constexpr std::array<std::string_view, 9> kPrefaces = {
    "here is", "here's", "sure,", "sure!", "certainly", "of course", "the rewritten", "rewritten text", "polished text",
};

struct QuotePair {
    std::string_view open, close;
};
constexpr std::array<QuotePair, 3> kQuotes = {{
    {"\"", "\""},
    {"\u201C", "\u201D"},
    {"\u201E", "\u201C"},
}};

bool starts_with_preface(std::string_view lowered) {
    for (std::string_view p : kPrefaces)
        if (lowered.starts_with(p)) return true;
    return false;
}

}  // namespace

std::expected<std::string, TransformError> clean_answer(std::string_view answer, std::string_view selected) {
    const Patterns& p = patterns();
    std::string text = p.think_block.replace_all(answer, "");
    text = p.note_marker.replace_all(text, "");
    text = std::string(core::base::trim_white(text));
    if (text.empty()) return std::unexpected(TransformError::rejected("empty"));

    const std::string lowered = core::base::to_lower(text);
    // A tag still present here had no partner, so there is no telling where reasoning ends and the
    // answer begins.
    if (lowered.find("<think") != std::string::npos || lowered.find("</think>") != std::string::npos)
        return std::unexpected(TransformError::rejected("reasoning"));
    if (starts_with_preface(lowered)) {
        // A selection with the same first five characters excuses the preface: "Here is the plan"
        // may be rewritten as "Here is our plan".
        const std::string_view opening = core::text::first_chars(lowered, 5);
        if (!core::base::to_lower(selected).starts_with(opening))
            return std::unexpected(TransformError::rejected("preface"));
    }

    if (text.starts_with("```") && selected.find("```") == std::string_view::npos) {
        text = text::remove_first_match(p.fence_open, text);
        text = text::remove_first_match(p.fence_close, text);
        text = std::string(core::base::trim_white(text));
    }

    for (const QuotePair& q : kQuotes) {
        // Three characters guarantee two separate marks with something between them.
        if (core::base::char_count(text) < 3 || selected.starts_with(q.open)) continue;
        if (!text.starts_with(q.open) || !text.ends_with(q.close)) continue;
        const std::string_view inner =
            std::string_view(text).substr(q.open.size(), text.size() - q.open.size() - q.close.size());
        // In "A" and "B" the outer marks belong to different quotations, so they stay.
        if (inner.find(q.open) != std::string_view::npos) continue;
        // The new string is built before the assignment, because inner points into text. Later
        // pairs are then tried on the shortened text.
        text = std::string(core::base::trim_white(inner));
    }

    // Needed again, since a fence with nothing inside is only now empty.
    if (text.empty()) return std::unexpected(TransformError::rejected("empty"));
    // Counted in characters: a selection of 100 allows 2300, and the constant leaves room for
    // short ones.
    if (core::base::char_count(text) > 8 * core::base::char_count(selected) + 1500)
        return std::unexpected(TransformError::rejected("expanded too much"));
    return text;
}

}  // namespace velto::core::transform
