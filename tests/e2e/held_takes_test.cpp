// The real velto finishes at start the deletion of held dictations of accounts that are gone.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/dev_shell_client.h"
#include "tests/support/temp_dir.h"
#include "tests/support/velto_home.h"

namespace velto::test::held_takes_test {
namespace {

namespace fs = std::filesystem;
const std::string kVelto = velto_binary();
constexpr const char* kGone = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
constexpr const char* kSetAside = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr const char* kStays = "3f2504e0-4f89-11d3-9a0c-0305e82c3301";

TEST(HeldTakesAtStart, WhatAnEarlierRunLeftOfGoneAccountsIsDeleted) {
    VeltoHome home;
    home.serve_sign_in();
    const fs::path held = home.data() / "dictations-held";
    const fs::path gone = held / "accounts-gone";
    // A run cut off after it marked one account and set another one's takes aside.
    write_text(held / (std::string("user-") + kGone) / "1-1500.velto-audio", "sealed");
    write_text(gone / (std::string("user-") + kGone + ".pending"), "");
    write_text(gone / (std::string("user-") + kSetAside) / "2-900.velto-audio", "sealed");
    write_text(gone / (std::string("user-") + kSetAside + ".pending"), "");
    write_text(held / (std::string("user-") + kStays) / "3-700.velto-audio", "sealed");

    ChildProcess velto(kVelto, {}, home.env);
    DevShellClient shell(velto);
    ASSERT_TRUE(shell.ok());
    EXPECT_TRUE(eventually([&] { return !fs::exists(gone); }));
    EXPECT_FALSE(fs::exists(held / (std::string("user-") + kGone)));
    EXPECT_TRUE(fs::exists(held / (std::string("user-") + kStays) / "3-700.velto-audio"));
    EXPECT_EQ(shell.control("POST", "/shell/tray/menu/quit").status, 200);
    EXPECT_EQ(velto.wait(), 0);
}

}  // namespace
}  // namespace velto::test::held_takes_test
