#include "platform/known_folders.h"

#include <gtest/gtest.h>

namespace velto::platform {
namespace {

TEST(KnownFolders, LocalAppDataFollowsTheVariablesInOrder) {
    MapEnvironment env;
    env.set("HOME", "/home/p");
    EXPECT_EQ(local_app_data(env).value(), "/home/p/.local/share");
    env.set("XDG_DATA_HOME", "/xdg");
    EXPECT_EQ(local_app_data(env).value(), "/xdg");
    env.set("LOCALAPPDATA", "/lad");
    EXPECT_EQ(local_app_data(env).value(), "/lad");
    env.set("LOCALAPPDATA", "");
    EXPECT_EQ(local_app_data(env).value(), "/xdg");
}

TEST(KnownFolders, DownloadsIsTheVariableElseTheHomesFolder) {
    MapEnvironment env;
    env.set("HOME", "/home/p");
    EXPECT_EQ(downloads_folder(env).value(), "/home/p/Downloads");
    env.set("XDG_DOWNLOAD_DIR", "/dl");
    EXPECT_EQ(downloads_folder(env).value(), "/dl");
}

}  // namespace
}  // namespace velto::platform
