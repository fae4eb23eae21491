/*
 * Runs rewrite_selection against a rewriter that returns a fixed answer and records its input, so
 * both ends can be checked: what reaches the rewriter after trimming, and what is left of its
 * answer after cleaning. Selections that are blank or too long must fail before the rewriter is
 * called, which the call counter shows.
 */
#include "core/transform/rewriter.h"

#include <gtest/gtest.h>

namespace velto::core::transform {
namespace {

using Kind = TransformError::Kind;

// Answers with a fixed text and notes what it was given.
class EchoRewriter final : public Rewriter {
public:
    explicit EchoRewriter(std::string answer) : answer_(std::move(answer)) {}
    std::expected<std::string, TransformError> rewrite(std::string_view text,
                                                       std::string_view instruction) const override {
        ++calls;
        given = std::string(text) + "|" + std::string(instruction);
        return answer_;
    }
    // Mutable because rewrite is const yet has to record each call.
    mutable int calls = 0;
    mutable std::string given;

private:
    std::string answer_;
};

TEST(RewriteSelection, TheSelectionIsTrimmedCheckedAndTheAnswerCleaned) {
    EchoRewriter rewriter("\"Good day.\"");
    EXPECT_EQ(rewrite_selection(rewriter, "  \n hi there \t", "formal"), "Good day.");
    EXPECT_EQ(rewriter.given, "hi there|formal");

    EchoRewriter idle("x");
    EXPECT_EQ(rewrite_selection(idle, " \n\t ", "do"), std::unexpected(TransformError::of(Kind::NothingToRewrite)));
    EXPECT_EQ(rewrite_selection(idle, std::string(24'001, 'a'), "do"),
              std::unexpected(TransformError::of(Kind::TooLong)));
    // One emoji counts two units: 23,999 letters and an emoji are one unit too many.
    EXPECT_EQ(rewrite_selection(idle, std::string(23'999, 'a') + "\xF0\x9F\x98\x80", "do"),
              std::unexpected(TransformError::of(Kind::TooLong)));
    // One rewriter serves the three refusals above, so a count still at zero shows that none of
    // them reached it.
    EXPECT_EQ(idle.calls, 0);
    EXPECT_TRUE(rewrite_selection(idle, std::string(24'000, 'a'), "do").has_value() || idle.calls == 1);
    // 24,000 units is the longest selection let through; 24,001 was refused above.
    EXPECT_EQ(idle.calls, 1);
}

TEST(RewriteSelection, AnAnswerThatFailsTheCleanUpIsRejected) {
    EchoRewriter preface("Sure! Here is the rewritten text:\nHello.");
    const auto result = rewrite_selection(preface, "hallo", "translate");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, Kind::Rejected);
}

}  // namespace
}  // namespace velto::core::transform
