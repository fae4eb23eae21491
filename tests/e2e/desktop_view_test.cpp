// The real velto's dev shell shows the simulated desktop and lets a person bring an application to
// the front, type and select in it by hand, so that a paste can be watched.
#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/dev_shell_client.h"
#include "tests/support/velto_home.h"

namespace velto::test::desktop_view_test {
namespace {

TEST(DesktopView, APersonTypesAndSelectsInTheApplicationInFront) {
    VeltoHome home;
    ChildProcess velto(velto_binary(), {"--background"}, home.env);
    DevShellClient shell(velto);
    ASSERT_TRUE(shell.ok());

    const ShellReply shown = shell.control("GET", "/shell/desktop");
    ASSERT_EQ(shown.status, 200);
    ASSERT_EQ(shown.body["apps"].size(), 2u) << shown.body.dump();
    const auto editor = shown.body["apps"][0]["window"].get<std::uint64_t>();
    EXPECT_EQ(shown.body["apps"][0]["exe"], "notepad.exe");

    EXPECT_EQ(shell.control("POST", "/shell/desktop/front", "{\"window\":" + std::to_string(editor) + "}").status, 200);
    EXPECT_EQ(shell.control("POST", "/shell/desktop/type", R"({"text":"hello world"})").status, 200);
    const ShellReply selected = shell.control("POST", "/shell/desktop/select", R"({"start":6,"end":11})");
    ASSERT_EQ(selected.status, 200);
    EXPECT_EQ(selected.body["foreground"], editor);
    EXPECT_EQ(selected.body["apps"][0]["text"], "hello world");
    EXPECT_EQ(selected.body["apps"][0]["selectionStart"], 6);
    EXPECT_EQ(selected.body["apps"][0]["selectionEnd"], 11);
    EXPECT_TRUE(selected.body["clipboard"].is_null());

    // Wrong requests change nothing and say what was expected.
    EXPECT_EQ(shell.control("POST", "/shell/desktop/front", R"({"window":1})").status, 400);
    EXPECT_EQ(shell.control("POST", "/shell/desktop/type", R"({"words":"x"})").status, 400);
    EXPECT_EQ(shell.raw("GET", "/shell/desktop", "").status, 403);

    const ShellPage page = shell.page("/shell/");
    EXPECT_NE(page.body.find("<code>hello world</code>"), std::string::npos);
    EXPECT_NE(page.body.find("The clipboard holds no text."), std::string::npos);

    EXPECT_EQ(shell.control("POST", "/shell/tray/menu/quit").status, 200);
    EXPECT_EQ(velto.wait(), 0);
}

}  // namespace
}  // namespace velto::test::desktop_view_test
