/*
 * Checks the cleanup of a language model's answer before it replaces the selected text.
 * clean_answer removes wrappers such as think blocks, notes, code fences and quotes, and returns
 * either the cleaned text or a rejection with a reason word. The original selection decides
 * several cases, because what the user's own text already contained must not be stripped or
 * rejected. The length limit and the display texts of the errors are checked separately.
 */
#include "core/transform/answer_cleanup.h"

#include <gtest/gtest.h>

#include <string>

namespace velto::core::transform {
namespace {

TEST(AnswerCleanup, CleansOrRejects) {
    struct Case {
        std::string answer, selected;
        std::string expected;  // the cleaned text, or "!" followed by the reason word
    };
    // A think tag left over after whole blocks are removed rejects the answer. A stock opening is
    // rejected unless the selection begins the same way, ignoring case, and "Sure" needs
    // punctuation after it to count. A fence stays when the selection contains one. Quotes stay
    // when the selection opens with one or when another quote sits inside, as in "a"b". Emptiness
    // is judged last, so a quoted pair of blanks is first unwrapped and then rejected.
    const Case cases[] = {
        {"<think>hmm</think>", "old", "!empty"},
        {"<think>a\nb</think>New text<think>c</think>", "old", "New text"},
        {"<think>unfinished", "old", "!reasoning"},
        {"New </THINK> text", "old", "!reasoning"},
        {"Here is the rewritten text: hi", "Make it nicer", "!preface"},
        {"Here is the rewritten text: hi", "HERE IS my note", "Here is the rewritten text: hi"},
        {"Here's your text", "old", "!preface"},
        {"CERTAINLY. Done", "old", "!preface"},
        {"Sure, thing", "SURE, no problem", "Sure, thing"},
        {"Sure thing", "old", "Sure thing"},
        {"Sure! Here", "old", "!preface"},
        {"Done.  [[note: changed tone]] Next [[note:x]]", "old", "Done. Next"},
        {"```python\nprint(1)\n```", "print(2)", "print(1)"},
        {"```\nx\n```", "a ```b``` c", "```\nx\n```"},
        {"```text\nsame line```", "old", "same line"},
        {"\"Quoted\"", "old", "Quoted"},
        {"\"a\"b\"", "old", "\"a\"b\""},
        {"\"\"", "old", "\"\""},
        {"\"x\"", "old", "x"},
        {"\" x \"", "\"kept\" he said", "\" x \""},
        {"\u201CCurly\u201D", "old", "Curly"},
        {"\u201ELow\u201C", "old", "Low"},
        {"\"\u201CBoth\u201D\"", "old", "Both"},
        {"\"  \"", "old", "!empty"},
        {"   ", "old", "!empty"},
    };
    for (const auto& c : cases) {
        const auto cleaned = clean_answer(c.answer, c.selected);
        // The mark selects the rejection branch, and the rest of the string is the exact reason
        // word.
        if (c.expected.starts_with('!')) {
            ASSERT_FALSE(cleaned) << c.answer;
            EXPECT_EQ(cleaned.error(), TransformError::rejected(c.expected.substr(1))) << c.answer;
        } else {
            // The streamed message runs only when the check fails, so error() is not read on a
            // result that holds text.
            ASSERT_TRUE(cleaned) << c.answer << ": " << cleaned.error().display();
            EXPECT_EQ(*cleaned, c.expected) << c.answer;
        }
    }
}

TEST(AnswerCleanup, LengthLimitFollowsTheSelection) {
    const std::string selected = "0123456789";
    // For a selection of ten characters, 1580 is the last accepted length and 1581 the first
    // refused.
    EXPECT_TRUE(clean_answer(std::string(1580, 'a'), selected));
    const auto over = clean_answer(std::string(1581, 'a'), selected);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().display(), "answer rejected: expanded too much");
    std::string wide;
    // Each of these letters is two bytes, so the answer has 3160 bytes and passes only if
    // characters are counted.
    for (int i = 0; i < 1580; ++i) wide += "\u00E4";  // characters, not bytes
    EXPECT_TRUE(clean_answer(wide, selected));
}

TEST(AnswerCleanup, ErrorTexts) {
    using K = TransformError::Kind;
    EXPECT_EQ(TransformError::of(K::NothingToRewrite).display(), "nothing to rewrite");
    EXPECT_EQ(TransformError::of(K::TooLong).display(), "text too long");
    EXPECT_EQ(TransformError::of(K::NoModel).display(), "no model");
    EXPECT_EQ(TransformError::of(K::LocalFailed).display(), "the local model failed");
    // The service error's own text is taken from display(), so only the "cloud: " prefix is fixed
    // here and the wording can change without breaking this check.
    EXPECT_EQ(TransformError::from_cloud(core::service::ApiError::network("x")).display(),
              "cloud: " + core::service::ApiError::network("x").display());
}

}  // namespace
}  // namespace velto::core::transform
