#pragma once
// Self-correction removal: a spoken correction ("at 3, actually 4", "Monday, no, Tuesday") is
// replaced by what the speaker meant ("at 4", "Tuesday"). The cue and the words taken back go; the
// replacement takes their place only when it visibly matches what it replaces (the same first word,
// the same closed word kind, the same unit, or two capitalised names).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/regex.h"
#include "core/text/self_correction_context.h"

namespace velto::core::text {

// At most this many corrections are removed from one text.
inline constexpr int max_corrections = 6;

// The text with the spoken corrections of its languages removed. No codes at all means every
// built-in language; codes that name no built-in language are ignored.
std::string remove_corrections(std::string_view text, const std::vector<std::string>& codes);

struct ByteRange {
    std::size_t begin = 0;
    std::size_t end = 0;
};

// The replacement of a match of `marker_pattern` or `standalone_pattern`: group "a" without its
// leading white space (only its last character when it is all white space), else group "b".
std::optional<ByteRange> replacement_span(const text::Matcher& match);

// One correction through a strong or weak cue, a standalone or closed-only cue, or a cue of a
// language written without spaces; nothing when the text holds none that may be removed.
std::optional<std::string> correct_marker_cue(std::string_view text, const CorrectionContext& context);
std::optional<std::string> correct_standalone_cue(std::string_view text, const CorrectionContext& context);
std::optional<std::string> correct_spaceless_cue(std::string_view text, const CorrectionContext& context);

}  // namespace velto::core::text
