#pragma once
// Cleaning a language model's answer before voice edit uses it: think blocks and note markers are
// removed, an answer with a stray think tag or an announcing preface is refused, a code fence and
// surrounding quotation marks are taken off unless the selected text has them itself, and an answer
// far longer than the selection is refused. Pure; the four fixed patterns are compiled once per
// process on first use.
#include <expected>
#include <string>
#include <string_view>

#include "core/transform/transform_error.h"

namespace velto::core::transform {

// The cleaned answer, or `Rejected` with "empty", "reasoning", "preface" or "expanded too much".
// `selected` is the text that was handed to the rewrite (trimmed at both ends).
std::expected<std::string, TransformError> clean_answer(std::string_view answer, std::string_view selected);

}  // namespace velto::core::transform
