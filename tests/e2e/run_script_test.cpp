// scripts/run as a person uses it, with the programs this build made: a second scripts/run while the
// first runs (after a meeting went up to the service) says only that velto runs, with its dev
// shell's address, and starts nothing; a second PC with folders of its own runs against a first
// run's service on a free port named by VELTO_DEV_SERVICE_URL; Ctrl+C in the first half second of
// a run is never lost; a service on a port of its own keeps its world from one run to the next,
// and starts from nothing when asked.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/development_port_turn.h"
#include "tests/support/temp_dir.h"

namespace velto::test::run_script_test {
namespace {

using namespace std::chrono_literals;

// scripts/run in a session of its own (as a terminal runs it), so that Ctrl+C can go to all of it;
// with `terminal`, its standard error is read with its output, as a terminal shows both.
class ScriptRun {
public:
    explicit ScriptRun(const std::map<std::string, std::string>& env, bool terminal = false)
        : child_("/usr/bin/setsid",
                 terminal ? std::vector<std::string>{"/bin/sh", "-c", "exec \"$0\" 2>&1",
                                                     std::string(VELTO_SOURCE_DIR) + "/scripts/run"}
                          : std::vector<std::string>{std::string(VELTO_SOURCE_DIR) + "/scripts/run"},
                 env) {
        // The run starts when setsid has made its session (a terminal's Ctrl+C reaches the group
        // from then on); before, a signal to the group would reach nobody.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (::getpgid(child_.pid()) != child_.pid() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ~ScriptRun() {
        if (!ended_) ::kill(-child_.pid(), SIGKILL);
    }
    ChildProcess& child() { return child_; }
    // Ctrl+C at the terminal: SIGINT to every process of the run.
    void ctrl_c() { ::kill(-child_.pid(), SIGINT); }
    std::optional<int> wait(std::chrono::milliseconds limit) {
        auto code = child_.wait(limit);
        ended_ = code.has_value();
        return code;
    }

private:
    ChildProcess child_;
    bool ended_ = false;
};

std::map<std::string, std::string> run_env(const TempDir& dir, const std::string& port) {
    // The children hear Ctrl+C as a terminal's programs do, whatever this test program was given.
    ::signal(SIGINT, SIG_DFL);
    return {{"LOCALAPPDATA", dir.path().string()},
            {"XDG_RUNTIME_DIR", dir.path().string()},
            {"VELTO_RUN_BUILD_DIR", VELTO_BINARY_DIR},
            {"VELTO_RUN_NO_BUILD", "1"},
            {"VELTO_DEV_SPEECH_MODEL", ""},
            {"VELTO_DEV_SERVICE_PORT", port},
            {"VELTO_DEV_SERVICE_FRESH", "1"},
            {"no_proxy", "127.0.0.1,localhost"},
            {"NO_PROXY", "127.0.0.1,localhost"}};
}

bool port_free(int port) {
    return curl({"-s", "-o", "/dev/null", "--max-time", "2", "http://127.0.0.1:" + std::to_string(port) + "/"})
               .second == 0;
}

// The service's own token from its line in the run's terminal (empty when the line does not come).
std::string own_token_of(ChildProcess& run) {
    const std::string line = "velto development service's own token: ";
    const auto said = run.read_line_starting(line, std::chrono::seconds(60));
    return said ? said->substr(line.size()) : std::string();
}

// A session of the person that the service hands its own callers (as a developer's curl asks).
std::string session_at(const std::string& origin, const std::string& own_token) {
    const auto [body, status] = curl({"-s", "-X", "POST", origin + "/dev/sessions?token=" + own_token});
    const auto answer = nlohmann::json::parse(body, nullptr, false);
    return answer.is_object() ? answer.value("sessionToken", "") : std::string();
}

// A request of the service's API with a session, and its JSON answer (null when it does not read).
nlohmann::json api(const std::string& method, const std::string& path, const std::string& body,
                   const std::string& origin, const std::string& token) {
    std::vector<std::string> args{"-s", "-X", method, "-H", "Authorization: Bearer " + token};
    if (!body.empty()) args.insert(args.end(), {"-H", "Content-Type: application/json", "--data-binary", body});
    args.push_back(origin + path);
    return nlohmann::json::parse(curl(args).first, nullptr, false);
}

// A meeting's road to its note: created, its audio sent in one piece, completed and processed.
std::string upload_meeting(const TempDir& dir, const std::string& audio, const std::string& origin,
                           const std::string& token) {
    const auto api = [&](const std::string& method, const std::string& path, const std::string& body = "") {
        return run_script_test::api(method, path, body, origin, token);
    };
    const auto made = api("POST", "/v1/recordings", R"({"clientRecordingId":"run-test-meeting","title":"Standup"})");
    if (!made.is_object() || !made.value("id", nlohmann::json()).is_string()) return {};
    const std::string id = made["id"];
    const auto session = api("POST", "/v1/recordings/" + id + "/upload-session",
                             nlohmann::json{{"byteSize", audio.size()}, {"contentType", "audio/wav"}}.dump());
    if (!session.is_object() || !session.contains("upload")) return {};
    write_text(dir / "audio.wav", audio);
    const std::string target = session["upload"]["url"];
    if (curl({"-s", "-X", "PUT", "--data-binary", "@" + (dir / "audio.wav").string(), target}).second != 200) return {};
    const auto done =
        api("POST", "/v1/recordings/" + id + "/upload-session/" + session["sessionId"].get<std::string>() + "/complete",
            nlohmann::json{{"byteSize", audio.size()}}.dump());
    if (!done.is_object() || done.value("status", "") != "uploaded") return {};
    if (!api("POST", "/v1/recordings/" + id + "/process", "{}").is_object()) return {};
    return id;
}

TEST(RunScript, ASecondRunFindsTheRunningServiceAndStartsNothing) {
    DevelopmentPortTurn turn;
    if (!port_free(4000) || !port_free(3000))
        GTEST_SKIP() << "127.0.0.1:4000 or :3000 is taken (a development service of scripts/run?)";
    TempDir dir;
    ScriptRun first(run_env(dir, "4000"));
    const auto service = first.child().read_line_starting("velto development service: ", 60s);
    ASSERT_TRUE(service);
    EXPECT_TRUE(service->starts_with("velto development service: http://127.0.0.1:4000/ (")) << *service;
    EXPECT_EQ(first.child().read_line_starting("velto web application: "),
              "velto web application: http://127.0.0.1:3000/");
    const std::string own = own_token_of(first.child());
    ASSERT_FALSE(own.empty());
    const auto shell = first.child().read_line_starting("velto dev shell: ", 60s);
    ASSERT_TRUE(shell);
    // The service's log holds its token: the person's alone.
    const auto log = std::filesystem::path(VELTO_BINARY_DIR) / "dev-service.log";
    EXPECT_EQ(std::filesystem::status(log).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // A meeting went up to the service as velto's upload road sends it: its audio, bytes that are
    // not text, is in the service's record of requests.
    const std::string audio = std::string("RIFF\xff\xfe\x01\x80", 8) + std::string(2000, '\x90');
    const std::string id =
        upload_meeting(dir, audio, "http://127.0.0.1:4000", session_at("http://127.0.0.1:4000", own));
    EXPECT_FALSE(id.empty());
    // scripts/run keeps the service's audio in the build folder.
    const auto kept = std::filesystem::path(VELTO_BINARY_DIR) / "dev-service" / "recordings" / id;
    EXPECT_EQ(read_text(kept / "audio.wav"), audio);
    EXPECT_EQ(curl({"-s", "http://127.0.0.1:4000/dev/requests"}).second, 403);
    const auto [requests, listed] = curl({"-s", "http://127.0.0.1:4000/dev/requests?token=" + own});
    EXPECT_EQ(listed, 200);
    EXPECT_NE(requests.find("2008 bytes, not UTF-8; starts 52 49 46 46 ff fe 01 80 90"), std::string::npos);

    // A second run while velto runs (on the default port, and on a free one, which would be a new
    // service) says only that velto runs, with its dev shell's address, and starts nothing; asked to
    // build, it builds nothing beside the running velto (a build tool here leaves a mark and fails).
    TempDir tools;
    for (const char* tool : {"cmake", "ninja"}) {
        write_text(tools / tool, "#!/bin/sh\necho \"$0\" >> \"" + (tools / "built").string() + "\"\nexit 1\n");
        std::filesystem::permissions(tools / tool, std::filesystem::perms::owner_all);
    }
    for (const auto& [port, build] : {std::pair{"4000", false}, std::pair{"0", false}, std::pair{"4000", true}}) {
        auto env = run_env(dir, port);
        if (build) {
            env.erase("VELTO_RUN_NO_BUILD");
            env["PATH"] = tools.path().string() + ":" + std::getenv("PATH");
        }
        ScriptRun second(env);
        EXPECT_EQ(second.child().read_line(),
                  "velto is already running; its dev shell: " + shell->substr(std::string("velto dev shell: ").size()))
            << "port " << port << " build " << build;
        EXPECT_EQ(second.wait(60s), 0);
        EXPECT_EQ(second.child().read_line(1s), std::nullopt) << "port " << port;
    }
    EXPECT_FALSE(std::filesystem::exists(tools / "built"));
    // The first run's service still answers; it ends with the first run.
    EXPECT_EQ(curl({"-s", "http://127.0.0.1:4000/dev/service"}).second, 200);
    first.ctrl_c();
    EXPECT_EQ(first.wait(60s), 0);
    EXPECT_TRUE(eventually([] { return port_free(4000) && port_free(3000); }));
    if (!id.empty()) std::filesystem::remove_all(kept);
}

TEST(RunScript, ASecondPcRunsAgainstTheFirstRunsServiceOnAFreePort) {
    TempDir pc_a;
    ScriptRun first(run_env(pc_a, "0"));
    const auto service = first.child().read_line_starting("velto development service: ", 60s);
    ASSERT_TRUE(service);
    const std::string origin = service->substr(27, service->find("/ (") - 27);
    const auto web = first.child().read_line_starting("velto web application: ");
    ASSERT_TRUE(web);
    ASSERT_TRUE(first.child().read_line_starting("velto dev shell: ", 60s));

    // The second PC: folders of its own, told the first run's service by one variable.
    TempDir pc_b;
    auto env = run_env(pc_b, "0");
    env["VELTO_DEV_SERVICE_URL"] = origin + "/";
    ScriptRun second(env);
    EXPECT_EQ(second.child().read_line_starting("velto development service: ", 60s),
              "velto development service: " + origin + "/ (already running; its web application: " +
                  web->substr(std::string("velto web application: ").size()) + ")");
    // A velto of its own starts, with its data in the folder of the first run's service.
    EXPECT_TRUE(second.child().read_line_starting("velto dev shell: ", 60s));
    const auto data =
        pc_b.path() / "com.velto.windows" / "other-server" / ("http-127.0.0.1-" + origin.substr(origin.rfind(':') + 1));
    EXPECT_TRUE(eventually([&] { return std::filesystem::exists(data / "velto.log"); })) << data;
    second.ctrl_c();
    EXPECT_EQ(second.wait(60s), 0);
    first.ctrl_c();
    EXPECT_EQ(first.wait(60s), 0);

    // An address where no service answers stops the run before anything starts.
    env["VELTO_DEV_SERVICE_URL"] = origin;
    ScriptRun late(env);
    EXPECT_EQ(late.wait(60s), 1);
}

// A port nobody listens on now.
int free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size) == 0;
    ::close(fd);
    return bound ? ntohs(addr.sin_port) : 0;
}

TEST(RunScript, TheServiceOnAPortOfItsOwnKeepsItsWorldFromOneRunToTheNext) {
    TempDir dir;
    const int port = free_port();
    ASSERT_GT(port, 0);
    const std::string origin = "http://127.0.0.1:" + std::to_string(port);
    const auto world =
        std::filesystem::path(VELTO_BINARY_DIR) / "dev-service" / ("world-" + std::to_string(port) + ".json");
    std::string own;
    std::vector<std::string> said;
    const auto run_once = [&](bool fresh, const std::function<void()>& meanwhile) {
        auto env = run_env(dir, std::to_string(port));
        if (!fresh) env.erase("VELTO_DEV_SERVICE_FRESH");
        ScriptRun run(env, true);
        said.clear();
        for (auto line = run.child().read_line(60s); line && !line->starts_with("velto dev shell: ");
             line = run.child().read_line(60s))
            said.push_back(*line);
        ASSERT_FALSE(said.empty());
        ASSERT_TRUE(said.front().starts_with("velto development service: ")) << said.front();
        const std::string token_line = "velto development service's own token: ";
        own.clear();
        for (const auto& line : said)
            if (line.starts_with(token_line)) own = line.substr(token_line.size());
        ASSERT_FALSE(own.empty());
        meanwhile();
        run.ctrl_c();
        EXPECT_EQ(run.wait(60s), 0);
        EXPECT_TRUE(eventually([&] { return port_free(port); }));
    };
    // The first run, from nothing: a recorder of another account, a meeting's note, a session that
    // stays, one that signed out and a preference.
    std::string id, kept, gone;
    run_once(true, [&] {
        // As the README scripts a recorder: the service's own token read from its file, never in the
        // command line.
        const auto header =
            std::filesystem::path(VELTO_BINARY_DIR) / "dev-service" / ("dev-token-" + std::to_string(port) + ".header");
        EXPECT_EQ(curl({"-s", "-H", "@" + header.string(), "-d", R"({"serial":"A1B2C3D4E5F6","account":"other"})",
                        origin + "/dev/recorders"})
                      .second,
                  200);
        kept = session_at(origin, own);
        gone = session_at(origin, own);
        EXPECT_FALSE(kept.empty());
        id = upload_meeting(dir, std::string(2000, '\x11'), origin, kept);
        EXPECT_FALSE(id.empty());
        EXPECT_TRUE(api("PATCH", "/v1/me/preferences", R"({"veltoRemoveOnceSaved":true})", origin, kept).is_object());
        (void)api("POST", "/v1/me/sessions/current/sign-out", "{}", origin, gone);
        EXPECT_TRUE(eventually([&] { return std::filesystem::exists(world); }));
    });
    if (HasFatalFailure()) return;
    // scripts/run again: the service knows all of it.
    run_once(false, [&] {
        const auto notes = api("GET", "/v1/recordings?limit=5", "", origin, kept);
        EXPECT_NE(notes.dump().find(id), std::string::npos) << notes.dump();
        EXPECT_EQ(api("GET", "/v1/me/preferences", "", origin, kept).value("veltoRemoveOnceSaved", false), true);
        EXPECT_EQ(api("GET", "/v1/me", "", origin, gone).value("error", ""), "unauthorized");
        const auto [page, status] = curl({"-s", origin + "/?token=" + own});
        EXPECT_NE(page.find("A1B2C3D4E5F6"), std::string::npos);
        EXPECT_NE(page.find("keeps its world in " + world.string()), std::string::npos);
    });
    if (HasFatalFailure()) return;
    // From nothing again when asked: no note, no recorder, no session of before.
    run_once(true, [&] {
        EXPECT_EQ(api("GET", "/v1/me", "", origin, kept).value("error", ""), "unauthorized");
        EXPECT_EQ(api("GET", "/v1/recordings?limit=5", "", origin, session_at(origin, own)).dump().find(id),
                  std::string::npos);
        EXPECT_EQ(curl({"-s", origin + "/?token=" + own}).first.find("A1B2C3D4E5F6"), std::string::npos);
    });
    if (HasFatalFailure()) return;
    // A world file that does not read is set aside, and the run's terminal says so.
    write_text(world, "{\"world\": 1, \"preferences\": ");
    run_once(false, [&] {
        bool told = false;
        for (const auto& line : said)
            told = told || (line.starts_with("velto_dev_service: " + world.string() + " could not be read") &&
                            line.find("set aside") != std::string::npos);
        EXPECT_TRUE(told) << ::testing::PrintToString(said);
    });
    for (const auto& e : std::filesystem::directory_iterator(world.parent_path()))
        if (e.path().filename().string().starts_with(world.filename().string() + ".unreadable-"))
            std::filesystem::remove(e.path());
    std::filesystem::remove(world);
    if (!id.empty()) std::filesystem::remove_all(world.parent_path() / "recordings" / id);
}

TEST(RunScript, CtrlCInTheFirstHalfSecondIsNeverLost) {
    TempDir dir;
    for (const auto after : {50ms, 150ms, 250ms, 350ms, 450ms}) {
        ScriptRun run(run_env(dir, "0"));
        std::this_thread::sleep_for(after);
        run.ctrl_c();
        EXPECT_TRUE(run.wait(60s)) << "Ctrl+C " << after.count() << " ms after the start was lost";
    }
}

}  // namespace
}  // namespace velto::test::run_script_test
