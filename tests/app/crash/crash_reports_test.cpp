// Crash reports in child processes: kept on disk when they happen, asked about at the next start,
// sent only with a yes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fmt/format.h>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "app/crash/crash.h"
#include "tests/support/child_process.h"
#include "tests/support/dev_shell_client.h"
#include "tests/support/fake_http_service.h"
#include "tests/support/temp_dir.h"

namespace velto::test {
namespace {

namespace fs = std::filesystem;
const std::string kTestApp = std::string(VELTO_BINARY_DIR) + "/tests/velto_test_app";

std::string report_event(const std::string& id) {
    return nlohmann::json{{"event_id", id}, {"level", "fatal"}, {"platform", "native"}, {"timestamp", 1.0}}.dump();
}

class CrashReportsTest : public ::testing::Test {
protected:
    CrashReportsTest() {
        fs::create_directories(dir_.path() / "run");
        chmod((dir_.path() / "run").c_str(), 0700);
        service_.on("POST", "/api/42/store/", ScriptedResponse::json(200, R"({"id":"x"})"));
        env_ = {{"LOCALAPPDATA", dir_.path().string()},
                {"XDG_RUNTIME_DIR", (dir_.path() / "run").string()},
                {"VELTO_ENV", ""},
                {"VELTO_API_BASE_URL", ""},
                {"VELTO_TEST_CRASH_DSN",
                 fmt::format("http://0123456789abcdef0123456789abcdef@127.0.0.1:{}/42", service_.port())}};
    }
    fs::path reports() const { return dir_.path() / "com.velto.windows" / "crash-reports"; }
    std::vector<fs::path> files(const std::string& ext) const { return app::crash::list_reports(reports(), ext); }
    // Every log file under the data folder (a run against another server logs in its own folder).
    std::string log() const {
        std::string all;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(dir_.path() / "com.velto.windows", ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            if (it->path().filename() == "velto.log") all += read_text(it->path());
        return all;
    }
    bool log_has(const std::string& t) const { return log().find(t) != std::string::npos; }

    TempDir dir_;
    FakeHttpService service_;
    std::map<std::string, std::string> env_;
};

TEST_F(CrashReportsTest, APanicIsKeptCleanedAskedAboutAndSentWithAYes) {
    {
        ChildProcess run(kTestApp, {}, env_);
        DevShellClient shell(run);
        ASSERT_TRUE(shell.ok());
        ASSERT_TRUE(eventually([&] { return log_has("crash reports: on"); }));
        shell.control("POST", "/shell/tray/menu/panic");
        EXPECT_NE(run.wait(), 0);
    }
    auto kept = files("json");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(service_.requests().empty()) << "nothing is sent without the person's say-so";
    const auto event = nlohmann::json::parse(read_text(kept[0]));
    EXPECT_EQ(event["level"], "fatal");
    EXPECT_EQ(event["release"], "velto-windows@" VELTO_VERSION);
    EXPECT_EQ(event["environment"], "velto-windows");
    EXPECT_EQ(event["tags"], nlohmann::json({{"app_version", VELTO_VERSION}}));
    EXPECT_EQ(event["exception"]["values"][0]["type"], "panic");
    EXPECT_FALSE(event["exception"]["values"][0].contains("value")) << "the message is personal";
    EXPECT_TRUE(log_has("crash in thread main at")) << "the panic line is still logged";

    ChildProcess next(kTestApp, {}, env_);
    DevShellClient shell(next);
    ASSERT_TRUE(shell.ok());
    ASSERT_TRUE(eventually([&] { return shell.window_address("home").has_value(); }));
    EXPECT_EQ(files("asked").size(), 1u);
    const auto answer = shell.invoke("home", "answer_crash_report", {{"send", true}});
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, nlohmann::json({{"ok", nullptr}}));

    ASSERT_TRUE(eventually([&] { return !service_.requests().empty() && files("approved").empty(); }));
    const auto sent = service_.requests()[0];
    EXPECT_EQ(nlohmann::json::parse(sent.body)["event_id"], event["event_id"]);
    EXPECT_NE(sent.header("X-Sentry-Auth").value_or("").find("sentry_key=0123456789abcdef0123456789abcdef"),
              std::string::npos);
    EXPECT_TRUE(files("asked").empty());
    EXPECT_TRUE(eventually([&] { return log_has("crash reports: 1 sent"); }));
    // A second answer finds no question.
    EXPECT_EQ(shell.invoke("home", "answer_crash_report", {{"send", true}}).status, 200);
    EXPECT_EQ(shell.invoke("home", "answer_crash_report", {{"send", "yes"}}).status, 400);

    shell.control("POST", "/shell/tray/menu/quit");
    EXPECT_EQ(next.wait(), 0);
    EXPECT_EQ(service_.requests().size(), 1u);
}

// A failure that is not a panic (the speech engine's) becomes a message report, kept like a crash.
TEST_F(CrashReportsTest, AnErrorMessageIsKeptAsAReport) {
    ChildProcess run(kTestApp, {}, env_);
    DevShellClient shell(run);
    ASSERT_TRUE(shell.ok());
    ASSERT_TRUE(eventually([&] { return log_has("crash reports: on"); }));
    shell.control("POST", "/shell/tray/menu/engine-failed");
    ASSERT_TRUE(eventually([&] { return files("json").size() == 1; }));
    const auto event = nlohmann::json::parse(read_text(files("json")[0]));
    EXPECT_EQ(event["level"], "error");
    EXPECT_EQ(event["message"], "velto-error:speech-engine");
    EXPECT_FALSE(event.contains("exception"));
    shell.control("POST", "/shell/tray/menu/quit");
    EXPECT_EQ(run.wait(), 0);
    EXPECT_TRUE(service_.requests().empty());
}

TEST_F(CrashReportsTest, AtMostTenAreAskedAboutAndANoDeletesThem) {
    for (int i = 0; i < 12; ++i)
        write_text(reports() / fmt::format("{:020}-{}.json", 1000 + i, i), report_event(fmt::format("{:032x}", i + 1)));
    write_text(reports() / "00000000000000000001-0.approved", "not an event");
    ChildProcess run(kTestApp, {}, env_);
    DevShellClient shell(run);
    ASSERT_TRUE(shell.ok());
    ASSERT_TRUE(eventually([&] { return log_has("crash reports: on"); }));
    auto asked = files("asked");
    ASSERT_EQ(asked.size(), 10u);
    EXPECT_EQ(asked.front().filename(), fmt::format("{:020}-2.asked", 1002));
    EXPECT_TRUE(files("json").empty());
    // The unreadable approved file is dropped by the first send pass, unsent.
    EXPECT_TRUE(eventually([&] { return files("approved").empty(); }));

    // The question is made before the set-up opens the home window.
    ASSERT_TRUE(eventually([&] { return shell.window_address("home").has_value(); }));
    EXPECT_EQ(shell.invoke("home", "answer_crash_report", {{"send", false}}).status, 200);
    EXPECT_TRUE(eventually([&] { return files("asked").empty(); }));
    shell.control("POST", "/shell/tray/menu/quit");
    EXPECT_EQ(run.wait(), 0);
    EXPECT_TRUE(service_.requests().empty());
}

TEST_F(CrashReportsTest, AnotherServiceOriginCollectsNothing) {
    env_["VELTO_API_BASE_URL"] = "http://127.0.0.1:9";
    write_text(reports() / fmt::format("{:020}-0.json", 5), report_event(fmt::format("{:032x}", 7)));
    ChildProcess run(kTestApp, {}, env_);
    DevShellClient shell(run);
    ASSERT_TRUE(shell.ok());
    ASSERT_TRUE(eventually([&] { return shell.window_address("home").has_value(); }));
    ASSERT_TRUE(eventually([&] { return log_has("data folder"); }));
    EXPECT_EQ(files("json").size(), 1u) << "no question is made";
    shell.control("POST", "/shell/tray/menu/quit");
    EXPECT_EQ(run.wait(), 0);
    EXPECT_FALSE(log_has("crash reports: on"));
}

// A crash-reports folder that is a link to a folder of the person's: its files, of report names or
// not, are neither renamed nor deleted, and one line says why.
TEST_F(CrashReportsTest, ALinkedFolderIsTheOwnersAndNothingInItIsAskedAboutOrDeleted) {
    const fs::path theirs = dir_.path() / "person";
    std::vector<std::string> names;
    for (int i = 0; i < 12; ++i) names.push_back(fmt::format("{:020}-{}.json", 1000 + i, i));
    names.push_back("budget.json");
    for (const auto& n : names) write_text(theirs / n, report_event(fmt::format("{:032x}", n.size())));
    fs::create_directories(reports().parent_path());
    fs::create_directory_symlink(theirs, reports());
    ChildProcess run(kTestApp, {}, env_);
    DevShellClient shell(run);
    ASSERT_TRUE(shell.ok());
    ASSERT_TRUE(eventually([&] { return log_has("crash reports: on"); }));
    EXPECT_TRUE(log_has("crash reports: the folder is a link, taken as the person's own: not read"));
    shell.control("POST", "/shell/tray/menu/quit");
    EXPECT_EQ(run.wait(), 0);
    std::size_t left = 0;
    for (const auto& e : fs::directory_iterator(theirs)) left += e.path().extension() == ".json";
    EXPECT_EQ(left, names.size());
}

}  // namespace
}  // namespace velto::test
