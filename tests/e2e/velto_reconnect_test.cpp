// The automatic reconnect on the real velto: Ann links a fresh simulated recorder through the Your
// velto page; carried away, its card shows it reconnecting and, brought back, it links again by
// itself; lost again soon after, the back-off goes on counting and a sleep of 600 s makes the
// waiting reconnect look at once; after a restart the recorder this PC held last comes back without
// a press once Ann is signed in, even when she signs in after the minute the launch waits for her.
#include <gtest/gtest.h>

#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "dev_service/dev_service.h"
#include "tests/support/child_process.h"
#include "tests/support/dev_service_sign_in.h"
#include "tests/support/dev_shell_client.h"
#include "tests/support/eventually.h"
#include "tests/support/recorder_pages.h"
#include "tests/support/velto_home.h"

namespace velto::test::velto_reconnect_test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

std::string phase_of(DevShellClient& shell, const std::string& id) {
    const auto cards = shell.invoke("your-velto", "velto_flow_link", json::object()).body;
    if (!cards.contains("ok")) return "error";
    for (const auto& c : cards["ok"])
        if (c["mac12"] == id) return c["phase"];
    return "none";
}

std::size_t count_in(const std::string& text, const std::string& line) {
    std::size_t n = 0;
    for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
}

TEST(VeltoReconnect, ALostLinkComesBackByItselfAndTheLaunchBringsItBack) {
    dev_service::DevService service;
    VeltoHome home;
    on_dev_service(home, service);
    std::string id;
    {
        ChildProcess velto(velto_binary(), {}, home.env);
        DevShellClient shell(velto);
        ASSERT_TRUE(up_and_signed_in(service, home, shell));
        id = place_recorder(shell);
        ASSERT_FALSE(id.empty());
        ASSERT_TRUE(linked_from_page(service, home, shell, id));
        EXPECT_EQ(phase_of(shell, id), "connected");

        // Carried away: the link drops and the card shows the reconnect.
        const std::string nearby = "/shell/recorders/" + id + "/nearby";
        ASSERT_EQ(shell.control("POST", nearby, R"({"nearby":false})").status, 200);
        ASSERT_TRUE(eventually([&] { return home.log_has("Your velto: the link was lost, it comes back by itself"); }))
            << home.log();
        EXPECT_TRUE(eventually([&] { return phase_of(shell, id) == "reconnecting"; })) << home.log();
        // Brought back: it links again by itself (the second look comes 15 s after the first).
        ASSERT_TRUE(eventually([&] { return home.log_has("Your velto: the reconnect did not hear the velto"); }, 20s))
            << home.log();
        ASSERT_EQ(shell.control("POST", nearby, R"({"nearby":true})").status, 200);
        ASSERT_TRUE(eventually([&] { return home.log_has("Your velto: connected again by itself"); }, 40s))
            << home.log();
        EXPECT_TRUE(eventually([&] { return phase_of(shell, id) == "connected"; })) << home.log();

        // Away again soon after: the link lasted under a minute, so the back-off goes on counting and
        // the reconnect waits a minute before it looks; a 600 s sleep makes it look at once.
        ASSERT_EQ(shell.control("POST", nearby, R"({"nearby":false})").status, 200);
        ASSERT_TRUE(eventually([&] { return count_in(home.log(), "Your velto: the link was lost") == 2; }))
            << home.log();
        std::this_thread::sleep_for(3s);
        ASSERT_EQ(shell.control("POST", nearby, R"({"nearby":true})").status, 200);
        ASSERT_EQ(shell.control("POST", "/shell/desktop/sleep", R"({"seconds":600})").status, 200);
        ASSERT_TRUE(
            eventually([&] { return home.log_has("Your velto: the PC woke up, the reconnect looks now"); }, 15s))
            << home.log();
        ASSERT_TRUE(eventually([&] { return count_in(home.log(), "Your velto: connected again by itself") == 2; }, 20s))
            << home.log();
        EXPECT_EQ(count_in(home.log(), "Your velto: the reconnect did not hear the velto"), 1u) << home.log();

        EXPECT_EQ(shell.control("POST", "/shell/tray/menu/quit").status, 200);
        EXPECT_EQ(velto.wait(), 0);
    }
    // After a restart, the launch brings the recorder this PC held last back.
    ChildProcess again(velto_binary(), {}, home.env);
    DevShellClient shell(again);
    ASSERT_TRUE(shell.ok());
    // This test server's sign-in is not kept across runs, and Ann takes her time: she signs in
    // again only after the minute the launch waits for somebody, and her sign-in brings it back.
    ASSERT_TRUE(eventually([&] { return shell.window_address("home").has_value(); }));
    ASSERT_TRUE(eventually([&] { return home.log_has("Your velto: nobody signed in a minute after the launch"); }, 90s))
        << home.log();
    ASSERT_TRUE(sign_in_at_dev_service(service, home, shell)) << home.log();
    ASSERT_TRUE(eventually(
        [&] { return home.log_has("Your velto: at launch, the velto this PC last held is brought back by itself"); },
        30s))
        << home.log();
    ASSERT_TRUE(eventually(
        [&] {
            const auto log = home.log();
            const auto launch = log.rfind("Your velto: at launch, the velto this PC last held");
            return launch != std::string::npos &&
                   log.find("Your velto: connected again by itself", launch) != std::string::npos;
        },
        30s))
        << home.log();
    EXPECT_EQ(shell.control("POST", "/shell/tray/menu/quit").status, 200);
    EXPECT_EQ(again.wait(), 0);
}

}  // namespace
}  // namespace velto::test::velto_reconnect_test
