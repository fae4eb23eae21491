// The routes the bridge command answers itself for the screens window's pages: who is signed in,
// the page's sign-out (kept as a marker for the sign-in page's follow-up), the page reports, and
// the notifications row while it is not part of the build.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "app/commands/invoke.h"
#include "app/local_web/sign_in_follow_up.h"
#include "app/state/app_state.h"
#include "core/base/url.h"
#include "tests/support/fake_app.h"
#include "tests/support/store_rig.h"

namespace velto::test::bridge_routes_test {
namespace {

using platform::InvokeResult;
using Json = platform::Json;
using namespace std::chrono_literals;

class BridgeRoutes : public ::testing::Test {
protected:
    StoreRig rig;
    FakeApp app;

    BridgeRoutes() {
        auto state = app::state::make_app_state(core::service::Environment::Prod, rig.data);
        state->bridge = std::make_shared<core::bridge::Bridge>(
            *core::base::parse_absolute_url("https://api.velto.test"), rig.store);
        app.state().manage(state);
    }

    InvokeResult request(std::string method, std::string url) {
        platform::InvokeRequest req;
        req.window = req.webview = "velto-local";
        req.url = "http://velto.localhost/settings";
        req.command = "api_bridge";
        req.args = {{"request", {{"method", std::move(method)}, {"url", std::move(url)}}}};
        auto got = std::make_shared<std::promise<InvokeResult>>();
        auto answer = got->get_future();
        EXPECT_TRUE(app::commands::invoke_handler(app, std::move(req),
                                                  [got](InvokeResult r) { got->set_value(std::move(r)); }));
        if (answer.wait_for(10s) != std::future_status::ready) return std::unexpected(std::string("<no answer>"));
        return answer.get();
    }
};

TEST_F(BridgeRoutes, LocalRoutesAreAnsweredHere) {
    const std::pair<const char*, const char*> no_content[] = {
        {"post", "http://velto.localhost/api/csp-report"},
        {"POST", "http://velto.localhost/api/mirt-events?x=1"},
        {"POST", "https://api.velto.test/v1/me/sessions/current/sign-out/"},
        {"POST", "https://api.velto.test/v1/auth/web-session/%73ign-out"},
    };
    for (const auto& [method, url] : no_content) {
        const auto reply = request(method, url);
        ASSERT_TRUE(reply) << url << ": " << reply.error();
        EXPECT_EQ(reply->dump(), R"({"status":204,"headers":[],"text":null,"bytes":null,"offline":false})") << url;
    }
    // Nobody is signed in: who asks learns nothing, whatever the query.
    EXPECT_EQ(request("GET", "http://velto.localhost/session/identity?fresh=1")->dump(),
              R"({"status":401,"headers":[],"text":null,"bytes":null,"offline":false})");
    // The notifications row answers from the setting and the system's permission.
    const auto row = request("GET", "http://velto.localhost/session/notifications");
    ASSERT_TRUE(row) << row.error();
    EXPECT_TRUE((*row)["status"] == 200 || (*row)["status"] == 409) << row->dump();
    // An API call needs somebody signed in; other routes and origins are refused.
    for (const char* url : {"https://api.velto.test/v1/me", "http://velto.localhost/sign-in/auth-mode",
                            "http://velto.localhost/session/other", "https://elsewhere.test/v1/me"})
        EXPECT_EQ(request("GET", url).error(), "refused") << url;
}

TEST_F(BridgeRoutes, APageSignOutLeavesAMarkerForTheSignInPage) {
    app::local_web::sign_out_marker_ms() = 0;
    EXPECT_EQ(request("GET", "http://velto.localhost/sign-in/sign-out").error(), "refused");
    EXPECT_EQ(app::local_web::sign_out_marker_ms().load(), 0u);
    const auto reply = request("POST", "http://velto.localhost/sign-in/sign-out");
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ((*reply)["status"], 204);
    EXPECT_GT(app::local_web::sign_out_marker_ms().load(), 0u);
}

}  // namespace
}  // namespace velto::test::bridge_routes_test
