// The web window loads the address velto sends it to at once, as a webview does, also in the dev
// shell, where a browser may show the window minutes later: the hand-over (whose binding cookie
// lasts 90 s) is done when velto opens the window, and the window is at the web application's page,
// signed in, before any browser looks at it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "dev_service/dev_service.h"
#include "tests/support/child_process.h"
#include "tests/support/dev_service_sign_in.h"
#include "tests/support/dev_shell_client.h"
#include "tests/support/velto_home.h"

namespace velto::test::web_window_first_load_test {
namespace {

using nlohmann::json;

TEST(WebWindowFirstLoad, TheHandOverIsDoneWhenVeltoOpensTheWindowNotWhenABrowserShowsIt) {
    dev_service::DevService service;
    VeltoHome home;
    on_dev_service(home, service);
    ChildProcess velto(velto_binary(), {}, home.env);
    DevShellClient shell(velto);
    ASSERT_TRUE(up_and_signed_in(service, home, shell));
    ASSERT_EQ(shell.click_tray("open"), 200);

    // No browser has opened anything: the window went through the hand-over by itself.
    json record;
    const auto signed_in_page = [&] {
        record = shell.control("GET", "/shell/window/velto/webview").body;
        if (!record.is_object() || !record["cookies"].is_array()) return false;
        bool session = false;
        for (const auto& c : record["cookies"]) session = session || c.value("name", "") == "mirt_id_token";
        return session && record.value("url", "").starts_with(service.web_base_url() + "/") &&
               record.value("url", "").find("/sign-in") == std::string::npos;
    };
    ASSERT_TRUE(eventually(signed_in_page, std::chrono::seconds(30))) << record.dump() << "\n" << home.log();
    EXPECT_EQ(home.log().find("the API refused the hand-over"), std::string::npos) << home.log();
    EXPECT_TRUE(has_window(shell, "velto")) << [&] {
        const auto listed = shell.control("GET", "/shell/windows");
        return std::to_string(listed.status) + " " + listed.body.dump() + "\n" + home.log();
    }();

    EXPECT_EQ(shell.control("POST", "/shell/tray/menu/quit").status, 200);
    EXPECT_EQ(velto.wait(), 0);
}

}  // namespace
}  // namespace velto::test::web_window_first_load_test
