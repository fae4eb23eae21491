/*
 * Checks who may run which command, and the built-in settings the program starts with. The
 * manifests turn commands into allow and deny permissions, a table is built from sets of those for
 * one web address, and a caller is then matched by window, webview and page origin. A check
 * returns the number of matching grants, where zero means refused, and sets added later can only
 * widen the result. Each test builds its own table or context, so nothing it adds or changes
 * reaches another. The exact counts are deliberate: a new command or grant has to be entered here
 * as well.
 */
#include "app/config/access_table.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/config/app_context.h"
#include "app/config/command_manifest.h"

namespace velto::app::config {
namespace {

// The web origin handed to each build. The remote callers below are accepted or refused by how
// their scheme, host and port compare with it.
constexpr std::string_view kWeb = "https://app.velto.test";

// With no webview named, the page fills its window and both labels are equal. A different webview
// label describes a layer inside that window.
Caller local(std::string window, std::string webview = "") {
    // Has to come before the return, which moves the window label away.
    if (webview.empty()) webview = window;
    return Caller{std::move(window), std::move(webview), PageKind::Local, "velto://localhost/"};
}
Caller remote(std::string window, std::string url) { return Caller{window, window, PageKind::Remote, std::move(url)}; }

TEST(CommandManifest, TwoPermissionsForEachOwnCommandInIdentifierOrder) {
    const auto& m = app_manifest();
    EXPECT_EQ(m.name, "__app-acl__");
    // That is 119 commands with two permissions each.
    ASSERT_EQ(m.permissions.size(), 238u);
    EXPECT_EQ(m.permissions.begin()->first, "allow-account-languages");
    EXPECT_EQ(m.permissions.rbegin()->first, "deny-your-velto-page-available");
    // The identifier order is the command order in each half.
    auto it = m.permissions.begin();
    // The iterator runs on from this loop into the next. All the allow permissions come first
    // because "allow-" sorts before "deny-", so the second loop starts exactly where the deny half
    // begins.
    for (auto name : own_command_names()) EXPECT_EQ((it++)->first, allow_permission(name));
    for (auto name : own_command_names()) EXPECT_EQ((it++)->first, deny_permission(name));

    const auto* bridge = m.find("allow-api-bridge");
    ASSERT_NE(bridge, nullptr);
    EXPECT_EQ(bridge->commands_allowed, std::vector<std::string>{"api_bridge"});
    EXPECT_TRUE(bridge->commands_denied.empty());
    // A deny permission lists its command under commands_denied; the allow one above leaves that
    // list empty.
    EXPECT_EQ(m.find("deny-api-bridge-body")->commands_denied, std::vector<std::string>{"api_bridge_body"});
    // Commands are written with underscores and permissions with hyphens, so a name that mixes the
    // two is not found.
    EXPECT_EQ(m.find("allow-account_languages"), nullptr);
}

TEST(CommandManifest, ShellManifestsHoldTheirGroupsAndDefaultSets) {
    const auto& all = all_manifests();
    // The first number is the commands of a group, the second the size of its default set. For
    // core:window, 79 commands give 158 permissions, of which the default set names 28 entries.
    const std::pair<std::string_view, std::pair<std::size_t, std::size_t>> counts[] = {
        {"core:app", {16, 8}},     {"core:event", {4, 4}},     {"core:image", {5, 5}},     {"core:menu", {22, 22}},
        {"core:path", {8, 8}},     {"core:resources", {1, 1}}, {"core:tray", {12, 12}},    {"core:webview", {18, 4}},
        {"core:window", {79, 28}}, {"deep-link", {4, 1}},      {"notification", {17, 17}}, {"updater", {4, 4}},
    };
    for (const auto& [name, c] : counts) {
        const auto& m = all.find(name)->second;
        EXPECT_EQ(m.permissions.size(), 2 * c.first) << name;
        EXPECT_EQ(m.sets.at("default").size(), c.second) << name;
    }
    EXPECT_EQ(all.find("core")->second.sets.at("default").size(), 9u);
    EXPECT_EQ(all.find("opener")->second.sets.at("default").size(), 3u);
}

TEST(AccessTable, BuiltTableHasItsCounts) {
    auto t = build_access_table(kWeb);
    // Here only commands with a grant or a rule in the table count, so the number differs from the
    // 119 own commands: shell commands are in it as well.
    EXPECT_EQ(t->command_count(), 169u);
    EXPECT_EQ(t->grant_count(), 390u);
    EXPECT_EQ(t->label_pattern_count(), 390u);
    EXPECT_EQ(t->url_pattern_count(), 33u);
    EXPECT_EQ(t->denied_count(), 0u);
    EXPECT_EQ(home_set_permissions().size(), 57u);
    EXPECT_EQ(home_set_permissions().front(), "core:default");
}

TEST(AccessTable, ChecksWindowLabelsAndPageOrigins) {
    auto t = build_access_table(kWeb);
    struct Case {
        std::string_view command;
        Caller caller;
        // The expected number of matching grants, not just yes or no, so a grant given twice by
        // mistake would show.
        std::size_t grants;
    };
    // Labels must match in full and in case, so "Home" and "home2" get nothing. For remote pages
    // the path and query do not matter, but http instead of https, port 444 or another host is
    // refused. Being the right window is not enough either: "velto" showing a local page does not
    // get what its web page gets.
    const Case cases[] = {
        {"status", local("indicator"), 1},
        {"status", local("idle-bar"), 0},
        {"status", local("home"), 1},
        {"idle_bar", local("idle-bar"), 1},
        {"idle_bar", local("home"), 0},
        {"api_bridge", remote("velto-local", "http://velto.localhost/notes/1"), 1},
        {"api_bridge", local("velto-local"), 1},
        {"api_bridge", remote("velto", "https://app.velto.test/"), 0},
        {"api_bridge", local("home"), 0},
        {"microphone_access_state", remote("velto", "https://app.velto.test/settings?x=1"), 1},
        {"microphone_access_state", local("velto"), 0},
        {"microphone_access_state", remote("velto", "https://evil.test/"), 0},
        {"microphone_access_state", remote("velto", "http://app.velto.test/"), 0},
        {"microphone_access_state", remote("velto", "https://app.velto.test:444/"), 0},
        {"history", local("Home"), 0},
        {"history", local("home2"), 0},
        {"plugin:event|listen", local("home"), 1},
        {"plugin:event|listen", local("idle-bar"), 1},
        {"plugin:event|listen", local("indicator"), 1},
        {"plugin:event|listen", local("velto-local"), 0},
        {"plugin:event|listen", remote("velto", "https://app.velto.test/"), 0},
        {"plugin:window|close", local("home"), 0},
        {"plugin:opener|open_url", local("home"), 0},
        {"plugin:updater|install", local("home"), 0},
        {"recorder_test_info", local("home"), 0},
        {"velto_flow_state", local("home"), 0},
        {"no_such_command", local("home"), 0},
        // A layer inside the local screens window shares its window grants.
        {"set_unsaved_input", local("velto-local", "your-velto"), 1},
        {"history", local("velto", "your-velto"), 0},
    };
    // Both labels are printed on failure, because rows can share a window and differ only in the
    // webview.
    for (const auto& c : cases)
        EXPECT_EQ(t->check(c.command, c.caller), c.grants)
            << c.command << " from " << c.caller.window << "/" << c.caller.webview;
    EXPECT_EQ(platform::not_allowed_text("status"), "Command status not allowed by ACL");
}

TEST(AccessTable, RunTimeSetsWidenWhatIsAllowed) {
    auto t = build_access_table(kWeb);
    // The layer sits inside the "velto" window, so it is its webview label that the added set has
    // to match.
    const auto layer = local("velto", "your-velto");
    // These three refusals are the starting point; without them the checks after add_set would not
    // show that the sets made the difference.
    EXPECT_FALSE(t->allows("history", layer));
    EXPECT_FALSE(t->allows("velto_flow_state", local("home")));
    EXPECT_FALSE(t->allows("velto_record_pause", local("indicator")));

    ASSERT_TRUE(t->add_set(your_velto_layer_set()));
    ASSERT_TRUE(t->add_set(home_velto_flow_set()));
    ASSERT_TRUE(t->add_set(indicator_velto_record_set()));
    EXPECT_TRUE(t->allows("history", layer));
    // The layer set reaches a second webview of the same window, "home-notice", as well.
    EXPECT_TRUE(t->allows("history", local("velto", "home-notice")));
    EXPECT_TRUE(t->allows("plugin:event|listen", layer));
    EXPECT_TRUE(t->allows("velto_flow_state", local("home")));
    EXPECT_TRUE(t->allows("velto_flow_state", local("velto", "your-velto")));
    // Each set widens only its own windows: the recording commands go to the indicator and stay
    // closed to home.
    EXPECT_FALSE(t->allows("velto_record_pause", local("home")));
    EXPECT_TRUE(t->allows("velto_record_pause", local("indicator")));
    // Adding a set twice changes no outcome.
    ASSERT_TRUE(t->add_set(indicator_velto_record_set()));
    // The built table gives none, and each of the two additions gives one. Grants pile up, so
    // callers should test for more than zero and not for exactly one.
    EXPECT_EQ(t->check("velto_record_pause", local("indicator")), 2u);
    EXPECT_FALSE(t->allows("recorder_test_info", local("home")));
}

// The release build: the recorder test page's 21 commands are declared with both permissions,
// granted to no window of the built table (not even `recorder-test`) and refused from `home`.
TEST(AccessTable, TheRecorderTestCommandsAreDeclaredButGrantedToNoWindowOfTheBuiltTable) {
    auto t = build_access_table(kWeb);
    std::size_t declared = 0;
    for (const auto name : own_command_names()) {
        // Picks the test page's commands by prefix out of the full list, so a new one is covered
        // without being named here.
        if (!name.starts_with(kRecorderTestPrefix)) continue;
        ++declared;
        EXPECT_EQ(t->check(name, local("home")), 0u) << name;
        EXPECT_EQ(t->check(name, local(std::string(kRecorderTestWindow))), 0u) << name;
        EXPECT_EQ(t->check(name, remote("velto", "https://app.velto.test/")), 0u) << name;
    }
    // Guards the loop itself: if the prefix stopped matching, the checks inside would be skipped
    // and the test would otherwise still pass.
    EXPECT_EQ(declared, 21u);
    EXPECT_EQ(recorder_test_page_set().permissions.size(), 21u);
}

// A development build that carries the page adds its set: the commands for the local page of the
// window `recorder-test` alone.
TEST(AccessTable, TheRecorderTestSetGrantsItsCommandsToItsWindowOnly) {
    auto t = build_access_table(kWeb);
    ASSERT_TRUE(t->add_set(recorder_test_page_set()));
    const auto window = local(std::string(kRecorderTestWindow));
    EXPECT_TRUE(t->allows("recorder_test_scan", window));
    EXPECT_TRUE(t->allows("recorder_test_new_velto_cancel", window));
    EXPECT_FALSE(t->allows("recorder_test_scan", local("home")));
    // The set goes by window label, so a layer that merely carries the name inside another window
    // gets nothing.
    EXPECT_FALSE(t->allows("recorder_test_scan", local("velto", std::string(kRecorderTestWindow))));
    // The right label with a remote page is refused, since the set is for local pages.
    EXPECT_FALSE(t->allows("recorder_test_scan", remote(std::string(kRecorderTestWindow), "https://app.velto.test/")));
    // The window gets the commands of its set and nothing else, not even an ordinary one such as
    // status.
    EXPECT_FALSE(t->allows("status", window));
}

TEST(AccessTable, ASetWithAnUnknownPermissionOrPatternIsRefusedWhole) {
    auto t = build_access_table(kWeb);
    // Taken before the three attempts and compared after them, so even one grant left behind by a
    // refused set would show.
    const auto before = t->grant_count();
    // The valid allow-status comes before the unknown name on purpose: a table that added
    // permissions while still checking them would already have let idle-bar in.
    PermissionSet bad{"bad", true, {}, {"idle-bar"}, {}, {"allow-status", "allow-account_languages"}};
    EXPECT_FALSE(t->add_set(bad));
    // Here the permission is good and the address pattern is not; that too must stop the set
    // before anything is added.
    PermissionSet bad_url{"bad-url", true, {"not a url/*"}, {"idle-bar"}, {}, {"allow-status"}};
    EXPECT_FALSE(t->add_set(bad_url));
    PermissionSet bad_core{"bad-core", true, {}, {"idle-bar"}, {}, {"allow-status", "core:nothing:default"}};
    EXPECT_FALSE(t->add_set(bad_core));
    EXPECT_EQ(t->grant_count(), before);
    // The good half of the refused sets must not work either: idle-bar still has no right to
    // status.
    EXPECT_FALSE(t->allows("status", local("idle-bar")));
}

// A pattern has to cover the whole label: "home" does not match "home-notice", while "home*" does.
// A question mark takes one character, and upper and lower case differ.
TEST(AccessTable, GlobPatternsMatchWholeLabels) {
    EXPECT_TRUE(glob_match("home", "home"));
    EXPECT_FALSE(glob_match("home", "home-notice"));
    EXPECT_TRUE(glob_match("home*", "home-notice"));
    EXPECT_TRUE(glob_match("h?me", "home"));
    EXPECT_FALSE(glob_match("h?me", "HOME"));
    EXPECT_TRUE(glob_match("*-bar", "idle-bar"));
}

TEST(AppContext, HoldsTheBuiltInValues) {
    const auto c = build_context(kWeb);
    EXPECT_EQ(c.identifier(), "com.velto.windows");
    EXPECT_EQ(c.product.version.text(), "1.0.4");
    EXPECT_EQ(c.product.description.size(), 83u);
    EXPECT_EQ(c.deep_link_schemes(), std::vector<std::string>{"com.velto.dictation"});
    EXPECT_TRUE(c.config.content_security_policy.starts_with(
        "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; connect-src ipc: http://"));
    // A JSON object of this type iterates in key order, so the list below is alphabetical and says
    // nothing about the order in the configuration.
    const auto& updater = c.config.services.at("updater");
    std::vector<std::string> keys;
    for (auto it = updater.begin(); it != updater.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"endpoints", "pubkey", "requireSignedVersion", "screensEndpoint",
                                              "speechModelEndpoint", "windows"}));
    EXPECT_TRUE(updater["endpoints"][0].get<std::string>().ends_with("/windows/latest.json"));
    EXPECT_TRUE(updater["endpoints"][1].get<std::string>().ends_with("/windows-direct/latest.json"));
    // The same count as the table built on its own, so the context carries the full table and no
    // set added at run time.
    EXPECT_EQ(c.authority->table->grant_count(), 390u);
}

TEST(AppContext, SettingsReadersAndUpdateFeatures) {
    auto c = build_context(kWeb);
    // The context is a copy the test may change. A value of blanks reads as empty, and so does a
    // missing key or a missing section, so readers need to test for the empty string only.
    c.config.services["crash-reports"]["dsn"] = "  \t ";
    EXPECT_EQ(setting(c, "crash-reports", "dsn"), "");
    EXPECT_EQ(setting(c, "crash-reports", "environment"), "");
    EXPECT_EQ(setting(c, "no-section", "dsn"), "");

    auto& u = c.config.services["updater"];
    // A blank key switches every update feature off, even though the addresses are still in place.
    u["pubkey"] = "   ";
    EXPECT_FALSE(features(plugin_config(c)).any());
    u["pubkey"] = "  a-key ";
    EXPECT_EQ(update_public_key(c), "a-key");
    auto f = features(plugin_config(c));
    // Three bits are set, 0x1, 0x100 and 0x10000: with a key present, the three kinds of address
    // each turn on their own feature.
    EXPECT_EQ(f.bits, 0x10101u);
    // Each address is spoiled in a different way: an empty list, text that is no address, and a
    // number. Each one switches its feature off without an error.
    u["endpoints"] = nlohmann::json::array();
    u["screensEndpoint"] = "not an address";
    u["speechModelEndpoint"] = 5;
    f = features(plugin_config(c));
    EXPECT_FALSE(f.any());
    // Blanks around the address are tolerated, and one good address turns on its own feature while
    // the other two stay off.
    u["speechModelEndpoint"] = " https://u.test/windows/speech/speech.json ";
    EXPECT_EQ(features(plugin_config(c)).bits, UpdateFeatures::kSpeechModel);

    // A configuration that is not an object, or none at all, has no key and no feature.
    u = nlohmann::json::array({"pubkey"});
    EXPECT_FALSE(features(plugin_config(c)).any());
    EXPECT_EQ(update_public_key(c), "");
    // The reference u ends with this erase and must not be used below it.
    c.config.services.erase("updater");
    EXPECT_FALSE(plugin_config(c));
    // A missing configuration can be passed straight on: the readers answer with no feature and no
    // address, so callers need no check of their own first.
    EXPECT_FALSE(features(std::nullopt).any());
    EXPECT_FALSE(endpoint(std::nullopt, "screensEndpoint"));
}

}  // namespace
}  // namespace velto::app::config
