// What a new user meets: the page at the address velto prints, a second start, quitting by request
// and by signal, and links that pages open.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

#include "tests/support/child_process.h"
#include "tests/support/dev_shell_client.h"
#include "tests/support/temp_dir.h"
#include "tests/support/velto_home.h"

namespace velto::test::first_use_test {
namespace {

namespace fs = std::filesystem;
const std::string kVelto = velto_binary();

class FirstUse : public ::testing::Test {
protected:
    // Nobody is signed in: a start begins the browser sign-in with the test's own service.
    FirstUse() { home_.serve_sign_in(); }
    fs::path run_dir() const { return home_.runtime(); }
    fs::path log_file() const { return home_.data() / "velto.log"; }
    std::string log() const { return home_.log(); }
    bool log_has(const std::string& text) const { return home_.log_has(text); }
    // The files velto keeps in its runtime folder while it runs (socket, lock, address).
    std::vector<std::string> runtime_files() const {
        std::vector<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(run_dir()))
            if (!e.is_directory()) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    VeltoHome home_;
    std::map<std::string, std::string>& env_ = home_.env;
};

TEST_F(FirstUse, ThePrintedAddressShowsWindowsTrayLogAndHowToQuit) {
    ChildProcess velto(kVelto, {}, env_);
    DevShellClient shell(velto);
    ASSERT_TRUE(shell.ok());
    ASSERT_TRUE(eventually([&] { return shell.window_address("home").has_value(); }));

    auto page = shell.page("/shell/");
    ASSERT_EQ(page.status, 200);
    EXPECT_TRUE(page.headers["Content-Type"].starts_with("text/html")) << page.headers["Content-Type"];
    EXPECT_NE(page.headers["Content-Security-Policy"].find("default-src 'none'"), std::string::npos);
    auto has = [&](const std::string& text) { return page.body.find(text) != std::string::npos; };
    EXPECT_TRUE(has(*shell.window_address("home"))) << "a link to the home window's page";
    EXPECT_TRUE(has("Quit velto")) << "the tray menu";
    EXPECT_TRUE(has("Open velto"));
    EXPECT_TRUE(has(log_file().string())) << "the log's path";
    EXPECT_TRUE(has("Ctrl+C"));
    EXPECT_TRUE(has("Simulated microphone"));
    EXPECT_TRUE(has("notepad.exe")) << "the simulated desktop";

    // The page needs the control token, like every control.
    EXPECT_EQ(shell.raw("GET", "/shell/", "").status, 403);
    EXPECT_EQ(shell.raw("GET", "/shell/", std::string(32, '0')).status, 403);

    // The address reaches the log, its token does not.
    const std::string token = shell.address().substr(shell.address().find("token=") + 6);
    EXPECT_TRUE(log_has("start: dev shell at " + shell.address().substr(0, shell.address().find('?'))));
    EXPECT_FALSE(log_has(token));
}

// velto.log planted as a second name of another file (a hard link): velto never writes through it.
// The name is set aside beside it (the other file keeps its bytes), the run's log starts anew at
// velto.log and its first line names where the name went; the dev shell's page names the log's file.
TEST_F(FirstUse, ASecondNameAtTheLogIsSetAsideAndTheRunsLogStartsAnewSayingWhere) {
    fs::create_directories(home_.data());
    const fs::path theirs = home_.data().parent_path() / "theirs.txt";
    test::write_text(theirs, "their words\n");
    fs::create_hard_link(theirs, log_file());
    {
        ChildProcess velto(kVelto, {}, env_);
        DevShellClient shell(velto);
        ASSERT_TRUE(shell.ok());
        ASSERT_TRUE(eventually([&] { return shell.window_address("home").has_value(); }));
        const auto page = shell.page("/shell/");
        EXPECT_NE(page.body.find(log_file().string()), std::string::npos) << "the log's path";
        EXPECT_EQ(shell.control("POST", "/shell/tray/menu/quit").status, 200);
        EXPECT_EQ(velto.wait(), 0);
    }
    EXPECT_EQ(test::read_text(theirs), "their words\n");
    EXPECT_EQ(fs::hard_link_count(theirs), 2u) << "the second name is kept, set aside";
    const std::string kept = test::read_text(log_file());
    EXPECT_NE(kept.find("velto.log: a file that is no log of velto's was at the log's name; it is set aside as "
                        "velto.log.unreadable-"),
              std::string::npos)
        << kept;
    EXPECT_NE(kept.find("start: velto is starting"), std::string::npos) << kept;
}

TEST_F(FirstUse, ASecondStartSaysVeltoRunsAndWhereItsDevShellIs) {
    ChildProcess first(kVelto, {}, env_);
    DevShellClient shell(first);
    ASSERT_TRUE(shell.ok());

    ChildProcess second(kVelto, {"--background"}, env_);
    const auto line = second.read_line();
    EXPECT_EQ(second.wait(), 0);
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(*line, "velto is already running; its dev shell: " + shell.address());
    EXPECT_FALSE(second.read_line(std::chrono::milliseconds(200)).has_value()) << "one line only";
    // The running copy logs the hand-over, the second the start it handed over.
    ASSERT_TRUE(eventually([&] { return log_has("a second start was handed over (1 arguments)"); }));
    EXPECT_TRUE(log_has("start: velto is already running; this start was handed to it"));

    EXPECT_EQ(shell.control("POST", "/shell/tray/menu/quit").status, 200);
    EXPECT_EQ(first.wait(), 0);
}

TEST_F(FirstUse, AnExitRequestWithoutACodeIsRefusedAndOneWithACodeQuits) {
    ChildProcess velto(kVelto, {"--background"}, env_);
    DevShellClient shell(velto);
    ASSERT_TRUE(shell.ok());
    // The address file and the token header follow the printed address once the start is through.
    // The dev shell's own socket sits in a private folder of the session's runtime folder.
    const std::vector<std::string> running = {"dev-shell-address", "dev-shell-token.header", "instance.lock",
                                              "instance.sock", "shell.sock"};
    ASSERT_TRUE(eventually([&] { return runtime_files() == running; }));

    // As `curl -X POST` sends it: no body, no length. Answered at once, and truthfully: velto stays,
    // as it does when its last window closes.
    const auto refused = shell.bare_post("/shell/exit-request");
    EXPECT_EQ(refused.status, 409);
    EXPECT_NE(refused.body.value("error", "").find("keeps running"), std::string::npos) << refused.body.dump();
    EXPECT_FALSE(velto.wait(std::chrono::milliseconds(300)).has_value());
    // Any control route takes a bodiless POST.
    EXPECT_EQ(shell.bare_post("/shell/tray/click/left-up").status, 200);
    EXPECT_TRUE(eventually([&] { return shell.window_address("home").has_value(); }));

    EXPECT_EQ(shell.control("POST", "/shell/exit-request", R"({"code": "now"})").status, 400);
    EXPECT_EQ(shell.control("POST", "/shell/exit-request", R"({"code": 256})").status, 400);
    // Without the token the request is refused from its headers, before its body is read; a body
    // that reaches the shell after the refusal may end the connection before the 403 is read.
    const int tokenless = shell.raw("POST", "/shell/exit-request", "", R"({"code": 0})").status;
    EXPECT_TRUE(tokenless == 403 || tokenless == 0) << "the token is needed: " << tokenless;
    EXPECT_FALSE(velto.wait(std::chrono::milliseconds(100)).has_value());

    EXPECT_EQ(shell.control("POST", "/shell/exit-request", R"({"code": 0})").status, 200);
    EXPECT_EQ(velto.wait(), 0);
    EXPECT_EQ(runtime_files(), (std::vector<std::string>{"instance.lock"})) << "socket and address are gone";
}

// SIGTERM is how a desktop session's end reaches a program here, SIGINT a Ctrl+C: either is the quit
// of a session that ends (its quit work, no restart), with a line in the log and exit code 0.
TEST_F(FirstUse, SigtermAndSigintQuitAsTheSessionEnds) {
    auto count = [&](const std::string& text) {
        const std::string l = log();
        std::size_t n = 0;
        for (auto p = l.find(text); p != std::string::npos; p = l.find(text, p + 1)) ++n;
        return n;
    };
    std::size_t runs = 0;
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        ++runs;
        ChildProcess velto(kVelto, {"--background"}, env_);
        DevShellClient shell(velto);
        ASSERT_TRUE(shell.ok());
        ASSERT_TRUE(eventually([&] { return count("start: dev shell at ") == runs; }));
        ASSERT_EQ(kill(velto.pid(), signal), 0);
        EXPECT_EQ(velto.wait(), 0);
        EXPECT_EQ(count("quit: the session is ending; velto saves its work"), runs);
        EXPECT_EQ(runtime_files(), (std::vector<std::string>{"instance.lock"})) << "socket and address are gone";
    }
}

// The pages' links go through the opener, which the shell answers itself; every failure of a call
// is JSON with its text, whatever the command's name.
TEST_F(FirstUse, PagesOpenLinksThroughTheOpener) {
    ChildProcess velto(kVelto, {}, env_);
    DevShellClient shell(velto);
    ASSERT_TRUE(shell.ok());
    ASSERT_TRUE(eventually([&] { return shell.window_address("home").has_value(); }));
    // The browser sign-in of this signed-out start opens its page first.
    const std::string login = home_.serve_sign_in().base_url() + "/login";
    ASSERT_TRUE(eventually([&] { return shell.control("GET", "/shell/opened").body["urls"].size() == 1; }));

    const auto opened = shell.invoke("home", "plugin:opener|open_url", {{"url", "https://example.com/help"}});
    EXPECT_EQ(opened.status, 200) << opened.body.dump();
    EXPECT_EQ(shell.control("GET", "/shell/opened").body["urls"],
              nlohmann::json::array({login, "https://example.com/help"}));

    struct Case {
        std::string command;
        nlohmann::json args;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"plugin:opener|open_url", {{"url", "file:///etc/passwd"}}, "Not allowed to open url file:///etc/passwd"},
        {"plugin:opener|open_url", {{"href", "https://example.com"}}, "invalid args `url`"},
        {"plugin:nothing|at_all", nlohmann::json::object(), "Command plugin:nothing|at_all not"},
        {"a%20b", nlohmann::json::object(), "Command a b not"},
    };
    for (const auto& c : cases) {
        const auto answer = shell.invoke("home", c.command, c.args);
        EXPECT_EQ(answer.status, 400) << c.command;
        EXPECT_TRUE(answer.body.value("error", "").starts_with(c.error)) << c.command << ": " << answer.body.dump();
    }
    EXPECT_EQ(shell.control("GET", "/shell/opened").body["urls"].size(), 2u);

    EXPECT_EQ(shell.control("POST", "/shell/tray/menu/quit").status, 200);
    EXPECT_EQ(velto.wait(), 0);
}

// Arguments and events nested past the one limit are refused before any handler reads them; 128
// levels still pass.
TEST_F(FirstUse, DeeplyNestedArgumentsAreRefusedAndVeltoRunsOn) {
    ChildProcess velto(kVelto, {"--background"}, env_);
    DevShellClient shell(velto);
    ASSERT_TRUE(shell.ok());
    ASSERT_TRUE(shell.open_window("home", "velto://localhost/home"));
    auto nested = [](std::size_t depth) {
        return R"({"settings":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
    };
    // The call as the page sends it, with the arguments' text as it is.
    const auto address = shell.window_address("home");
    ASSERT_TRUE(address);
    std::smatch page;
    ASSERT_TRUE(std::regex_search(
        *address, page, std::regex(R"(http://127\.0\.0\.1:\d+(/window/[0-9a-f]+/)[^?]*\?token=([0-9a-f]+))")));
    auto invoke_text = [&](const std::string& command, const std::string& args) {
        return shell.raw("POST", std::string(page[1]) + "invoke/" + command, page[2], args);
    };
    for (const char* command : {"set_settings", "status", "plugin:opener|open_url", "no_such_command"}) {
        const auto refused = invoke_text(command, nested(30'000));
        EXPECT_EQ(refused.status, 400) << command;
        EXPECT_EQ(refused.body.value("error", ""), "the arguments nest deeper than 128 levels") << command;
    }
    // At the limit the command reads its arguments and answers for itself.
    const auto at_limit = invoke_text("set_settings", nested(128));
    EXPECT_EQ(at_limit.status, 400);
    EXPECT_TRUE(at_limit.body.value("error", "").starts_with("invalid args `settings`")) << at_limit.body.dump();
    EXPECT_EQ(shell.invoke("home", "status", nlohmann::json::object()).status, 200);

    // An event of the page under the same limit: a payload 100,000 deep is refused and velto runs on.
    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    const auto event = shell.window_route("home", "POST", "emit/home-ready", deep);
    EXPECT_EQ(event.status, 400);
    EXPECT_EQ(event.body.value("error", ""), "the message nests deeper than 128 levels");
    EXPECT_EQ(shell.window_route("home", "POST", "emit/home-ready", "[[1]]").status, 200);

    // Many arguments are read in time in proportion to their number (160,000 keys once took 20 s).
    // What velto's processor spends on them is counted, not the time on the clock, which a busy
    // machine stretches.
    const auto cpu_seconds = [&] {
        std::ifstream stat("/proc/" + std::to_string(velto.pid()) + "/stat");
        const std::string text{std::istreambuf_iterator<char>(stat), std::istreambuf_iterator<char>()};
        // After the name in brackets: the state, ten more fields, then user and system time.
        std::istringstream fields(text.substr(text.rfind(')') + 1));
        std::string skipped;
        for (int field = 3; field <= 13; ++field) fields >> skipped;
        long user = 0;
        long system = 0;
        fields >> user >> system;
        return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
    };
    std::string many = "{";
    for (int i = 0; i < 200'000; ++i) many += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    many.back() = '}';
    const auto spent_before = cpu_seconds();
    EXPECT_EQ(invoke_text("status", many).status, 200);
    EXPECT_LT(cpu_seconds() - spent_before, 10.0);
    EXPECT_EQ(shell.invoke("home", "status", nlohmann::json::object()).status, 200);

    EXPECT_EQ(shell.control("POST", "/shell/tray/menu/quit").status, 200);
    EXPECT_EQ(velto.wait(), 0);
}

}  // namespace
}  // namespace velto::test::first_use_test
