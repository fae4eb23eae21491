// What the README tells a new person to do, done as written on a clean data folder: scripts/run
// starts velto with the development service on 127.0.0.1:4000, the person signs in with one click
// on the service's page (the link the dev shell shows), holds the shortcut while espeak-ng says a
// sentence (the dev shell's say route), reads the text in the field in front, pastes it again from
// the tray, and quits. The service takes a free port here (VELTO_DEV_SERVICE_PORT=0): other runs of
// this machine may hold 127.0.0.1:4000.
#include <gtest/gtest.h>

#include <regex>

#include "tests/support/child_process.h"
#include "tests/support/dev_shell_client.h"
#include "tests/support/temp_dir.h"
#include "tests/support/velto_home.h"

namespace velto::test {
namespace {

using nlohmann::json;

// The README's words, for the commands below to follow.
std::string readme() { return read_text(std::filesystem::path(VELTO_SOURCE_DIR) / "README.md"); }

TEST(Readme, StartSignInDictateReadPasteAgainAndQuit) {
    // The README names these very commands.
    const std::string words = readme();
    ASSERT_NE(words.find("    scripts/run\n"), std::string::npos);
    ASSERT_NE(
        words.find(
            R"(curl -d '{"text":"Hello there, this is velto.","holding":[162,91]}' '<address>say?token=<token>')"),
        std::string::npos);
    ASSERT_NE(words.find("curl '<address>desktop?token=<token>'"), std::string::npos);
    ASSERT_NE(words.find("curl -X POST '<address>tray/menu/paste-last?token=<token>'"), std::string::npos);

    VeltoHome home;
    auto env = home.env;
    env.erase("VELTO_API_BASE_URL");
    env.erase("VELTO_ENV");
    env["no_proxy"] = env["NO_PROXY"] = "127.0.0.1,localhost";
    // The programs this test build made, used as they are.
    env["VELTO_RUN_BUILD_DIR"] = VELTO_BINARY_DIR;
    env["VELTO_RUN_NO_BUILD"] = "1";
    env["VELTO_DEV_SPEECH_MODEL"] = "";
    env["VELTO_DEV_SERVICE_PORT"] = "0";
    ChildProcess run(std::string(VELTO_SOURCE_DIR) + "/scripts/run", {}, env);

    // 1. scripts/run: the service's line, then the dev shell's address.
    const auto service_line = run.read_line_starting("velto development service: ", std::chrono::seconds(60));
    ASSERT_TRUE(service_line);
    std::smatch origin_match;
    ASSERT_TRUE(std::regex_search(*service_line, origin_match, std::regex(R"(http://127\.0\.0\.1:\d+)")))
        << *service_line;
    const std::string dev_origin = origin_match[0];
    EXPECT_NE(service_line->find("no speech model"), std::string::npos) << *service_line;
    DevShellClient shell(run);
    ASSERT_TRUE(shell.ok());
    // Whatever happens below, velto quits, and scripts/run stops the service after it: the port is
    // free for the next test.
    struct QuitAtEnd {
        DevShellClient& shell;
        ChildProcess& run;
        ~QuitAtEnd() {
            if (run.wait(std::chrono::milliseconds(0))) return;
            shell.control("POST", "/shell/exit-request", R"({"code": 0})");
            (void)run.wait(std::chrono::seconds(30));
        }
    } quit_at_end{shell, run};
    std::smatch parts;
    ASSERT_TRUE(
        std::regex_match(shell.address(), parts, std::regex(R"((http://127\.0\.0\.1:\d+/shell/)\?token=([0-9a-f]+))")))
        << shell.address();
    const std::string address = parts[1], token = parts[2];
    const auto data = home.data_for(dev_origin);
    const auto log = [&] {
        std::error_code ec;
        return std::filesystem::exists(data / "velto.log", ec) ? read_text(data / "velto.log") : std::string();
    };

    // 2. Sign in: the dev shell's page links the sign-in page velto opened; one click there.
    ASSERT_TRUE(eventually([&] { return !shell.control("GET", "/shell/opened").body["urls"].empty(); })) << log();
    const std::string sign_in = shell.control("GET", "/shell/opened").body["urls"][0];
    ASSERT_TRUE(sign_in.starts_with(dev_origin + "/sign-in?attempt=")) << sign_in;
    EXPECT_NE(shell.page("/shell/").body.find("<a href=\"" + sign_in + "\""), std::string::npos);
    const auto [page, shown] = curl({sign_in}, env);
    ASSERT_EQ(shown, 200);
    std::smatch attempt;
    ASSERT_TRUE(std::regex_search(page, attempt, std::regex(R"re(name="attempt" value="(\d+)")re"))) << page;
    const auto [signed_in, clicked] = curl({"-d", "attempt=" + attempt[1].str(), dev_origin + "/sign-in"}, env);
    ASSERT_EQ(clicked, 200) << signed_in;
    EXPECT_NE(signed_in.find("velto has the link"), std::string::npos) << signed_in;
    // The home window says who is signed in.
    ASSERT_TRUE(eventually(
        [&] {
            const auto status = shell.invoke("home", "status", json::object());
            return status.status == 200 && status.body["ok"].value("signedIn", false);
        },
        std::chrono::seconds(30)))
        << log();
    EXPECT_EQ(shell.invoke("home", "status", json::object()).body["ok"]["email"], "ann@velto.test");

    // 3. Hold the shortcut while saying a sentence.
    const auto [said, spoke] = curl(
        {"-d", R"({"text":"Hello there, this is velto.","holding":[162,91]})", address + "say?token=" + token}, env);
    ASSERT_EQ(spoke, 200) << said;
    EXPECT_EQ(json::parse(said)["service"], dev_origin) << said;

    // 4. Read the text in the field in front.
    const auto front_text = [&] {
        const json view = json::parse(curl({address + "desktop?token=" + token}, env).first, nullptr, false);
        if (!view.is_object()) return std::string();
        for (const auto& app : view["apps"])
            if (app["window"] == view["foreground"]) return app["text"].get<std::string>();
        return std::string();
    };
    ASSERT_TRUE(
        eventually([&] { return front_text().find("this is velto") != std::string::npos; }, std::chrono::seconds(30)))
        << front_text() << "\n"
        << log();
    const std::string once = front_text();
    EXPECT_NE(once.find("Hello there"), std::string::npos) << once;

    // Paste it again from the tray.
    EXPECT_EQ(curl({"-X", "POST", address + "tray/menu/paste-last?token=" + token}, env).second, 200);
    ASSERT_TRUE(eventually([&] { return front_text().size() > once.size(); })) << log();
    const std::string twice = front_text();
    EXPECT_NE(twice.find("this is velto", twice.find("this is velto") + 1), std::string::npos) << twice;

    // Quit: velto ends at once (nothing it runs for the whole run holds the quit up), and the service
    // with it.
    EXPECT_EQ(shell.control("POST", "/shell/tray/menu/quit").status, 200);
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(run.wait(std::chrono::seconds(30)), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(1500));
    EXPECT_EQ(log().find("work still under way"), std::string::npos) << log();
    EXPECT_EQ(curl({dev_origin + "/"}, env).second, 0) << "the development service still answers";
    // A development run registers nothing at the desktop sign-in.
    EXPECT_FALSE(std::filesystem::exists(home.root() / "config" / "autostart" / "velto.desktop"));
    EXPECT_NE(log().find("its start-up entry is kept in memory"), std::string::npos) << log();
}

}  // namespace
}  // namespace velto::test
