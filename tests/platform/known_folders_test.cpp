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

}  // namespace
}  // namespace velto::platform
