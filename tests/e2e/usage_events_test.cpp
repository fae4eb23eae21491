// Usage events from the real velto: against velto's development service origin (127.0.0.1:4000) with
// Ann signed in, what she does arrives at POST /v1/events in batches under her token, with names and
// counts only; against any other service nothing is sent at all.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "tests/support/development_port_turn.h"
#include "tests/support/signed_in_run.h"

namespace velto::test::usage_events_test {
namespace {

using nlohmann::json;
constexpr const char* kTranscript = "let's meet on wednesday at the lake house";
constexpr int kDevelopmentPort = 4000;
constexpr std::uint16_t kLeftCtrl = 162, kLeftWin = 91;
const std::string kEvents = "/v1/events";

class UsageEventsTest : private DevelopmentPortTurn, public SignedInRun {
protected:
    explicit UsageEventsTest(int port = kDevelopmentPort) : SignedInRun(kTranscript, port) {
        settings(json{{"speechMode", "server"}, {"shortcut", "Ctrl+Win"}, {"language", "en"}});
        service.on("POST", kEvents, [](const RecordedRequest& r) {
            const json body = json::parse(r.body, nullptr, false);
            if (!body.is_object() || !body.contains("events")) return ScriptedResponse::json(400, "{}");
            return ScriptedResponse::json(200, json{{"accepted", body["events"].size()}}.dump());
        });
    }

    // Every event the service received, in order.
    json events() const {
        json all = json::array();
        for (const auto& r : service.requests_to("POST", kEvents)) {
            const json body = json::parse(r.body);
            for (const auto& e : body["events"]) all.push_back(e);
        }
        return all;
    }
    // The received events of this name.
    json named(const std::string& name) const {
        json found = json::array();
        for (const auto& e : events())
            if (e["event_name"] == name) found.push_back(e);
        return found;
    }
    bool arrived(
        const std::string& name,
        const std::function<bool(const json&)>& match = [](const json&) { return true; }) const {
        for (const auto& e : named(name))
            if (match(e["properties"])) return true;
        return false;
    }
    // Holds Ctrl + Win while the sentence plays, then lets go.
    void dictate(DevShellClient& shell, const std::string& sentence) {
        const double seconds = say(shell, sentence);
        key(shell, kLeftCtrl, true);
        key(shell, kLeftWin, true);
        ASSERT_TRUE(eventually([&] { return log_has("indicator: listening"); })) << log();
        std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(seconds * 1000) + 300));
        key(shell, kLeftWin, false);
        key(shell, kLeftCtrl, false);
    }
    // The person turns from the home window to another application: velto sends what it has.
    void leave_velto(DevShellClient& shell) {
        EXPECT_EQ(shell.control("POST", "/shell/window/home/focus").status, 200);
        EXPECT_EQ(shell.control("POST", "/shell/window/home/blur").status, 200);
    }
    // What Ann does in a run: a dictation, a take that hears nothing, a click on the tray icon and a
    // turn to another application. Gives the text the dictation delivered.
    std::string use_velto(DevShellClient& shell) {
        dictate(shell, "let's meet on wednesday at the lake house");
        EXPECT_TRUE(eventually([&] { return log_has("indicator: done"); })) << log();
        const std::string delivered = app(shell, "notepad.exe")["text"];
        service.on("POST", "/v1/openai/transcribe-ad-hoc", ScriptedResponse::json(200, R"({"text":""})"));
        dictate(shell, "hello there");
        EXPECT_TRUE(eventually([&] { return log_has("indicator: error "); })) << log();
        // Signed in, the click opens her interface (no web application answers in this run).
        EXPECT_EQ(shell.control("POST", "/shell/tray/click/left-up").status, 200);
        leave_velto(shell);
        return delivered;
    }
    bool on_development_port() const { return service.port() == kDevelopmentPort; }
    void no_personal_text() const {
        for (const auto& r : service.requests_to("POST", kEvents)) {
            for (const char* personal : {"wednesday", "lake house", "ann@velto.test", kAnn, "Ann"})
                EXPECT_EQ(r.body.find(personal), std::string::npos) << personal << " in " << r.body;
        }
    }
};

TEST_F(UsageEventsTest, WhatAnnDoesArrivesInBatchesUnderHerToken) {
    if (!on_development_port())
        GTEST_SKIP() << "127.0.0.1:4000 is taken (a development service of scripts/run?); velto sends usage "
                        "events only to its own service origins, so this test needs that port";
    ChildProcess velto(velto_binary(), {}, home.env);
    DevShellClient shell(velto);
    ready(shell);
    if (HasFatalFailure()) return;

    const std::string delivered = use_velto(shell);

    ASSERT_TRUE(eventually([&] { return arrived("app_backgrounded"); }, std::chrono::seconds(40))) << log();
    EXPECT_TRUE(arrived("control_used", [](const json& p) {
        return p == json{{"screen", "keyboard"}, {"control", "shortcut_dictation"}, {"via", "key"}};
    }));
    EXPECT_GE(named("dictation_started").size(), 2u);
    const auto completed = named("dictation_completed");
    ASSERT_EQ(completed.size(), 1u) << events().dump();
    std::size_t words = 0;
    for (std::size_t i = 0; i < delivered.size(); ++i)
        if (!std::isspace(static_cast<unsigned char>(delivered[i])) &&
            (i == 0 || std::isspace(static_cast<unsigned char>(delivered[i - 1]))))
            ++words;
    EXPECT_GT(words, 0u);
    EXPECT_EQ(completed[0]["properties"]["word_count"], words) << delivered;
    const auto failed = named("dictation_failed");
    ASSERT_EQ(failed.size(), 1u) << events().dump();
    const json code = failed[0]["properties"]["code"];
    EXPECT_EQ(code, "not_heard");
    EXPECT_TRUE(arrived("error_shown", [&](const json& p) {
        return p == json{{"screen", "keyboard"}, {"code", code}};
    }));
    EXPECT_TRUE(arrived("control_used", [](const json& p) {
        return p == json{{"screen", "tray"}, {"control", "tray_icon"}, {"via", "click"}};
    }));
    EXPECT_TRUE(arrived("screen_viewed", [](const json& p) { return p == json{{"screen", "home_signed_in"}}; }));
    EXPECT_TRUE(arrived("signin_completed", [](const json& p) {
        return p == json{{"method", "code"}};
    })) << events().dump();

    // Every event has the record's form; every request Ann's token and nothing of hers.
    for (const auto& e : events()) {
        EXPECT_EQ(e["source"], "windows");
        EXPECT_EQ(e["context"]["platform"], "windows");
        EXPECT_FALSE(e["context"].value("app_version", "").empty());
        EXPECT_EQ(e["session_id"], events()[0]["session_id"]);
        EXPECT_EQ(e.size(), 8u) << e.dump();
    }
    for (const auto& token : service.bearer_tokens_to("POST", kEvents)) EXPECT_EQ(token, "token-from-the-browser");

    // Quitting sends the last event.
    const auto before_quit = named("app_backgrounded").size();
    quit(shell, velto);
    EXPECT_EQ(named("app_backgrounded").size(), before_quit + 1) << log();
    no_personal_text();
}

TEST_F(UsageEventsTest, SigningOutDeliversItsEventUnderTheEndingSession) {
    if (!on_development_port()) GTEST_SKIP() << "127.0.0.1:4000 is taken (a development service of scripts/run?)";
    ChildProcess velto(velto_binary(), {}, home.env);
    DevShellClient shell(velto);
    ready(shell);
    if (HasFatalFailure()) return;
    const auto done = shell.invoke("home", "sign_out", json::object());
    ASSERT_EQ(done.status, 200) << done.body.dump();
    ASSERT_TRUE(arrived("signout_done")) << log();
    const auto requests = service.requests_to("POST", kEvents);
    EXPECT_EQ(requests.back().header("authorization"), "Bearer token-from-the-browser");
    EXPECT_NE(requests.back().body.find("signout_done"), std::string::npos);
    // Nobody is signed in now: the quit sends nothing more.
    quit(shell, velto);
    EXPECT_EQ(service.requests_to("POST", kEvents).size(), requests.size());
    no_personal_text();
}

class UsageElsewhereTest : public UsageEventsTest {
protected:
    UsageElsewhereTest() : UsageEventsTest(0) {}
};

TEST_F(UsageElsewhereTest, AnotherServiceReceivesNoEventAtAll) {
    ChildProcess velto(velto_binary(), {}, home.env);
    DevShellClient shell(velto);
    ready(shell);
    if (HasFatalFailure()) return;
    use_velto(shell);
    quit(shell, velto);
    EXPECT_TRUE(service.requests_to("POST", kEvents).empty());
}

// A development service of scripts/run on 127.0.0.1:4000 while the usage tests run: their loopback
// service cannot share its port, so they skip with their reason instead of failing.
TEST(UsageEventsBesideADevelopmentService, TheTestsThatNeedPort4000SkipWithTheirReason) {
    DevelopmentPortTurn turn;
    TempDir dir;
    // The development service this build made, beside velto's folder.
    const auto program = std::filesystem::path(velto_binary()).parent_path().parent_path() / "dev_service";
    ChildProcess service(
        (program / "velto_dev_service").string(),
        {"--port", std::to_string(kDevelopmentPort), "--web-port", "0", "--folder", (dir / "service").string()});
    // Its own token comes first, then the line that says it listens.
    const std::string token_line = "velto development service's own token: ";
    const auto own = service.read_line_starting(token_line, std::chrono::seconds(30));
    const auto listening = own ? service.read_line_starting("velto development service: ") : std::nullopt;
    if (!listening) {
        ::kill(service.pid(), SIGTERM);
        service.wait();
        GTEST_SKIP() << "127.0.0.1:4000 is taken by another program: no development service could start there";
    }
    ChildProcess tests(std::filesystem::read_symlink("/proc/self/exe").string(), {"--gtest_filter=UsageEventsTest.*"},
                       {{kDevelopmentPortTurnHeld, "1"}, {"GTEST_TOTAL_SHARDS", "1"}, {"GTEST_SHARD_INDEX", "0"}});
    std::string said;
    while (auto line = tests.read_line(std::chrono::seconds(60))) said += *line + "\n";
    EXPECT_EQ(tests.wait(std::chrono::seconds(30)), 0) << said;
    EXPECT_NE(said.find("[  SKIPPED ] 2 tests"), std::string::npos) << said;
    EXPECT_NE(said.find("127.0.0.1:4000 is taken (a development service of scripts/run?); velto sends usage events "
                        "only to its own service origins, so this test needs that port"),
              std::string::npos)
        << said;
    // The service answered nothing of theirs.
    const auto [requests, status] =
        curl({"-s", "http://127.0.0.1:4000/dev/requests?token=" + own->substr(token_line.size())});
    EXPECT_EQ(status, 200);
    EXPECT_EQ(requests.find("/v1/events"), std::string::npos) << requests;
    ::kill(service.pid(), SIGTERM);
    EXPECT_EQ(service.wait(std::chrono::seconds(30)), 0);
}

}  // namespace
}  // namespace velto::test::usage_events_test
