/*
 * Pins down the decisions behind the web window: which addresses count as local, as sign-in pages
 * or as downloads, how a target address is rebuilt, and what the title bar shows. Those checks
 * call free functions with literal inputs and share no state. The download notes, the focus time
 * and the quit question are kept outside the test objects, so their tests go through a fixture
 * that resets them before and after. Within those tests the order of calls is what is being
 * tested.
 */
#include "app/ui/web_window.h"

#include "app/ui/quit_answer.h"
#include "core/base/graphemes.h"
#include "core/base/unicode.h"

#include <gtest/gtest.h>

#include <boost/url/parse.hpp>

namespace velto::app::ui::web_window_test {
namespace {

using namespace std::chrono_literals;

// parse_uri needs a scheme, and value() throws on text it cannot parse, so a mistyped literal
// fails the test instead of giving an empty address.
boost::urls::url u(std::string_view text) { return boost::urls::url(boost::urls::parse_uri(text).value()); }

TEST(WebWindowChecks, LocalPaths) {
    // An @ or a backslash counts only before the query or fragment: "/a?x=@b" passes while "/a@b"
    // below does not.
    for (const char* yes : {"/notes?id=1", "/", "/notes/7?tab=summary#top", "/a?x=@b", "/a#\\"})
        EXPECT_TRUE(is_local_path(yes)) << yes;
    // Two leading slashes would name another host. Control characters are refused even after the ?
    // or #; \xc2\x85 is U+0085 in UTF-8, a control of two bytes.
    for (const char* no : {"", "//evil.example/x", "notes", "/a@b", "/a\\b?x", "/a\tb", "/a?b\x01", "/a#\xc2\x85"})
        EXPECT_FALSE(is_local_path(no)) << no;
}

TEST(WebWindowChecks, SignInPagesAndOrigins) {
    const auto web = u("https://app.velto.test");
    // The match is by whole path segment: "/sign-in/sso" lies below the page, "/sign-inx" merely
    // begins with the same letters. The written-out default port 443 equals no port.
    EXPECT_TRUE(is_sign_in_page(u("https://app.velto.test/sign-in"), web));
    EXPECT_TRUE(is_sign_in_page(u("https://app.velto.test:443/sign-in/sso"), web));
    EXPECT_FALSE(is_sign_in_page(u("https://app.velto.test/sign-inx"), web));
    EXPECT_FALSE(is_sign_in_page(u("https://app.velto.test/signin"), web));
    EXPECT_FALSE(is_sign_in_page(u("http://app.velto.test/sign-in"), web));
    EXPECT_FALSE(same_origin(std::nullopt, web));
    // A data address has no origin to compare, so it does not even match itself.
    EXPECT_FALSE(same_origin(u("data:text/html,x"), u("data:text/html,x")));

    const auto api = u("https://api.velto.test");
    EXPECT_TRUE(download_allowed(u("https://api.velto.test/v1/x"), web, api));
    EXPECT_TRUE(download_allowed(u("http://velto.localhost/index.html"), web, api));
    EXPECT_FALSE(download_allowed(u("https://other.test/"), web, api));
    EXPECT_FALSE(download_allowed(u("file:///C:/x"), web, api));

    // Schemes compare without regard to case.
    EXPECT_TRUE(is_browser_address(u("HTTPS://example.com")));
    EXPECT_TRUE(is_browser_address(u("mailto:a@b.test")));
    EXPECT_FALSE(is_browser_address(u("ftp://example.com")));
    EXPECT_FALSE(is_browser_address(u("javascript:alert(1)")));

    // A blob address carries its origin after "blob:", and that inner origin is compared; an https
    // address on the same host is no blob.
    const auto blob = u("blob:https://app.velto.test/3f2a");
    EXPECT_TRUE(is_blob_of_origin(blob, u("https://app.velto.test/notes/1")));
    EXPECT_FALSE(is_blob_of_origin(blob, u("http://velto.localhost/")));
    EXPECT_FALSE(is_blob_of_origin(u("https://app.velto.test/3f2a"), u("https://app.velto.test/")));

    EXPECT_TRUE(is_app_asset_url(u("https://velto.localhost/x")));
    EXPECT_TRUE(is_app_asset_url(u("velto://localhost/x")));
    EXPECT_FALSE(is_app_asset_url(u("https://localhost/x")));
}

TEST(WebWindowChecks, TargetAddresses) {
    // The base has a query and a fragment of its own, so each result also shows that the old ones
    // are replaced, not merged.
    const auto web = u("https://app.velto.test/?old=1#x");
    EXPECT_EQ(set_path_query_fragment(web, "/notes/7?tab=summary#top").buffer(),
              "https://app.velto.test/notes/7?tab=summary#top");
    // The first # ends the path and query, so the ? after it belongs to the fragment.
    EXPECT_EQ(set_path_query_fragment(web, "/notes/7#a?b").buffer(), "https://app.velto.test/notes/7#a?b");
    EXPECT_EQ(set_path_query_fragment(web, "/notes#top").buffer(), "https://app.velto.test/notes#top");
    EXPECT_EQ(set_path_query_fragment(web, "/notes").buffer(), "https://app.velto.test/notes");
    // The start, as asked: never "/./".
    EXPECT_EQ(set_path_query_fragment(u("https://app.velto.test/settings"), "/").buffer(), "https://app.velto.test/");
    EXPECT_EQ(set_path_query_fragment(web, "/?tab=1").buffer(), "https://app.velto.test/?tab=1");
    // Escapes are kept, never escaped twice; a broken one is escaped, and so are characters an
    // address cannot hold.
    EXPECT_EQ(set_path_query_fragment(web, "/meetings/review%201?at=10%3A30Z#n%2F1").buffer(),
              "https://app.velto.test/meetings/review%201?at=10%3A30Z#n%2F1");
    // In "100%?" no two hex digits follow the percent sign, so it becomes %25; the space becomes
    // %20.
    EXPECT_EQ(set_path_query_fragment(web, "/notes/100%?q=a b").buffer(),
              "https://app.velto.test/notes/100%25?q=a%20b");
}

TEST(WebWindowChecks, ShellFlagScriptAndSignInHosts) {
    // The path is dropped but port 4100 stays, since location.origin includes a port that is not
    // the default.
    EXPECT_EQ(shell_flag_script(u("http://127.0.0.1:4100/app/")).value(),
              "if (location.origin === \"http://127.0.0.1:4100\") window.__VELTO_SHELL__ = \"windows\";");
    // A browser leaves the default port out of location.origin, so a script holding ":443" would
    // never match.
    EXPECT_EQ(shell_flag_script(u("https://app.velto.test:443/")).value(),
              "if (location.origin === \"https://app.velto.test\") window.__VELTO_SHELL__ = \"windows\";");
    EXPECT_FALSE(shell_flag_script(u("about:blank")));
    // Hosts come out in lower case and in argument order; the mailto address has no host and adds
    // no entry.
    EXPECT_EQ(sign_in_hosts(u("https://App.velto.test"), u("mailto:x@y"), "Login.Velto.test", "idp"),
              (std::vector<std::string>{"app.velto.test", "login.velto.test", "idp"}));
}

TEST(WebWindowChecks, TitlesNeverShowABareAddress) {
    // An address is recognised by its host: "app.velto.test" ends in a label of letters and is
    // hidden, "t3st" holds a digit and is shown. Four numbers make an address, "127.1" does not.
    struct Case {
        const char* page;
        const char* shown;
    } cases[] = {
        {"", "velto"},
        {"   ", "velto"},
        {"  Notes  ", "Notes"},
        {"Meeting notes", "Meeting notes"},
        {"app.velto.test", "velto"},
        {"app.velto.test/notes/7", "velto"},
        {"HTTPS://app.velto.test", "velto"},
        {"Notes", "Notes"},
        {"ABOUT:blank", "velto"},
        {"localhost", "velto"},
        {"app.velto.t3st", "app.velto.t3st"},
        {"192.168.1.10/notes", "velto"},
        {"127.1", "127.1"},
        {"[::1]/x", "velto"},
        // Controls, line breaks and direction marks never reach the title bar.
        {"Notes\a\x1b[2J\r\nDone", "Notes[2J  Done"},
        {"Ann\u202Efdp.exe notes", "Annfdp.exe notes"},
        {"a\u2028b\u2029c", "a b c"},
        {"\u200Fapp.velto.test\u2066", "velto"},
        {"x\xC2\x85y\x7F", "xy"},
        // Nothing invisible: a title of only such characters is none, and an address hidden by them
        // is still an address.
        {"\u200B\u2060\uFEFF\u00AD\U000E0041\u200D\uFE0F", "velto"},
        {"app.velto.test\u200B", "velto"},
        {"Pl\u00ADan\u2060 B\U000E0069\U000E0067", "Plan B"},
        // Blank-looking characters are blank: a title of them alone is none, and they go at the ends.
        {"\u2800", "velto"},
        {"\u2800 \u3000\u2800\u3164\u115F", "velto"},
        {"\u2800Notes\u2800", "Notes"},
        {"\u2800app.velto.test", "velto"},
    };
    for (const auto& c : cases) EXPECT_EQ(window_title(c.page), c.shown) << c.page;
    // A long title is cut to whole characters, its last one the ellipsis.
    std::string long_title;
    // Index 0 gives a space, so the title begins with a blank that must be trimmed before the cut;
    // hence the check that the result starts with the accented letter.
    for (int i = 0; i < 10'000; ++i) long_title += i % 7 == 0 ? " " : "\u00e9";
    const auto shown = window_title(long_title);
    EXPECT_EQ(core::base::grapheme_clusters(shown).size(), kLongestWindowTitle);
    EXPECT_TRUE(shown.starts_with("\u00e9")) << shown.substr(0, 20);
    EXPECT_TRUE(shown.ends_with("\u2026"));
    // The explicit length 5 carries the null character into the call; a plain literal would end
    // after "No".
    EXPECT_EQ(window_title(std::string_view("No\0te", 5)), "Note");
    // A letter with a thousand marks is one cluster, but its code points are bound too.
    std::string marked = "e";
    for (int i = 0; i < 1000; ++i) marked += "\u0301";
    for (const auto& title : {marked, "Notes " + marked}) {
        const auto cut = window_title(title);
        EXPECT_LE(core::base::char_count(cut), kLongestWindowTitleCodePoints) << cut.size();
        // Six bytes are "Notes " in one title; in the other they are the e, two marks of two bytes
        // each and half of a third.
        EXPECT_TRUE(cut.starts_with(title.substr(0, 6)));
        EXPECT_TRUE(cut.ends_with("\u2026"));
    }
    EXPECT_EQ(window_title("Notes " + marked).substr(0, 6), "Notes ");
    for (const char* yes : {"de", "com"}) EXPECT_TRUE(is_top_level_label(yes)) << yes;
    // A label needs at least two characters, all letters, so the digit and hyphens rule out
    // "xn--p1ai".
    for (const char* no : {"a", "c0m", "xn--p1ai", ""}) EXPECT_FALSE(is_top_level_label(no)) << no;
}

class WebWindowRecords : public ::testing::Test {
protected:
    // Resetting on both sides keeps out what an earlier test left and leaves nothing for a later
    // one.
    WebWindowRecords() { detail::reset_records(); }
    ~WebWindowRecords() override { detail::reset_records(); }
};

TEST_F(WebWindowRecords, DownloadsUnderWayAreTakenOnceEachAndKeptToThirtyTwo) {
    // The same address noted twice is two entries, and each take removes one, so the third take
    // finds none.
    note_download("https://a/x");
    note_download("https://a/x");
    EXPECT_TRUE(take_download("https://a/x"));
    EXPECT_TRUE(take_download("https://a/x"));
    EXPECT_FALSE(take_download("https://a/x"));
    // These are 33 notes, 0 to 32, for a limit of 32: the oldest, 0, is pushed out while 1 and 32
    // stay.
    for (int i = 0; i < 33; ++i) note_download("https://a/" + std::to_string(i));
    EXPECT_FALSE(take_download("https://a/0"));
    EXPECT_TRUE(take_download("https://a/1"));
    EXPECT_TRUE(take_download("https://a/32"));
}

TEST_F(WebWindowRecords, TimeSinceTheWebWindowHadTheFocus) {
    core::base::ManualClock clock;
    EXPECT_FALSE(time_since_app_focus(clock));
    note_app_focus(true, clock);
    clock.advance(5s);
    EXPECT_EQ(time_since_app_focus(clock), 0ms);
    // Time counts from the loss of focus, so the 5 s spent focused add nothing and 42 s later the
    // answer is 42000 ms.
    note_app_focus(false, clock);
    EXPECT_EQ(time_since_app_focus(clock), 0ms);
    clock.advance(42s);
    EXPECT_EQ(time_since_app_focus(clock), 42000ms);
}

TEST_F(WebWindowRecords, ANewQuitQuestionWithdrawsTheOneWaiting) {
    EXPECT_FALSE(quit_answer_waiting());
    answer_quit(true);  // nobody asked: nothing happens
    auto first = new_quit_question();
    auto second = new_quit_question();
    // The replaced question ends with an exception, so whoever waits on it wakes instead of
    // blocking for good.
    EXPECT_THROW(first.get(), std::future_error);
    EXPECT_TRUE(quit_answer_waiting());
    answer_quit(true);
    EXPECT_TRUE(second.get());
    EXPECT_FALSE(quit_answer_waiting());
    // The question is cleared once answered, so a late second answer must pass without effect.
    answer_quit(false);
}

}  // namespace
}  // namespace velto::app::ui::web_window_test
