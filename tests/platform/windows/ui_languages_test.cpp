#include "platform/ui_languages.h"

#include <gtest/gtest.h>

namespace velto::platform {
namespace {

TEST(WindowsUiLanguages, TheUsersPreferredLanguagesAreLocaleTags) {
    const auto languages = preferred_ui_languages();
    ASSERT_FALSE(languages.empty());
    for (const auto& tag : languages) {
        EXPECT_GE(tag.size(), 2u) << tag;
        EXPECT_EQ(tag.find('\0'), std::string::npos);
        EXPECT_TRUE(tag[0] >= 'a' && tag[0] <= 'z') << tag;
    }
}

}  // namespace
}  // namespace velto::platform
