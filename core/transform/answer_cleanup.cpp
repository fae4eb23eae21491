#include "core/transform/answer_cleanup.h"

#include <array>

#include "core/panic.h"
#include "core/text/regex.h"
#include "core/text/unicode.h"

namespace velto::core::transform {
namespace {

using text::Regex;

struct Patterns {
    Regex think_block = compile("(?s)<think>.*?</think>");
    Regex note_marker = compile("\\s*\\[\\[note:[^\\]]*\\]\\]");
    Regex fence_open = compile("^```[A-Za-z]*\\n?");
    Regex fence_close = compile("\\n?```$");

    static Regex compile(std::string_view pattern) {
        auto compiled = Regex::compile(pattern);
        if (!compiled) panic("voice edit: a fixed answer pattern does not compile");
        return std::move(*compiled);
    }
};

const Patterns& patterns() {
    static const Patterns compiled;
    return compiled;
}

std::string remove_first(const Regex& pattern, std::string_view text) {
    text::Matcher m(pattern, text);
    if (!m.find(0)) return std::string(text);
    std::string out(text.substr(0, m.start()));
    out.append(text.substr(m.end()));
    return out;
}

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

std::string_view first_chars(std::string_view text, std::size_t n) {
    std::size_t i = 0;
    for (std::size_t count = 0; i < text.size() && count < n; ++count) text::char_at(text, i, &i);
    return text.substr(0, i);
}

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
    text = std::string(text::trim_white(text));
    if (text.empty()) return std::unexpected(TransformError::rejected("empty"));

    const std::string lowered = text::to_lower(text);
    if (lowered.find("<think") != std::string::npos || lowered.find("</think>") != std::string::npos)
        return std::unexpected(TransformError::rejected("reasoning"));
    if (starts_with_preface(lowered)) {
        const std::string_view opening = first_chars(lowered, 5);
        if (!text::to_lower(selected).starts_with(opening)) return std::unexpected(TransformError::rejected("preface"));
    }

    if (text.starts_with("```") && selected.find("```") == std::string_view::npos) {
        text = remove_first(p.fence_open, text);
        text = remove_first(p.fence_close, text);
        text = std::string(text::trim_white(text));
    }

    for (const QuotePair& q : kQuotes) {
        if (text::char_count(text) < 3 || selected.starts_with(q.open)) continue;
        if (!text.starts_with(q.open) || !text.ends_with(q.close)) continue;
        const std::string_view inner =
            std::string_view(text).substr(q.open.size(), text.size() - q.open.size() - q.close.size());
        if (inner.find(q.open) != std::string_view::npos) continue;
        text = std::string(text::trim_white(inner));
    }

    if (text.empty()) return std::unexpected(TransformError::rejected("empty"));
    if (text::char_count(text) > 8 * text::char_count(selected) + 1500)
        return std::unexpected(TransformError::rejected("expanded too much"));
    return text;
}

}  // namespace velto::core::transform
