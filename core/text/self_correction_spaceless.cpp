// Corrections in languages written without spaces between words (Japanese, Chinese, Thai): the
// closed-class word right before the cue is replaced by the word of the same kind right after it,
// found by comparing characters because there are no words to split.
#include <optional>
#include <string>
#include <string_view>

#include "core/base/unicode.h"
#include "core/text/self_correction.h"
#include "core/text/self_correction_words.h"
#include "core/text/text_util.h"

namespace velto::core::text {

namespace {

using core::text::drop_first_chars;
using core::text::drop_last_chars;

// The last / first n characters of a text.
std::string_view last_chars(std::string_view text, std::size_t n) {
    return text.substr(drop_last_chars(text, n).size());
}
std::string_view first_chars(std::string_view text, std::size_t n) {
    return text.substr(0, text.size() - drop_first_chars(text, n).size());
}

bool digit_like(char32_t c, const CorrectionContext& context) {
    return (c >= U'0' && c <= U'9') || core::base::is_numeric(c) || context.number_chars.contains(c);
}

struct Closed {
    std::size_t chars;
    ClosedKind kind;
};

// The longest closed word at the end (or start) of a lower-cased text; a number found by the digits
// pattern wins over a closed word that is not longer.
std::optional<Closed> closed_word_at(std::string_view lowered, bool at_end, const CorrectionContext& context) {
    std::optional<Closed> best;
    text::Matcher digits(at_end ? trailing_digits_pattern() : leading_digits_pattern(), lowered);
    if (digits.find(0)) best = Closed{core::base::char_count(digits.group()), ClosedKind::Number};
    for (const auto& [word, kind] : context.spaceless_closed_words) {
        if (!(at_end ? lowered.ends_with(word) : lowered.starts_with(word))) continue;
        const std::size_t n = core::base::char_count(word);
        if (!best || best->chars < n) best = Closed{n, kind};
        break;
    }
    return best;
}

struct Before {
    std::string_view kept;      // K
    std::string_view replaced;  // R0
    std::string_view unit;      // U0
    ClosedKind kind;
};

std::optional<Before> word_before(std::string_view p_written, const CorrectionContext& context) {
    const std::string p = core::base::to_lower(p_written);
    std::vector<std::string_view> candidates{std::string_view{}};
    for (const auto& unit : context.spaceless_units)
        if (p.ends_with(unit)) candidates.push_back(unit);
    for (const auto unit : candidates) {
        const std::size_t nu = core::base::char_count(unit);
        const std::string_view b = drop_last_chars(p, nu);
        const auto best = closed_word_at(b, true, context);
        if (!best) continue;
        const std::size_t count = core::base::char_count(b);
        if (best->kind == ClosedKind::Number && count > best->chars) {
            const std::string_view before = drop_last_chars(b, best->chars);
            if (digit_like(core::base::char_at(before, core::base::prev_char_start(before, before.size())), context))
                continue;
        }
        const std::string_view without_unit = drop_last_chars(p_written, nu);
        return Before{drop_last_chars(p_written, best->chars + nu), last_chars(without_unit, best->chars),
                      last_chars(p_written, nu), best->kind};
    }
    return std::nullopt;
}

std::optional<std::string> correct_at(std::string_view x, std::size_t s, std::size_t e,
                                      const CorrectionContext& context) {
    const auto before = word_before(core::text::trim_horizontal(x.substr(0, s)), context);
    if (!before) return std::nullopt;

    const std::string_view after = x.substr(e);
    const std::string a = core::base::to_lower(after);
    const auto best = closed_word_at(a, false, context);
    if (!best) return std::nullopt;
    const std::string_view rest_lowered = drop_first_chars(a, best->chars);
    if (best->kind == ClosedKind::Number && !rest_lowered.empty() &&
        digit_like(core::base::char_at(rest_lowered, 0), context))
        return std::nullopt;

    const std::string_view word = first_chars(after, best->chars);
    std::size_t unit_chars = 0;
    for (const auto& unit : context.spaceless_units) {
        if (rest_lowered.starts_with(unit)) {
            unit_chars = core::base::char_count(unit);
            break;
        }
    }
    const std::string_view unit_after = first_chars(drop_first_chars(after, best->chars), unit_chars);
    if (best->kind != before->kind || core::base::to_lower(word) == core::base::to_lower(before->replaced))
        return std::nullopt;

    std::string out(before->kept);
    out += word;
    out += unit_after.empty() ? before->unit : unit_after;
    out += drop_first_chars(after, best->chars + unit_chars);
    return out;
}

}  // namespace

std::optional<std::string> correct_spaceless_cue(std::string_view x, const CorrectionContext& context) {
    if (!context.spaceless_pattern) return std::nullopt;
    // Cuts are made at the same character counts in the text and its lower-case form.
    if (core::base::char_count(core::base::to_lower(x)) != core::base::char_count(x)) return std::nullopt;
    text::Matcher match(*context.spaceless_pattern, x);
    for (bool found = match.find(0); found; found = match.find_next()) {
        if (auto corrected = correct_at(x, match.start(), match.end(), context)) return corrected;
    }
    return std::nullopt;
}

}  // namespace velto::core::text
