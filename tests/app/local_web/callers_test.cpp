/*
 * Pins down which windows and addresses count as the app's own, where the screens window may
 * navigate, and which window receives the layer event. The caller checks work from a window label,
 * a page address and a frame origin, and are tested as one table. The other tests use a fake app
 * that records the addresses opened outside and the scripts evaluated in windows.
 */
#include "app/local_web/callers.h"

#include <gtest/gtest.h>

#include "core/base/url.h"
#include "tests/support/fake_app.h"

namespace velto::app::local_web {
namespace {

constexpr const char* kWeb = "https://web.velto.test";
using Address = std::optional<std::string>;

TEST(TrustedCallers, OnlyTheAppsOwnPagesInTheirOwnWindows) {
    struct Case {
        const char* label;
        Address address;
        Address frame;
        // The answers become stricter from left to right: local needs the label and address,
        // app_origin also accepts the web window on the web origin, and trusted needs a matching
        // frame as well.
        bool local, app_origin, trusted;
    };
    // Host names ignore case and 80 is the default port for http, so VELTO.localhost:80 is the
    // same origin as velto.localhost. Each window is tied to its own origin: the web address fails
    // in velto-local, and the local address fails in velto.
    const Case cases[] = {
        {"velto-local", "http://velto.localhost/notes", "http://velto.localhost", true, true, true},
        {"velto-local", "http://VELTO.localhost:80/", "http://velto.localhost", true, true, true},
        {"velto-local", "http://velto.localhost/", "https://evil.test", true, true, false},
        // A call whose frame the shell cannot name is not trusted.
        {"velto-local", "http://velto.localhost/", std::nullopt, true, true, false},
        {"velto-local", "http://velto.localhost/", "http://velto.localhost\x7f", true, true, false},
        {"velto-local", "https://web.velto.test/", "https://web.velto.test", false, false, false},
        {"velto-local", std::nullopt, "http://velto.localhost", false, false, false},
        {"velto", "https://web.velto.test/notes", "https://web.velto.test", false, true, true},
        {"velto", "http://velto.localhost/", "http://velto.localhost", false, false, false},
        {"home", "http://velto.localhost/", "http://velto.localhost", false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_local_screens_caller(c.label, c.address), c.local) << c.label << " " << c.address.value_or("-");
        EXPECT_EQ(shows_app_origin(c.label, c.address, kWeb), c.app_origin)
            << c.label << " " << c.address.value_or("-");
        EXPECT_EQ(is_web_app_caller(c.label, c.address, c.frame, kWeb), c.trusted)
            << c.label << " " << c.address.value_or("-") << " " << c.frame.value_or("-");
    }
    // An opaque web origin never admits the web window.
    EXPECT_FALSE(shows_app_origin("velto", "file:///x", "null"));
    // An address with a scheme of its own has an opaque origin, written "null". Unrelated pages
    // share that text, so two equal "null" texts prove nothing.
    EXPECT_EQ(origin_text("velto://localhost/a"), "null");
}

TEST(NavigationRule, TheScreensWindowKeepsOnlyItsOwnPages) {
    const auto web = *core::base::parse_absolute_url(kWeb);
    struct Case {
        const char* address;
        bool allowed;
        const char* opened;  // "" when nothing opens
    };
    // The sign-in rule stops at a path boundary: /sign-inx stays in the window, while /sign-in/
    // and /sign-in.html are refused and open nothing. %2D is an encoded hyphen, so the encoded
    // spelling is refused too. Pages such as /decide/abc?x=1#top open at the same path on the web
    // origin, with the query kept and the fragment dropped.
    const Case cases[] = {
        {"about:blank", true, ""},
        {"http://velto.localhost/notes/1", true, ""},
        {"http://velto.localhost/sign-inx", true, ""},
        {"http://velto.localhost/warteliste2", true, ""},
        {"http://velto.localhost/share", true, ""},
        {"http://velto.localhost/sign-in.html", false, ""},
        {"http://velto.localhost/sign-in/", false, ""},
        {"http://velto.localhost/sign-in/code?reason=expired", false, ""},
        {"http://velto.localhost/warteliste/", false, ""},
        {"http://velto.localhost/sign%2Din", false, ""},
        {"http://velto.localhost/ideas2", false, "https://web.velto.test/ideas2"},
        {"http://velto.localhost/decide/abc?x=1#top", false, "https://web.velto.test/decide/abc?x=1"},
        {"https://elsewhere.test/page", false, "https://elsewhere.test/page"},
        {"mailto:help@velto.test", false, "mailto:help@velto.test"},
        {"file:///C:/x", false, ""},
    };
    for (const auto& c : cases) {
        // A new app for each row, so opened holds only what this address caused.
        test::FakeApp app;
        EXPECT_EQ(on_navigation(app, c.address, web, NoteHandoff::Yes), c.allowed) << c.address;
        EXPECT_EQ(app.opened,
                  std::string(c.opened).empty() ? std::vector<std::string>{} : std::vector<std::string>{c.opened})
            << c.address;
    }
}

TEST(LayerEvent, GoesOnlyIntoAWindowThatShowsItsOwnOrigin) {
    test::FakeApp app;
    app.create_window({"velto-local", "http://velto.localhost/", "velto", true});
    app.create_window({"home", "velto://localhost/home.html", "velto", true});
    send_your_velto_layer(app, "velto-local", 2);
    send_your_velto_layer(app, "home", 0);
    send_your_velto_layer(app, "velto-local", 3);
    // Three sends leave one script: the home window gets none, and only one of the two sends to
    // velto-local produces an event.
    EXPECT_EQ(app.evaluated,
              (std::vector<std::string>{"velto-local:window.dispatchEvent(new CustomEvent(\"velto:your-velto-layer\", "
                                        "{ detail: \"closed\" }))"}));
}

}  // namespace
}  // namespace velto::app::local_web
