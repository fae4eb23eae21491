// What the README tells a new person to do, done as written on a clean data folder: scripts/run
// starts velto with the development service on 127.0.0.1:4000, the person signs in with one click
// on the service's page (the link the dev shell shows), holds the shortcut while espeak-ng says a
// sentence (the dev shell's say route), reads the text in the field in front, pastes it again from
// the tray, and quits. The service takes a free port here (VELTO_DEV_SERVICE_PORT=0): other runs of
// this machine may hold 127.0.0.1:4000. The two-PC road: a second run started by the README's own
// command beside the first, on the default port and on a free one (told the first run's service by
// the one variable the README names), signs in on its own, with its data in its own folder.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <regex>

#include "tests/support/child_process.h"
#include "tests/support/dev_shell_client.h"
#include "tests/support/development_port_turn.h"
#include "tests/support/scripts_run.h"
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
    // The dev shell's token read from its header file, never in a command line.
    ASSERT_NE(words.find(R"(curl -H @<token file> -d '{"text":"Hello there, this is velto.","holding":[162,91]}' )"
                         R"('<address>say')"),
              std::string::npos);
    ASSERT_NE(words.find("curl -H @<token file> '<address>desktop'"), std::string::npos);
    ASSERT_NE(words.find("curl -H @<token file> -X POST '<address>tray/menu/paste-last'"), std::string::npos);
    ASSERT_NE(words.find("`$XDG_RUNTIME_DIR/com.velto.windows/dev-shell-token.header`"), std::string::npos);
    EXPECT_EQ(words.find("?token=<token>'"), std::string::npos) << "a curl with the token in its command line";

    VeltoHome home;
    auto env = scripts_run_env(home);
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
    // The README's curl to the notes: a session handed out for the service's own token (its line in
    // the terminal), then the list read with it; a made-up token reads nothing.
    ASSERT_NE(words.find("curl -H @build/run/dev-service/dev-token-4000.header -X POST "
                         "'http://127.0.0.1:4000/dev/sessions'"),
              std::string::npos);
    ASSERT_NE(
        words.find("curl -H @- 'http://127.0.0.1:4000/v1/recordings?limit=5' <<<'Authorization: Bearer <session>'"),
        std::string::npos);
    const std::string token_line = "velto development service's own token: ";
    const auto own = run.read_line_starting(token_line);
    ASSERT_TRUE(own);
    // The header file of this run's port (the README's is port 4000's), read as the README reads it.
    const auto header = std::filesystem::path(VELTO_BINARY_DIR) / "dev-service" /
                        ("dev-token-" + dev_origin.substr(dev_origin.rfind(':') + 1) + ".header");
    EXPECT_NE(read_text(header).find(own->substr(token_line.size())), std::string::npos);
    const auto handed = json::parse(
        curl({"-s", "-H", "@" + header.string(), "-X", "POST", dev_origin + "/dev/sessions"}).first, nullptr, false);
    ASSERT_TRUE(handed.is_object() && handed.contains("sessionToken")) << handed.dump();
    TempDir headers;
    write_text(headers / "session.header", "Authorization: Bearer " + handed["sessionToken"].get<std::string>() + "\n");
    const auto notes = json::parse(
        curl({"-s", "-H", "@" + (headers / "session.header").string(), dev_origin + "/v1/recordings?limit=5"}).first,
        nullptr, false);
    EXPECT_TRUE(notes.is_object() && notes.value("items", json()).is_array()) << notes.dump();
    EXPECT_EQ(curl({"-s", "-H", "Authorization: Bearer dev-session-any", dev_origin + "/v1/recordings?limit=5"}).second,
              401);
    DevShellClient shell(run);
    ASSERT_TRUE(shell.ok());
    // Whatever happens below, velto quits, and scripts/run stops the service after it: the port is
    // free for the next test.
    QuitRunAtEnd quit_at_end{shell, run};
    std::smatch parts;
    ASSERT_TRUE(
        std::regex_match(shell.address(), parts, std::regex(R"((http://127\.0\.0\.1:\d+/shell/)\?token=([0-9a-f]+))")))
        << shell.address();
    const std::string address = parts[1], token = parts[2];
    // The README's <token file>: the header line velto wrote at its start, in its runtime folder.
    const auto token_file =
        std::filesystem::path(env.at("XDG_RUNTIME_DIR")) / "com.velto.windows" / "dev-shell-token.header";
    ASSERT_EQ(read_text(token_file), "X-Velto-Token: " + token + "\n");
    const std::string with_token = "@" + token_file.string();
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
        {"-H", with_token, "-d", R"({"text":"Hello there, this is velto.","holding":[162,91]})", address + "say"}, env);
    ASSERT_EQ(spoke, 200) << said;
    EXPECT_EQ(json::parse(said)["service"], dev_origin) << said;

    // 4. Read the text in the field in front.
    const auto front_text = [&] {
        const json view = json::parse(curl({"-H", with_token, address + "desktop"}, env).first, nullptr, false);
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
    EXPECT_EQ(curl({"-H", with_token, "-X", "POST", address + "tray/menu/paste-last"}, env).second, 200);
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

// Whether nothing listens on 127.0.0.1:port.
bool port_free(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<std::uint16_t>(port));
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool taken = ::connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
    ::close(fd);
    return !taken;
}

// One simulated PC of the two-PC road: its scripts/run, its dev shell and its data folder.
struct Pc {
    explicit Pc(const std::map<std::string, std::string>& variables)
        : env(variables), run(std::string(VELTO_SOURCE_DIR) + "/scripts/run", {}, variables) {}
    ~Pc() {
        if (!shell || run.wait(std::chrono::milliseconds(0))) return;
        shell->control("POST", "/shell/exit-request", R"({"code": 0})");
        (void)run.wait(std::chrono::seconds(30));
    }
    std::map<std::string, std::string> env;
    ChildProcess run;
    std::optional<DevShellClient> shell;
    std::string origin;

    // Starts: the service's line (its address), then the dev shell.
    void start() {
        const auto line = run.read_line_starting("velto development service: ", std::chrono::seconds(60));
        ASSERT_TRUE(line);
        std::smatch found;
        ASSERT_TRUE(std::regex_search(*line, found, std::regex(R"(http://127\.0\.0\.1:\d+)"))) << *line;
        origin = found[0];
        shell.emplace(run);
        ASSERT_TRUE(shell->ok());
    }
    // Signs in as the README says: the sign-in page velto opened, one click.
    void sign_in() {
        ASSERT_TRUE(eventually([&] { return !shell->control("GET", "/shell/opened").body["urls"].empty(); }));
        const std::string page = shell->control("GET", "/shell/opened").body["urls"][0];
        const auto [shown, status] = curl({page}, env);
        ASSERT_EQ(status, 200) << shown;
        std::smatch attempt;
        ASSERT_TRUE(std::regex_search(shown, attempt, std::regex(R"re(name="attempt" value="(\d+)")re"))) << shown;
        const auto [clicked, answer] = curl({"-d", "attempt=" + attempt[1].str(), origin + "/sign-in"}, env);
        ASSERT_EQ(answer, 200) << clicked;
    }
    bool signed_in() {
        const auto status = shell->invoke("home", "status", json::object());
        return status.status == 200 && status.body["ok"].value("signedIn", false);
    }
};

void two_pcs(bool default_port) {
    // The README's command for the second PC, as written.
    const std::string words = readme();
    std::smatch command;
    ASSERT_TRUE(std::regex_search(
        words, command,
        std::regex(
            R"(\n    S=(http://127\.0\.0\.1:4000); D=(/tmp/velto-pc-b); mkdir -p \$D; ([^\n]*) scripts/run\n)")));
    ASSERT_NE(words.find("set `S` to the address of the first run's `velto development service:`"), std::string::npos);

    VeltoHome home;
    auto env = scripts_run_env(home);
    if (!default_port) env["VELTO_DEV_SERVICE_PORT"] = "0";
    Pc a(env);
    ASSERT_NO_FATAL_FAILURE(a.start());
    ASSERT_NO_FATAL_FAILURE(a.sign_in());
    ASSERT_TRUE(eventually([&] { return a.signed_in(); }, std::chrono::seconds(30)));

    // The second PC: the first one's shell, with the README's variables, $D a folder of this test's.
    TempDir d("velto-pc-b");
    auto b_env = env;
    // The README's one variable for the first run's service: its 4000, or the free port it took.
    EXPECT_EQ(command[1].str(), "http://127.0.0.1:4000");
    const std::string service = default_port ? command[1].str() : a.origin;
    const std::string assignments = command[3];
    const std::regex assignment(R"((\w+)=(\S+))");
    for (std::sregex_iterator it(assignments.begin(), assignments.end(), assignment), end; it != end; ++it) {
        std::string value = (*it)[2];
        if (value == "$D") value = d.path().string();
        if (value == "$S") value = service;
        b_env[(*it)[1]] = value;
    }
    EXPECT_EQ(b_env["LOCALAPPDATA"], d.path().string());
    EXPECT_EQ(b_env["VELTO_TEST_API_BASE_URL"], service);
    EXPECT_EQ(b_env["VELTO_DEV_SERVICE_URL"], service);
    Pc b(b_env);
    ASSERT_NO_FATAL_FAILURE(b.start());
    EXPECT_EQ(b.origin, a.origin);
    ASSERT_NO_FATAL_FAILURE(b.sign_in());
    // B's link went to B, not to A: B is signed in, and A still is.
    ASSERT_TRUE(eventually([&] { return b.signed_in(); }, std::chrono::seconds(30)));
    const auto b_data = d.path() / "com.velto.windows" / "other-server" /
                        ("http-127.0.0.1-" + a.origin.substr(a.origin.rfind(':') + 1));
    if (!default_port) {
        EXPECT_TRUE(std::filesystem::exists(b_data / "velto.log")) << b_data;
    }
    EXPECT_TRUE(a.signed_in());

    EXPECT_EQ(b.shell->control("POST", "/shell/tray/menu/quit").status, 200);
    EXPECT_EQ(b.run.wait(std::chrono::seconds(30)), 0);
    // The first run's service outlives the second run.
    EXPECT_EQ(curl({a.origin + "/dev/service"}, env).second, 200);
    EXPECT_EQ(a.shell->control("POST", "/shell/tray/menu/quit").status, 200);
    EXPECT_EQ(a.run.wait(std::chrono::seconds(30)), 0);
}

TEST(Readme, TwoPcsOnAFreePortSignInEachToItsOwnVelto) { two_pcs(false); }

TEST(Readme, TwoPcsOnTheDefaultPortSignInEachToItsOwnVelto) {
    DevelopmentPortTurn turn;
    if (!port_free(4000) || !port_free(3000)) GTEST_SKIP() << "another run holds 127.0.0.1:4000 or 3000";
    two_pcs(true);
}

}  // namespace

}  // namespace velto::test