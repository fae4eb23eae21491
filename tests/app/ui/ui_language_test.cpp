#include "app/ui/ui_language.h"

#include <gtest/gtest.h>

namespace velto::app::ui {
namespace {

TEST(CatalogueLanguage, TagsNameOneOfTheFiftyOrNothing) {
    const std::pair<const char*, std::optional<std::string_view>> cases[] = {
        {"de-CH", "de"},      {"deu", "de"},         {"DE", "de"},          {"fr-CA", "fr"},      {"fre", "fr"},
        {"spa", "es"},        {"dut", "nl"},         {"pt_BR", "pt"},       {"iw", "he"},         {"no-NO", "nb"},
        {"nn", "nb"},         {"tl", "fil"},         {"fil", "fil"},        {"fil-PH", "fil"},    {"en-US1", "en"},
        {"zh-Hant-TW", "zh"}, {"x", std::nullopt},   {"eng", std::nullopt}, {"xx", std::nullopt}, {"e1", std::nullopt},
        {"", std::nullopt},   {" en", std::nullopt},
    };
    for (const auto& [tag, code] : cases) EXPECT_EQ(catalogue_language(tag), code) << tag;
}

TEST(PickTextLanguage, SettingThenTheDisplayLanguagesThenEnglish) {
    using S = core::settings::Settings;
    auto with = [](std::optional<std::string> ui, std::optional<std::string> account = std::nullopt,
                   std::optional<std::string> account_for = std::nullopt) {
        S s;
        s.uiLanguage = std::move(ui);
        s.accountLanguage = std::move(account);
        s.accountLanguageFor = std::move(account_for);
        return s;
    };
    const std::optional<std::string> ann = "ann-1";
    struct Case {
        S settings;
        std::optional<std::string> person;
        std::vector<std::string> windows;
        std::string expected;
    };
    const Case cases[] = {
        {with("fr"), ann, {"de-DE"}, "fr"},
        {with("tl"), std::nullopt, {}, "fil"},
        {with("ar"), std::nullopt, {"de-DE"}, "en"},  // held back: English, the display list is not asked
        {with(std::nullopt), std::nullopt, {"ar-SA", "de-DE"}, "de"},
        {with("klingon"), std::nullopt, {"xx", "iw-IL", "nn-NO"}, "nb"},
        {with("it", "es", "ann-1"), ann, {}, "es"},
        {with("it", "es", "ann-1"), std::nullopt, {}, "it"},  // the account's language is not the signed-out one's
        {with("de", "es", "ann-1"), std::string("bob-2"), {"fr-FR"}, "de"},  // kept for another person
        {with("it", std::nullopt, "ann-1"), ann, {"pt-PT"}, "pt"},           // the account's, unset: the display list
        {with(std::nullopt), std::nullopt, {"ur"}, "en"},
    };
    for (const auto& c : cases) EXPECT_EQ(pick_text_language(c.settings, c.person, c.windows), c.expected);
}

TEST(PickUiLanguage, LikeTheTextLanguageButRightToLeftLanguagesStay) {
    core::settings::Settings s;
    s.uiLanguage = "fr";
    EXPECT_EQ(pick_ui_language(s, std::nullopt, {"de-DE"}), "fr");  // the setting wins over Windows
    s.uiLanguage = "ar-EG";
    EXPECT_EQ(pick_ui_language(s, std::nullopt, {"de-DE"}), "ar");
    EXPECT_EQ(pick_text_language(s, std::nullopt, {"de-DE"}), "en");
    // The account's language kept for this person but unset: Windows decides, not the setting.
    s.accountLanguageFor = "ann-1";
    EXPECT_EQ(pick_ui_language(s, std::string("ann-1"), {"xx", "he-IL", "de-DE"}), "he");
    EXPECT_EQ(pick_text_language(s, std::string("ann-1"), {"xx", "he-IL", "de-DE"}), "de");
    s.accountLanguage = "uk";
    EXPECT_EQ(pick_ui_language(s, std::string("ann-1"), {"de-DE"}), "uk");
    EXPECT_EQ(pick_ui_language(core::settings::Settings{}, std::nullopt, {"klingon", "C"}), "en");
}

}  // namespace
}  // namespace velto::app::ui
