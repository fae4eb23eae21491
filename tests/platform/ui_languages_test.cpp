/*
 * Checks which languages the locale variables yield, using a map in place of the process
 * environment so the machine's own settings play no part.
 */
#include "platform/ui_languages.h"

#include <gtest/gtest.h>

namespace velto::platform {
namespace {

TEST(PreferredUiLanguages, TheLocaleVariablesInOrderWithoutEncodingOrModifier) {
    using List = std::vector<std::string>;
    // LC_ALL hides LANG, LANGUAGE's list comes before the locale's own entry, and C, POSIX or an
    // empty value adds nothing.
    const std::pair<std::map<std::string, std::string, std::less<>>, List> cases[] = {
        {{}, {}},
        {{{"LANG", "C.UTF-8"}}, {}},
        {{{"LANG", "de_AT.UTF-8@euro"}}, {"de_AT"}},
        {{{"LC_ALL", "fr_CA.UTF-8"}, {"LANG", "de_DE.UTF-8"}}, {"fr_CA"}},
        {{{"LANGUAGE", "nn:nb:en_GB"}, {"LC_MESSAGES", "nn_NO.UTF-8"}}, {"nn", "nb", "en_GB", "nn_NO"}},
        {{{"LANGUAGE", ""}, {"LANG", "POSIX"}}, {}},
    };
    for (const auto& [vars, expected] : cases) EXPECT_EQ(preferred_ui_languages(MapEnvironment(vars)), expected);
}

}  // namespace
}  // namespace velto::platform
