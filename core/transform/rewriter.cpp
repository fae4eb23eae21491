#include "core/transform/rewriter.h"

#include "core/base/try.h"
#include "core/base/unicode.h"
#include "core/transform/answer_cleanup.h"
#include "core/voice_edit/answer_checks.h"

namespace velto::core::transform {

std::expected<std::string, TransformError> rewrite_selection(const Rewriter& rewriter, std::string_view selection,
                                                             std::string_view instruction) {
    const auto text = core::base::trim_white(selection);
    if (text.empty()) return std::unexpected(TransformError::of(TransformError::Kind::NothingToRewrite));
    if (core::voice_edit::utf16_length(text) > kMaxRewriteUnits)
        return std::unexpected(TransformError::of(TransformError::Kind::TooLong));
    const auto answer = VELTO_TRY(rewriter.rewrite(text, instruction));
    return clean_answer(answer, text);
}

}  // namespace velto::core::transform
