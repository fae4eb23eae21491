// The offline notes copy through the real velto with the local screens: after one pass of the
// notes sync the service goes away, and a page of the screens window still gets the notes list,
// a note's detail and a search of its title, all from the copies. On a metered connection (the
// simulated PC's switch) no pass runs.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/support/signed_in_run.h"

namespace velto::test::notes_sync_e2e_test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kBudget = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr const char* kRoadmap = "7d444840-9dc0-11d1-b245-5ffdce74fad2";
constexpr const char* kPage = "velto-local";

class NotesSyncTest : public SignedInRun {
protected:
    NotesSyncTest() : SignedInRun("unused") {
        home.env["VELTO_LOCAL_SCREENS"] = "1";
        const json items = json::array(
            {{{"id", kBudget}, {"title", "Budget review"}, {"status", "done"}, {"createdAt", "2026-12-01T10:00:00Z"}},
             {{"id", kRoadmap}, {"title", "Roadmap"}, {"status", "done"}, {"createdAt", "2026-12-02T10:00:00Z"}}});
        service.on("GET", "/v1/recordings",
                   ScriptedResponse::json(200, json{{"items", items}, {"nextCursor", nullptr}}.dump()));
        for (const char* id : {kBudget, kRoadmap}) {
            const std::string base = std::string("/v1/recordings/") + id;
            service.on("GET", base + "/detail",
                       ScriptedResponse::json(200, json{{"id", id}, {"summary", "Numbers for next year"}}.dump()));
            service.on("GET", base + "/organization", ScriptedResponse::json(200, R"({"folders":[]})"));
        }
    }

    json request(DevShellClient& shell, const std::string& path) {
        const auto reply =
            shell.control("POST", std::string("/shell/window/") + kPage + "/invoke/api_bridge",
                          json{{"origin", "http://velto.localhost"},
                               {"args", {{"request", {{"method", "GET"}, {"url", service.base_url() + path}}}}}}
                              .dump());
        if (reply.status == 200) return reply.body["ok"];
        return reply.body.value("error", json("<no answer>"));
    }
    // Waits up to `limit` for the log line.
    bool logged(const std::string& line, std::chrono::seconds limit) {
        for (auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
            if (log_has(line)) return true;
            std::this_thread::sleep_for(200ms);
        }
        return log_has(line);
    }
};

TEST_F(NotesSyncTest, NotesOpenFromTheCopiesOnceTheServiceIsGone) {
    ChildProcess velto(velto_binary(), {}, home.env);
    DevShellClient shell(velto);
    ready(shell);
    // The first look comes 5 s after the start; one that found nobody signed in looks again a minute later.
    ASSERT_TRUE(logged("notes sync: Done { notes: 2, read: 2 }", 90s)) << log();
    EXPECT_EQ(service.requests_to("GET", std::string("/v1/recordings/") + kRoadmap + "/organization").size(), 1u);

    // The screens window shows a page of the pack.
    command(shell, "open_web", {{"path", "/notes/welcome"}});
    arrives(shell, kPage, "http://velto.localhost/notes/welcome");
    service.stop();
    const json list = request(shell, "/v1/recordings");
    ASSERT_TRUE(list.is_object()) << list.dump();
    EXPECT_EQ(list["offline"], true);
    EXPECT_EQ(json::parse(list["text"].get<std::string>())["items"].size(), 2u);
    const json detail = request(shell, std::string("/v1/recordings/") + kBudget + "/detail");
    ASSERT_TRUE(detail.is_object()) << detail.dump();
    EXPECT_EQ(detail["offline"], true);
    EXPECT_NE(detail["text"].get<std::string>().find("Numbers for next year"), std::string::npos);
    const json found = request(shell, "/v1/recordings/search?q=budget");
    ASSERT_TRUE(found.is_object()) << found.dump();
    EXPECT_EQ(found["offline"], true);
    const auto hits = json::parse(found["text"].get<std::string>());
    ASSERT_EQ(hits["total"], 1) << hits.dump();
    EXPECT_EQ(hits["items"][0]["id"], kBudget);

    EXPECT_EQ(shell.control("POST", "/shell/tray/menu/quit").status, 200);
    EXPECT_EQ(velto.wait(), 0);
}

TEST_F(NotesSyncTest, AMeteredConnectionKeepsOnlyWhatIsOpened) {
    ChildProcess velto(velto_binary(), {}, home.env);
    DevShellClient shell(velto);
    ASSERT_EQ(shell.control("POST", "/shell/desktop/network", json{{"metered", true}, {"name", "Phone"}}.dump()).status,
              200);
    ready(shell);
    ASSERT_TRUE(logged("notes sync: metered connection, only opened notes are kept", 90s)) << log();
    // The tray's recent notes still ask for the list; the sync reads no note.
    EXPECT_TRUE(service.requests_to("GET", std::string("/v1/recordings/") + kBudget + "/detail").empty());
    EXPECT_TRUE(service.requests_to("GET", std::string("/v1/recordings/") + kRoadmap + "/organization").empty());

    EXPECT_EQ(shell.control("POST", "/shell/tray/menu/quit").status, 200);
    EXPECT_EQ(velto.wait(), 0);
}

}  // namespace
}  // namespace velto::test::notes_sync_e2e_test
