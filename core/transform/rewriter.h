#pragma once
// What rewrites a selected text by an instruction: a language model on this PC or the service's ask
// endpoint. The rewrite loop takes the selection, refuses one that is empty or too long, lets the
// rewriter answer and cleans the answer. Every call blocks until the rewriter answered or gave up
// (at most its own time limit): run it on the blocking pool. No locks are held.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "core/transform/transform_error.h"

namespace velto::core::transform {

class Rewriter {
public:
    virtual ~Rewriter() = default;
    // The raw answer for the text (trimmed by the caller) and the instruction.
    virtual std::expected<std::string, TransformError> rewrite(std::string_view text,
                                                               std::string_view instruction) const = 0;
};

// Largest text a rewriter gets, in UTF-16 code units.
inline constexpr std::size_t kMaxRewriteUnits = 24'000;

// Trims the selection, refuses it when empty (`NothingToRewrite`) or longer than 24,000 UTF-16
// units (`TooLong`), lets the rewriter answer, and cleans the answer.
std::expected<std::string, TransformError> rewrite_selection(const Rewriter& rewriter, std::string_view selection,
                                                             std::string_view instruction);

}  // namespace velto::core::transform
