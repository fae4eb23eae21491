#include "platform/known_folders.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/windows/wide_text.h"

namespace velto::platform {
namespace {

TEST(WindowsKnownFolders, LocalAppDataIsTheUsersExistingLocalFolder) {
    const auto folder = local_app_data();
    ASSERT_TRUE(folder.has_value()) << folder.error();
    EXPECT_TRUE(folder->is_absolute());
    EXPECT_TRUE(std::filesystem::is_directory(*folder));
    EXPECT_EQ(folder->filename(), "Local");
    // The shell's known folder and the variable name the same place.
    const auto variable = system_environment().get("LOCALAPPDATA");
    ASSERT_TRUE(variable.has_value());
    EXPECT_TRUE(std::filesystem::equivalent(*folder, std::filesystem::path(to_wide(*variable))));
}

TEST(WindowsKnownFolders, RuntimeFolderIsAnExistingFolder) {
    const auto folder = runtime_dir();
    ASSERT_TRUE(folder.has_value()) << folder.error();
    EXPECT_TRUE(std::filesystem::is_directory(*folder));
}

TEST(WindowsEnvironment, ReadsWideValuesAsUtf8AndTellsUnsetFromEmpty) {
    const std::string value = "caf\xc3\xa9 \xe2\x82\xac";
    ASSERT_TRUE(SetEnvironmentVariableW(L"VELTO_TEST_VALUE", to_wide(value).c_str()));
    EXPECT_EQ(system_environment().get("VELTO_TEST_VALUE"), value);
    // A value longer than the first buffer.
    const std::string long_value(5000, 'x');
    ASSERT_TRUE(SetEnvironmentVariableW(L"VELTO_TEST_VALUE", to_wide(long_value).c_str()));
    EXPECT_EQ(system_environment().get("VELTO_TEST_VALUE"), long_value);
    ASSERT_TRUE(SetEnvironmentVariableW(L"VELTO_TEST_VALUE", L""));
    EXPECT_EQ(system_environment().get("VELTO_TEST_VALUE"), std::string());
    ASSERT_TRUE(SetEnvironmentVariableW(L"VELTO_TEST_VALUE", nullptr));
    EXPECT_EQ(system_environment().get("VELTO_TEST_VALUE"), std::nullopt);
}

}  // namespace
}  // namespace velto::platform
