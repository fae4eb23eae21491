// Runs the worked examples that every built-in language carries through the stage they describe,
// each with that language's code alone. A stage registers itself in tests/support/language_examples.h;
// until it does, its examples are skipped.
#include "tests/support/language_examples.h"
#include "core/languages/languages.h"

#include <gtest/gtest.h>

namespace velto::core::languages {
namespace {

using test::ExampleKind;

class LanguageExamples : public ::testing::TestWithParam<std::string> {
protected:
    void run(ExampleKind kind, const std::vector<Case>& changed, const std::vector<std::string>& unchanged) {
        if (changed.empty() && unchanged.empty()) GTEST_SKIP() << "no examples of this kind yet";
        const auto* stage = test::example_function(kind);
        if (stage == nullptr) GTEST_SKIP() << "the stage is not built yet";
        const std::vector<std::string> codes = {GetParam()};
        for (const auto& example : changed)
            EXPECT_EQ((*stage)(example.input, codes), example.expected) << example.input;
        for (const auto& text : unchanged) EXPECT_EQ((*stage)(text, codes), text);
    }
    const Language& language() const { return table().at(GetParam()); }
};

TEST_P(LanguageExamples, SelfCorrection) {
    run(ExampleKind::Correction, language().tests.correction, language().tests.no_correction);
}

TEST_P(LanguageExamples, SpokenLists) { run(ExampleKind::List, language().tests.list, language().tests.no_list); }

std::vector<std::string> builtin_codes() {
    std::vector<std::string> codes;
    for (const auto& builtin : builtin_texts()) codes.emplace_back(builtin.code);
    return codes;
}

INSTANTIATE_TEST_SUITE_P(Builtin, LanguageExamples, ::testing::ValuesIn(builtin_codes()),
                         [](const auto& param_info) { return param_info.param; });

}  // namespace
}  // namespace velto::core::languages
