/*
 * Covers three things a desktop shell needs: the opener command that hands an address to the
 * system, the removal of the shell's own start argument, and the lookup and check of menus. The
 * opener tests pass a FakeApp and an InvokeRequest to opener_command and read an answer of two
 * levels. The outer one tells whether the command was the opener's at all, the inner one whether
 * the address was opened or with what text it was refused. FakeApp records what was opened, so a
 * refusal can also be checked for having opened nothing.
 */
#include "platform/app_shell.h"

#include <gtest/gtest.h>

#include "tests/support/fake_app.h"

namespace velto::platform {
namespace {

// Admits every caller, so that only the address or the system's answer decides the outcome.
const OpenerCheck kAnyCaller = [](App&, const InvokeRequest&) { return true; };

TEST(OpenerCommand, OpensWebMailAndPhoneAddressesOnly) {
    struct Case {
        Json args;
        bool opens;
    };
    const std::vector<Case> cases = {
        {{{"url", "https://example.com/a?b=c"}}, true},
        {{{"url", "HTTP://example.com"}}, true},
        {{{"url", "mailto:help@example.com"}}, true},
        {{{"url", "tel:+4930123"}}, true},
        {{{"url", "file:///etc/passwd"}}, false},
        {{{"url", "javascript:alert(1)"}}, false},
        {{{"url", "velto://localhost/"}}, false},
        {{{"url", "https://"}}, false},
        {{{"url", "https://example.com/a b"}}, false},
        {{{"url", "https://example.com/\n"}}, false},
        {{{"url", 7}}, false},
        {{{"href", "https://example.com"}}, false},
        {Json::array({"https://example.com"}), false},
    };
    for (const auto& c : cases) {
        // A new app for each row keeps the count of opened addresses to that row alone.
        test::FakeApp app;
        InvokeRequest call;
        call.command = "plugin:opener|open_url";
        call.args = c.args;
        const auto answer = opener_command(app, call, kAnyCaller);
        // A refused address still counts as answered. An empty outer value would mean the command
        // was not taken, and the lines below could not look inside it.
        ASSERT_TRUE(answer.has_value()) << c.args.dump();
        EXPECT_EQ(answer->has_value(), c.opens) << c.args.dump();
        EXPECT_EQ(app.opened.size(), c.opens ? 1u : 0u) << c.args.dump();
        if (!c.opens) {
            EXPECT_FALSE(answer->error().empty());
        }
    }
}

TEST(OpenerCommand, TheSystemsRefusalReachesThePage) {
    test::FakeApp app;
    app.open_refusal = "No program opens this.";
    InvokeRequest call;
    call.command = "plugin:opener|open_url";
    call.args = {{"url", "https://example.com"}};
    const auto answer = opener_command(app, call, kAnyCaller);
    ASSERT_TRUE(answer.has_value());
    ASSERT_FALSE(answer->has_value());
    EXPECT_EQ(answer->error(), "No program opens this.");
}

TEST(OpenerCommand, LeavesOtherCommandsToTheApplication) {
    test::FakeApp app;
    // The name has to match as a whole: these lack the prefix, name another command of the plugin,
    // or are one letter too long.
    for (const char* name : {"open_url", "plugin:opener|open_path", "plugin:opener|open_urls", "status"}) {
        InvokeRequest call;
        call.command = name;
        call.args = {{"url", "https://example.com"}};
        EXPECT_FALSE(opener_command(app, call, kAnyCaller).has_value()) << name;
    }
    EXPECT_TRUE(app.opened.empty());
}

TEST(OpenerCommand, OpensOnlyForTheCallersTheApplicationAdmits) {
    test::FakeApp app;
    InvokeRequest call;
    call.command = "plugin:opener|open_url";
    call.url = "https://other.example.com/page";
    call.origin = "https://other.example.com";
    call.args = {{"url", "https://example.com"}};
    const OpenerCheck only_velto = [](App&, const InvokeRequest& c) { return c.origin == "https://app.velto.app"; };
    // A default-made check, which holds no function, must refuse just like one that says no.
    for (const auto& check : {only_velto, OpenerCheck()}) {
        const auto answer = opener_command(app, call, check);
        ASSERT_TRUE(answer.has_value());
        ASSERT_FALSE(answer->has_value());
        EXPECT_EQ(answer->error(), "Command plugin:opener|open_url not allowed by ACL");
    }
    EXPECT_TRUE(app.opened.empty());
    // The same call with only the origin changed now opens, so the refusals above came from the
    // check and not from the address.
    call.origin = "https://app.velto.app";
    EXPECT_TRUE(opener_command(app, call, only_velto)->has_value());
    EXPECT_EQ(app.opened.size(), 1u);
}

// velto.exe --dev-shell: the shell's argument never reaches the application, wherever it stands.
TEST(ShellArguments, TheDevShellArgumentIsTheShellsAlone) {
    const std::vector<std::string> plain{"velto", "com.velto.dictation://signin/sso-callback/x?code=c"};
    EXPECT_EQ(take_shell_arguments(plain), plain);
    // The answer is kept for the whole process, so this holds only while no earlier call has
    // carried the argument.
    EXPECT_FALSE(dev_shell_asked());
    EXPECT_EQ(take_shell_arguments({"velto", "--dev-shell", plain[1]}), plain);
    EXPECT_TRUE(dev_shell_asked());
    EXPECT_EQ(take_shell_arguments({"velto", "--background", "--dev-shell"}),
              (std::vector<std::string>{"velto", "--background"}));
}

TEST(MenuModel, FindsItemsInSubmenusAndRefusesMenusNoShellCanShow) {
    const Menu menu{MenuEntry::item("open", "Open"), MenuEntry::separator(),
                    MenuEntry::submenu("Recent", {MenuEntry::item("recent:a/b", "A && B", false)}),
                    MenuEntry::item("quit", "Quit")};
    ASSERT_NE(find_menu_item(menu, "recent:a/b"), nullptr);
    // The search goes down into submenus and finds disabled items as well.
    EXPECT_FALSE(find_menu_item(menu, "recent:a/b")->enabled);
    EXPECT_EQ(find_menu_item(menu, "Recent"), nullptr) << "a submenu is no item";
    EXPECT_EQ(find_menu_item(menu, ""), nullptr) << "nor is a separator";
    EXPECT_TRUE(check_menu(menu).has_value());
    // An empty menu passes at the top level, while an empty submenu is refused below.
    EXPECT_TRUE(check_menu({}).has_value());

    struct Case {
        Menu menu;
        std::string fault;
    };
    // The long id has 129 bytes, one over the limit. The id "a" repeats across two levels, so ids
    // must be unique in the whole tree and not just within one submenu.
    const std::vector<Case> cases = {
        {{MenuEntry::item("", "No id")}, "has no id"},
        {{MenuEntry::item(std::string(129, 'x'), "Long")}, "longer than 128 bytes"},
        {{MenuEntry::item("a", "A"), MenuEntry::submenu("S", {MenuEntry::item("a", "again")})},
         "two items have the id \"a\""},
        {{MenuEntry::submenu("Empty", {})}, "the submenu \"Empty\" has no entries"},
    };
    for (const auto& c : cases) {
        const auto checked = check_menu(c.menu);
        ASSERT_FALSE(checked.has_value()) << c.fault;
        EXPECT_NE(checked.error().find(c.fault), std::string::npos) << checked.error();
    }
}

}  // namespace
}  // namespace velto::platform
