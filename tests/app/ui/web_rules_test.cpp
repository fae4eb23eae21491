/*
 * Checks the rules that decide what the web window may show, what goes to the browser instead, and
 * when a sign-out on the web leads to a question in the app. The first tests pass literal
 * addresses to functions that get everything as arguments. Later ones use records that outlive a
 * test, such as the pending hand-over and the last sign-out marker, so their fixtures reset these
 * before and after. The flow tests call the navigation entry points on a fake shell and read the
 * outcome from its lists. Some effects arrive from other threads, hence the polling and pauses.
 */
#include "app/ui/web_rules.h"

#include <gtest/gtest.h>

#include <thread>

#include <boost/url/parse.hpp>

#include "app/handoff/handoff.h"
#include "app/local_web/screens_window_rules.h"
#include "app/signin/sign_out_ask.h"
#include "app/ui/web_downloads.h"
#include "app/ui/web_window.h"
#include "tests/app/signin/signin_fixture.h"
#include "tests/support/fake_app.h"
#include "tests/support/log_capture.h"

namespace velto::app::ui {
namespace {

using namespace std::chrono_literals;

// Needs an absolute address with a scheme: value() throws on text that does not parse, so a
// mistyped case ends the test instead of passing as a refused address.
boost::urls::url u(std::string_view text) { return boost::urls::url(boost::urls::parse_uri(text).value()); }

const auto kWeb = u("https://app.velto.test/");
const auto kApi = u("https://api.velto.test/");

TEST(WebWindowRulesTest, WhichAddressesTheWebWindowShowsItself) {
    // The default sign-in host is given bare, the last argument as a full origin whose scheme
    // counts. The API is matched with its port, so the same host on 8443 is refused.
    const WebWindowRules rules(kWeb, "login.velto.test", kApi, "https://sso.example.com");
    const std::pair<const char*, bool> cases[] = {
        {"about:blank", true},
        {"https://app.velto.test/notes?x=1", true},
        {"http://app.velto.test/notes", false},
        {"https://api.velto.test/v1/anything", true},
        {"https://api.velto.test:8443/v1", false},
        {"https://login.velto.test/authorize", true},
        {"https://sso.example.com/x", true},
        {"http://sso.example.com/x", false},
        {"https://APPLEID.APPLE.COM/auth", true},
        {"https://idmsa.apple.com/", true},
        {"https://accounts.google.com/o/oauth2", true},
        {"https://accounts.google.de/", true},
        {"https://evil.example.com/", false},
        {"mailto:x@velto.test", false},
    };
    for (const auto& [address, allowed] : cases) EXPECT_EQ(rules.allows(u(address)), allowed) << address;
    // A development set-up on plain http: its own origin only.
    const WebWindowRules dev(u("http://127.0.0.1:3000/"), std::nullopt, u("http://127.0.0.1:4000/"), std::nullopt);
    EXPECT_TRUE(dev.allows(u("http://127.0.0.1:3000/notes")));
    EXPECT_FALSE(dev.allows(u("http://127.0.0.1:4000/v1")));
    // A default sign-in host that does not read as an address adds nothing.
    EXPECT_FALSE(WebWindowRules(kWeb, "bad host/", kApi, std::nullopt).allows(u("https://bad/")));

    // The ending after accounts.google is judged as a whole: one such as de, or co or com followed
    // by one, with nothing after it, which refuses accounts.google.de.evil.com. Length alone does
    // not decide, since cat passes and deu does not; a digit, as in d3 or u1, refuses the host.
    // Letter case does not matter.
    const std::pair<const char*, bool> hosts[] = {
        {"accounts.google.de", true},       {"accounts.google.co.uk", true},
        {"accounts.google.com.br", true},   {"ACCOUNTS.GOOGLE.CAT", true},
        {"accounts.google.com", true},      {"myaccount.google.com", true},
        {"accounts.youtube.com", true},     {"accounts.google.de.evil.com", false},
        {"accounts.google.co.uk.x", false}, {"accounts.google.d3", false},
        {"accounts.google.deu", false},     {"accounts.google.co.u1", false},
        {"xaccounts.google.de", false},     {"google.com", false},
    };
    for (const auto& [host, google] : hosts) EXPECT_EQ(is_google_sign_in_host(host), google) << host;
}

TEST(WebWindowRulesTest, SignOutMarkersAndAddressKinds) {
    // The marker is read as an unsigned 64-bit number above zero. An escaped plus is decoded and
    // accepted, so %2B7 gives 7. Of two signed_out parameters the last counts: 5 then x gives
    // nothing, x then 5 gives 5. The largest 64-bit value still reads, while one more overflows
    // and gives nothing. A reason parameter beside it, in either order, makes the address carry no
    // marker, and so does another host or port.
    const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {
        {"https://app.velto.test/sign-in?signed_out=42", 42},
        {"https://app.velto.test/sign-in/?signed_out=%2B7", 7},
        {"https://app.velto.test/sign-in?signed_out=42&reason=expired", std::nullopt},
        {"https://app.velto.test/sign-in?reason=expired&signed_out=42", std::nullopt},
        {"https://app.velto.test/sign-in/other?signed_out=5", std::nullopt},
        {"https://app.velto.test/sign-in?signed_out=0", std::nullopt},
        {"https://app.velto.test/sign-in?signed_out=-3", std::nullopt},
        {"https://app.velto.test/sign-in?signed_out=", std::nullopt},
        {"https://app.velto.test/sign-in?signed_out=5&signed_out=x", std::nullopt},
        {"https://app.velto.test/sign-in?signed_out=x&signed_out=5", 5},
        {"https://app.velto.test/sign-in?signed_out=18446744073709551615", 18446744073709551615ull},
        {"https://app.velto.test/sign-in?signed_out=18446744073709551616", std::nullopt},
        {"https://other.velto.test/sign-in?signed_out=42", std::nullopt},
        {"https://app.velto.test:444/sign-in?signed_out=42", std::nullopt},
    };
    for (const auto& [address, marker] : cases) EXPECT_EQ(sign_out_marker_time(u(address), kWeb), marker) << address;

    EXPECT_EQ(address_kind(std::nullopt, kWeb), AddressKind::None);
    // Paths below /sign-in are sign-in pages too. Another host of the same domain is Elsewhere, as
    // the comparison is with the web application's host and not its parent domain.
    EXPECT_EQ(address_kind(u("https://app.velto.test/sign-in/sso"), kWeb), AddressKind::SignIn);
    EXPECT_EQ(address_kind(u("https://app.velto.test/notes"), kWeb), AddressKind::AppPage);
    EXPECT_EQ(address_kind(u("https://www.velto.test/"), kWeb), AddressKind::Elsewhere);
}

// These records belong to the process, not to a test object, so what one test leaves behind would
// be seen by the next.
void reset() {
    detail::reset_records();
    detail::reset_web_rules();
    detail::reset_web_downloads();
}

class WebRulesRecords : public ::testing::Test {
protected:
    WebRulesRecords() { reset(); }
    ~WebRulesRecords() override { reset(); }
};

TEST_F(WebRulesRecords, ReachingTheHandOverCompletesItAndTheFragmentDoesNotCount) {
    set_pending_handover(PendingHandover{u("https://app.velto.test/sign-in/app-handover?code=c1"), "ann", "/notes/7"});
    set_last_web_window_address("https://app.velto.test/old");
    last_sign_out_marker() = 99;
    // Another query is not the hand-over: the pending one stays, and a sign-in page keeps the address.
    auto kept = web_window_person(u("https://app.velto.test/sign-in/app-handover?code=c2"), kWeb, kApi);
    // The address handed back is the recorded one while the window is on a sign-in page or another
    // site. It is empty on a page of the application or when the hand-over has just completed.
    // Here code=c2 does not match the pending c1, so /old is kept.
    EXPECT_EQ(kept.address, "https://app.velto.test/old");
    EXPECT_TRUE(pending_handover());
    EXPECT_EQ(last_sign_out_marker(), 99u);

    kept = web_window_person(u("https://app.velto.test/sign-in/app-handover?code=c1#x"), kWeb, kApi);
    EXPECT_EQ(kept.address, std::nullopt);
    EXPECT_EQ(kept.person, "ann");
    EXPECT_FALSE(pending_handover());
    EXPECT_EQ(last_sign_out_marker(), 0u);
    EXPECT_EQ(last_web_window_address(), "/notes/7");
    EXPECT_EQ(web_window_person(u("https://app.velto.test/notes/8"), kWeb, kApi).address, std::nullopt);
    // Asking about /notes/8 just before did not record that address, so the one from the hand-over
    // is still kept.
    EXPECT_EQ(web_window_person(u("https://elsewhere.test/"), kWeb, kApi).address, "/notes/7");

    // The window becomes the person's with the first page of the web application past its sign-in.
    note_loaded_page(u("https://app.velto.test/sign-in/app-handover?code=c1"), kWeb);
    EXPECT_EQ(web_window_owner(), std::nullopt);
    note_loaded_page(u("https://app.velto.test/notes/7"), kWeb);
    EXPECT_EQ(web_window_owner(), "ann");
}

TEST_F(WebRulesRecords, PageChangedUnlessOnlyTheFragmentMoves) {
    auto& marks = *handoff::marks_of("velto");
    struct Case {
        std::optional<std::string> previous;
        const char* target;
        bool changed;
    } cases[] = {
        {"https://app.velto.test/n#a", "https://app.velto.test/n#b", false},
        {"https://app.velto.test/n#a", "https://app.velto.test/n#a", true},
        {std::nullopt, "https://app.velto.test/n", true},
        {"https://app.velto.test/n", "https://app.velto.test/m", true},
        {"https://app.velto.test/n?x=1", "https://app.velto.test/n?x=2#a", true},
    };
    for (const auto& c : cases) {
        // Presetting the opposite of the expected value shows that the call writes the mark both
        // ways: moving from #a to #b has to turn true into false. The same address with the same
        // fragment counts as a change, unlike a move to another fragment.
        marks.page_changed = !c.changed;
        mark_page_changed("velto", c.previous, c.target);
        EXPECT_EQ(marks.page_changed.load(), c.changed) << c.previous.value_or("-") << " " << c.target;
    }
    mark_page_changed("home", std::nullopt, "https://app.velto.test/n");  // no such mark: nothing
}

// A shell with one web window whose address and requests the test sees.
class WebApp : public test::FakeApp {
public:
    std::optional<std::string> current_url(std::string_view label) const override {
        for (const auto& w : windows())
            if (w.label == label) return w.url;
        return std::nullopt;
    }
    bool is_web_window(std::string_view label) const override { return current_url(label).has_value(); }
    // Records the request and answers success without changing the window's address. A test that
    // needs the window on another page has to close it and create it there.
    std::expected<void, std::string> navigate(std::string_view label, std::string_view url) override {
        navigated.push_back(std::string(label) + " " + std::string(url));
        return {};
    }
    bool raise(std::string_view label) override {
        raised.emplace_back(label);
        return show_window(label);
    }
    std::vector<std::string> navigated;
    std::vector<std::string> raised;
};

class WebRulesFlow : public signin::test_support::SignInFlowTest {
protected:
    WebRulesFlow() {
        reset();
        app.state().manage(state);
        app.create_window({"velto", "https://app.velto.app/notes/1", "velto", true});
        // Cleared apart from reset(): a question left waiting by an earlier test would otherwise
        // be taken for one this test caused.
        signin::sign_out_ask_flags().question_waiting = false;
    }
    ~WebRulesFlow() override { reset(); }
    WebWindowContext context() { return web_window_context(app, web_base(*state), api_base(*state)); }
    // Milliseconds since the epoch on the real clock, the unit the signed_out parameter carries.
    std::uint64_t now() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }
    // The home window is opened from another thread that works on this object, so a test that
    // triggers it has to wait before returning, or the member is destroyed under that thread.
    WebApp app;
};

TEST_F(WebRulesFlow, ForeignPagesGoToTheBrowserBlobsDownloadAndTheWindowKeepsItsPage) {
    const auto c = context();
    // A false answer means the window must not load the page; where the address goes instead is a
    // side effect. An https page is opened in the browser, while ftp is neither shown nor passed
    // on, so the list stays at one entry.
    EXPECT_FALSE(on_web_window_navigation(app, c, "https://news.example.com/story"));
    EXPECT_EQ(app.opened, std::vector<std::string>{"https://news.example.com/story"});
    EXPECT_FALSE(on_web_window_navigation(app, c, "ftp://files.example.com/x"));
    EXPECT_EQ(app.opened.size(), 1u);

    // An attachment blob of the web application: the page downloads it; the window stays.
    EXPECT_FALSE(on_web_window_navigation(app, c, "blob:https://app.velto.app/4f1c"));
    // The entry starts with the window's label, so this also shows that the script runs in the
    // velto window. A blob can be fetched from its own origin, which is that page's.
    ASSERT_EQ(app.evaluated.size(), 1u);
    EXPECT_TRUE(app.evaluated[0].starts_with(
        "velto:(async function(){try{var r=await fetch(\"blob:https://app.velto.app/4f1c\")"));
    // Another origin's blob is no attachment: it leaves the allowed set and the browser drops it.
    EXPECT_FALSE(on_web_window_navigation(app, c, "blob:https://evil.test/1"));
    EXPECT_EQ(app.evaluated.size(), 1u);

    app.navigated.clear();
    EXPECT_TRUE(on_web_window_navigation(app, c, "https://app.velto.app/notes/2#top"));
    EXPECT_TRUE(handoff::marks_of("velto")->page_changed);

    // New windows: never made; the web application's pages go to the window, mail to the mail program.
    on_web_window_new_window(app, c, "mailto:x@velto.test");
    on_web_window_new_window(app, c, "about:blank");
    on_web_window_new_window(app, c, "https://app.velto.app/notes/3");
    on_web_window_new_window(app, c, "https://elsewhere.example.com/");
    // The address about:blank is in neither list: the window may show it, yet as a new window it
    // leads nowhere.
    EXPECT_EQ(app.navigated, std::vector<std::string>{"velto https://app.velto.app/notes/3"});
    EXPECT_EQ(app.opened, (std::vector<std::string>{"https://news.example.com/story", "mailto:x@velto.test",
                                                    "https://elsewhere.example.com/"}));

    // Passing 1 gives 2 even on the application's own page. With 0 the page decides: 0 while the
    // window shows the application, 2 once it shows another site, which is why the window is
    // replaced below.
    EXPECT_EQ(web_window_question(app, web_base(*state), 1), 2);
    EXPECT_EQ(web_window_question(app, web_base(*state), 0), 0);
    app.close_window("velto");
    app.create_window({"velto", "https://elsewhere.example.com/", "velto", true});
    EXPECT_EQ(web_window_question(app, web_base(*state), 0), 2);
}

// The opener's link command opens links only for velto's own pages and the web application's origin:
// another site the web window shows (a sign-in provider's page, say) opens nothing.
TEST_F(WebRulesFlow, OnlyOwnPagesAndTheWebApplicationOpenLinks) {
    // For a remote page the address and the calling origin must both belong, so one good half does
    // not make up for the other. A missing origin refuses a remote page but not a local one. The
    // API's origin opens nothing, although the web window may show it.
    struct Case {
        platform::PageKind page;
        const char* url;
        std::optional<std::string> origin;
        bool opens;
    };
    const Case cases[] = {
        {platform::PageKind::Local, "velto://localhost/home.html", std::nullopt, true},
        {platform::PageKind::Remote, "https://app.velto.app/notes/1", "https://app.velto.app", true},
        {platform::PageKind::Remote, "http://velto.localhost/notes", "http://velto.localhost", true},
        {platform::PageKind::Remote, "https://accounts.google.com/signin", "https://accounts.google.com", false},
        {platform::PageKind::Remote, "https://evil.example.com/", "https://evil.example.com", false},
        // A frame of another origin inside the web application's page, and the other way round.
        {platform::PageKind::Remote, "https://app.velto.app/notes/1", "https://evil.example.com", false},
        {platform::PageKind::Remote, "https://evil.example.com/", "https://app.velto.app", false},
        {platform::PageKind::Remote, "https://app.velto.app/notes/1", std::nullopt, false},
        {platform::PageKind::Remote, "https://api.velto.app/v1/me", "https://api.velto.app", false},
        {platform::PageKind::Remote, "not an address", "https://app.velto.app", false},
    };
    for (const auto& c : cases) {
        platform::InvokeRequest call;
        call.page = c.page;
        call.url = c.url;
        call.origin = c.origin;
        EXPECT_EQ(may_open_links(app, call), c.opens) << c.url << " " << c.origin.value_or("-");
    }
}

TEST_F(WebRulesFlow, ASignOutMarkerAsksOnceFreshFromTheWebApplicationAndOnlyForThePersonHere) {
    const auto ms = now();
    EXPECT_FALSE(on_sign_out_marker(app, ms - 10'001, std::nullopt, true, ms));  // old
    EXPECT_FALSE(on_sign_out_marker(app, ms + 10'001, std::nullopt, true, ms));  // from the future
    // A marker refused for its age is not recorded as handled. The limit is 10 000 ms in both
    // directions, and the two above miss it by one.
    EXPECT_EQ(last_sign_out_marker(), 0u);
    // Nobody signed in here: left alone (the marker counts as handled).
    EXPECT_FALSE(on_sign_out_marker(app, ms - 5'000, std::nullopt, true, ms));
    sign_in_directly();
    EXPECT_FALSE(on_sign_out_marker(app, ms - 4'000, std::nullopt, false, ms));       // not from a page of the web app
    EXPECT_FALSE(on_sign_out_marker(app, ms - 4'000, std::string("bob"), true, ms));  // another person's
    EXPECT_FALSE(signin::sign_out_ask_flags().question_waiting);

    // Exactly 10 s old still counts.
    EXPECT_TRUE(on_sign_out_marker(app, ms - 3'000, std::nullopt, true, ms + 7'000));
    // The mark is 2 after a marker that names nobody, and 1 after the later one that names the
    // person signed in.
    EXPECT_EQ(signin::sign_out_ask_flags().web_mark.load(), 2);
    EXPECT_TRUE(signin::take_sign_out_question());
    // The web window stepped aside: the home window comes up (on its own thread) to ask.
    for (int i = 0; i < 2000 && !window_exists(app, "home"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(window_exists(app, "home"));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(on_sign_out_marker(app, ms - 3'000, std::nullopt, true, ms));  // the same again

    EXPECT_TRUE(on_sign_out_marker(app, ms, std::string(signin::test_support::kUserId), true, ms));
    EXPECT_EQ(signin::sign_out_ask_flags().web_mark.load(), 1);
    EXPECT_EQ(last_sign_out_marker(), ms);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

TEST_F(WebRulesFlow, TheSignOutMarkerNavigationHidesTheWindowBehindTheQuestion) {
    sign_in_directly();
    const auto c = context();
    // The navigation entry point is given no time, so the marker has to be fresh by the real
    // clock; a fixed number would be refused as old.
    const std::string marker = "https://app.velto.app/sign-in?signed_out=" + std::to_string(now());
    EXPECT_FALSE(on_web_window_navigation(app, c, marker));
    EXPECT_TRUE(signin::take_sign_out_question());
    // Looks every 10 ms for about 2 s. The window has to be listed and not visible, so one that
    // had been closed would not satisfy this.
    ASSERT_TRUE([&] {
        for (int i = 0; i < 200; ++i, std::this_thread::sleep_for(10ms))
            for (const auto& w : app.windows())
                if (w.label == "velto" && !w.visible) return true;
        return false;
    }());
    // The window steps aside at once; the home window (its own thread) and the step-aside task come
    // after: the test's shell must outlive that thread.
    for (int i = 0; i < 1000 && !window_exists(app, "home"); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(window_exists(app, "home"));
    std::this_thread::sleep_for(300ms);
}

TEST_F(WebRulesFlow, ClosingTheWebWindowsKeepsARecentlyUsedOne) {
    app.create_window({"velto-local", "http://velto.localhost/", "velto", true});
    // With true, the focus noted here spares the velto window but not the screens window beside
    // it. With false, recent use no longer helps.
    note_app_focus(true);
    close_web_windows(app, true);
    EXPECT_TRUE(window_exists(app, "velto"));
    EXPECT_FALSE(window_exists(app, "velto-local"));
    close_web_windows(app, false);
    EXPECT_FALSE(window_exists(app, "velto"));

    app.create_window({"velto", "https://app.velto.app/", "velto", true});
    set_last_web_window_address("https://app.velto.app/notes");
    close_web_window_for_sign_in(app);
    EXPECT_FALSE(window_exists(app, "velto"));
    EXPECT_FALSE(last_web_window_address());

    raise_window(app, "home");
    EXPECT_EQ(app.raised, std::vector<std::string>{"home"});
}

}  // namespace
}  // namespace velto::app::ui

namespace velto::app::ui {
namespace {

TEST_F(WebRulesFlow, TheScreensWindowKeepsItsOwnOriginAndSendsTheRestToTheBrowser) {
    app.create_window({"velto-local", "http://velto.localhost/home", "velto", true});
    const auto web = web_base(*state);
    auto& marks = *handoff::marks_of("velto-local");
    marks.page_changed = false;
    EXPECT_TRUE(local_web::on_local_window_navigation(app, web, "http://velto.localhost/home#part"));
    EXPECT_FALSE(marks.page_changed);
    EXPECT_TRUE(local_web::on_local_window_navigation(app, web, "http://velto.localhost/notes"));
    // The fake window is still at /home, so the move to #part left the mark false and the one to
    // /notes sets it.
    EXPECT_TRUE(marks.page_changed);
    EXPECT_FALSE(local_web::on_local_window_navigation(app, web, "https://news.example.com/"));
    local_web::on_local_window_new_window(app, web, "mailto:x@velto.test");
    local_web::on_local_window_new_window(app, web, "javascript:alert(1)");
    EXPECT_EQ(app.opened, (std::vector<std::string>{"https://news.example.com/", "mailto:x@velto.test"}));
    EXPECT_EQ(local_web::local_window_question(0), 0);
    // No window or address goes in, unlike the web window's question: the number alone decides, 0
    // giving 0 and 1 giving 2.
    EXPECT_EQ(local_web::local_window_question(1), 2);
}

}  // namespace
}  // namespace velto::app::ui
