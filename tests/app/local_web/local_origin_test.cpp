/*
 * Sends requests through the handler of the local origin, backed by a test store and a small pack
 * of pages on disk, and checks status, headers and body. The fixture registers the app state but
 * not the screens index, so each test decides when pages become available. Answers arrive through
 * a callback, which a helper turns into a plain return value. The policy text and its stream
 * address are also checked directly, without a request.
 */
#include "app/local_web/local_origin.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>

#include "app/state/app_state.h"
#include "core/base/url.h"
#include "core/screens/screens.h"
#include "tests/support/fake_app.h"
#include "tests/support/log_capture.h"
#include "tests/support/screens_pack.h"
#include "tests/support/store_rig.h"

namespace velto::app::local_web {
namespace {

using platform::SchemeResponse;
using Headers = std::vector<std::pair<std::string, std::string>>;

// Compared in full with the header of the start page. The sha256 entries allow inline scripts by
// the hash of their exact text, so changing such a script means changing its hash here. The wss
// address follows from the API base given to the bridge in the fixture.
constexpr const char* kPolicy =
    "default-src 'self'; script-src 'self' 'sha256-WpNQcWxgTJamkluTtRGYllok20MyGquJpWh9YXWGA4E=' "
    "'sha256-E4QrMNbv9pRB+LlR92wyLOTxXQ5hndbONllkHRKOYSc='; style-src 'self' 'unsafe-inline'; img-src 'self' data: "
    "blob: https://lh3.googleusercontent.com; font-src 'self' data:; media-src 'self' blob:; connect-src 'self' ipc: "
    "http://ipc.localhost wss://api.velto.test/v1/recordings/; frame-src 'none'; object-src 'none'; base-uri 'none'; "
    "form-action 'none'";

class LocalOrigin : public ::testing::Test {
protected:
    // Must stay above pack, whose initialiser uses rig.dir, because members are built in the order
    // they are declared.
    test::StoreRig rig;
    test::FakeApp app;
    test::TestPack pack = test::write_test_pack(rig.dir.path() / "pack", test::sample_pack_files());

    LocalOrigin() {
        auto state = state::make_app_state(core::service::Environment::Prod, rig.data);
        state->read_store = rig.store;
        state->page_storage = std::make_shared<core::store::PageStorage>(rig.store);
        state->bridge = std::make_shared<core::bridge::Bridge>(
            *core::base::parse_absolute_url("https://api.velto.test"), rig.store);
        app.state().manage(state);
    }

    // Kept out of the constructor so that a test can ask for pages while the index is still
    // absent.
    void load_index() {
        app.state().manage(std::make_shared<core::screens::ScreensIndex>(
            *core::screens::ScreensIndex::build(pack.index_text, pack.pack)));
    }

    // The answer of one request (the jobs answer from the blocking pool).
    SchemeResponse ask(std::string method, std::string path, std::string body = "", std::string label = "velto-local") {
        // The callback shares ownership of the promise, so an answer that comes after the time-out
        // below still finds it alive.
        auto got = std::make_shared<std::promise<SchemeResponse>>();
        on_request(app,
                   platform::SchemeRequest{std::move(label), std::move(method), std::move(path), {}, std::move(body)},
                   [got](SchemeResponse r) { got->set_value(std::move(r)); });
        auto f = got->get_future();
        // A missing answer fails the test after 10 s instead of hanging the run, and the caller
        // gets an empty response.
        if (f.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "no answer";
            return {};
        }
        return f.get();
    }
};

// True when a response carries nothing besides its status. The status is not looked at, so tests
// check it separately.
bool bare(const SchemeResponse& r) { return r.content_type.empty() && r.headers.empty() && r.body.empty(); }

TEST_F(LocalOrigin, RoutesByWindowMethodAndPath) {
    // Before the screens index is in place, pages wait while the state API already answers.
    EXPECT_EQ(ask("GET", "/").status, 503);
    EXPECT_TRUE(bare(ask("GET", "/")));
    EXPECT_EQ(ask("GET", "/__state").status, 200);
    // The requests above have to come first, since nothing takes the index away again.
    load_index();

    struct Case {
        std::string label, method, path;
        int status;
    };
    // The label must match exactly: velto-local2 is refused although it starts with velto-local.
    // Pages answer GET alone, so even HEAD is refused.
    const Case refused[] = {
        {"velto", "GET", "/", 403},        {"home", "GET", "/__state", 403},
        {"velto-local2", "GET", "/", 403}, {"velto-local", "POST", "/", 403},
        {"velto-local", "HEAD", "/", 403}, {"velto-local", "OPTIONS", "/settings", 403},
    };
    for (const auto& c : refused) {
        const auto r = ask(c.method, c.path, "", c.label);
        EXPECT_EQ(r.status, c.status) << c.label << " " << c.method << " " << c.path;
        EXPECT_TRUE(bare(r)) << c.label << " " << c.method << " " << c.path;
    }

    const Headers page_headers{
        {"Cache-Control", "no-store"}, {"Content-Security-Policy", kPolicy}, {"X-Content-Type-Options", "nosniff"}};
    // The query plays no part in finding the page, so this is the same page as "/".
    const auto start = ask("GET", "/?from=tray");
    EXPECT_EQ(start.status, 200);
    EXPECT_EQ(start.content_type, "text/html; charset=utf-8");
    EXPECT_NE(start.body.find("Your notes"), std::string::npos);
    EXPECT_EQ(start.headers, page_headers);

    // The state path with a slash is a page path; the not-found page has the same headers.
    const auto lost = ask("GET", "/__state/");
    EXPECT_EQ(lost.status, 404);
    EXPECT_NE(lost.body.find("Not here"), std::string::npos);
    EXPECT_EQ(lost.headers.size(), 3u);
    EXPECT_EQ(lost.headers[0], page_headers[0]);
    const auto script = ask("GET", "/app.js");
    EXPECT_EQ(script.content_type, "text/javascript");
    // Index 1 is the policy, as in page_headers. With style-src directly after 'self', no script
    // hashes were added for this file.
    EXPECT_NE(script.headers[1].second.find("script-src 'self'; style-src"), std::string::npos);

    // Every method reaches the state API.
    EXPECT_EQ(ask("POST", "/__state", R"({"scope":"session","key":"k","value":"v"})").status, 200);
    EXPECT_EQ(ask("PUT", "/__state").status, 403);
}

TEST_F(LocalOrigin, APageThatCannotBeReadAnswers500AndIsLogged) {
    // The index has to be built before the pack is damaged, so that it describes the unharmed
    // content.
    load_index();
    {
        // Opening for both reading and writing keeps the existing content, so only the byte at
        // offset 20 changes and the length stays the same. The inner block closes the file, and so
        // writes the byte out, before the first request.
        std::fstream f(pack.pack, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(20);
        f.put('X');
    }
    test::LogCapture log;
    EXPECT_TRUE(bare(ask("GET", "/")));
    EXPECT_EQ(ask("GET", "/").status, 500);
    EXPECT_TRUE(log.contains("web screens: /index.html does not match the app's index"));
    // The check is made for each page on its own, so damage to the start page leaves this one
    // readable.
    EXPECT_EQ(ask("GET", "/settings").status, 200);
}

TEST(PagePolicy, TheStreamPrefixFollowsTheApiBase) {
    // https becomes wss and http becomes ws. The default ports 443 and 80 disappear while 4000 and
    // 8443 stay, a base path such as /base is replaced, and scheme and host come out in lower
    // case.
    const std::pair<const char*, const char*> cases[] = {
        {"https://api.velto.test", "wss://api.velto.test/v1/recordings/"},
        {"https://api.velto.test:443/base", "wss://api.velto.test/v1/recordings/"},
        {"HTTPS://API.Velto.test", "wss://api.velto.test/v1/recordings/"},
        {"http://127.0.0.1:4000", "ws://127.0.0.1:4000/v1/recordings/"},
        {"http://localhost:80", "ws://localhost/v1/recordings/"},
        {"https://a.test:8443", "wss://a.test:8443/v1/recordings/"},
    };
    for (const auto& [base, prefix] : cases)
        EXPECT_EQ(stream_prefix(*core::base::parse_absolute_url(base)), prefix) << base;
    // An empty list of hashes leaves script-src with 'self' alone.
    EXPECT_EQ(page_policy({}, "https://img.test", "http://ipc.test", "ws://a/v1/recordings/"),
              "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob: "
              "https://img.test; font-src 'self' data:; media-src 'self' blob:; connect-src 'self' ipc: "
              "http://ipc.test ws://a/v1/recordings/; frame-src 'none'; object-src 'none'; base-uri 'none'; "
              "form-action 'none'");
}

TEST_F(LocalOrigin, TheStateApiReadsAndChangesThePageStorage) {
    rig.open_for("ann");
    struct Case {
        std::string method, body;
        int status;
        std::string answer;
        std::vector<std::string> themes;  // set by this request
    };
    // The rows share one storage and depend on their order: each GET shows what the earlier POSTs
    // left. A POST without a value removes its key, and a null key empties that scope but not the
    // other. The scope name is case-sensitive, and text after the JSON object is an error. The
    // last GET shows that refused requests changed nothing. Setting the theme key in the local
    // scope, or clearing that scope, touches the window's theme; the session scope does not.
    const Case cases[] = {
        {"GET", "", 200, R"({"local":{},"session":{}})", {}},
        {"POST", R"({"scope":"local","key":"a","value":"1"})", 200, "{}", {}},
        {"POST", R"({"scope":"session","key":"s","value":"2"})", 200, "{}", {}},
        {"GET", "", 200, R"({"local":{"a":"1"},"session":{"s":"2"}})", {}},
        {"POST", R"({"scope":"session","key":"s"})", 200, "{}", {}},
        {"POST", R"({"scope":"local","key":"mirt:theme","value":"dark"})", 200, "{}", {"velto-local:light"}},
        {"POST", R"({"scope":"session","key":"mirt:theme","value":"dark"})", 200, "{}", {}},
        {"GET", "", 200, R"({"local":{"a":"1","mirt:theme":"dark"},"session":{"mirt:theme":"dark"}})", {}},
        {"POST", R"({"scope":"local","key":null})", 200, "{}", {"velto-local:light"}},
        {"POST", R"({"scope":"Local","key":"a","value":"1"})", 400, "", {}},
        {"POST", R"({"scope":"local","key":"a","value":"1"} {})", 400, "", {}},
        {"POST", "", 400, "", {}},
        {"PUT", "", 403, "", {}},
        {"HEAD", "", 403, "", {}},
        {"GET", "", 200, R"({"local":{},"session":{"mirt:theme":"dark"}})", {}},
    };
    for (const auto& c : cases) {
        // The fake app gathers themes over all rows, so entries from this position on belong to
        // the current request.
        const auto before = app.themes_set().size();
        const auto r = ask(c.method, "/__state", c.body);
        EXPECT_EQ(r.status, c.status) << c.method << " " << c.body;
        EXPECT_EQ(r.body, c.answer) << c.method << " " << c.body;
        // Refused methods and bad bodies also carry the JSON type and no-store here, unlike the
        // bare refusals for pages.
        EXPECT_EQ(r.content_type, "application/json");
        EXPECT_EQ(r.headers, (Headers{{"Cache-Control", "no-store"}}));
        // Read straight after the answer, so a theme change has to be made before the response is
        // given.
        const auto themes = app.themes_set();
        EXPECT_EQ(std::vector<std::string>(themes.begin() + static_cast<std::ptrdiff_t>(before), themes.end()),
                  c.themes)
            << c.body;
    }
}

}  // namespace
}  // namespace velto::app::local_web
