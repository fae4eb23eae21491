// A meeting's notes ready in the real velto: Ann's watched recording is looked at once she is
// signed in, one notice tells her (in her own group, its button the open-note link), a click on the
// button comes back as a second start that opens her interface at the note, and her sign-out takes
// her notices and her watched recordings away.
#include <gtest/gtest.h>

#include <chrono>

#include "tests/support/signed_in_run.h"

namespace velto::test::note_alerts_test {
namespace {

using nlohmann::json;
constexpr const char* kReady = "rec-ready-1";
constexpr const char* kStillWorking = "rec-working-2";
constexpr const char* kBob = "0b1d5a3c-2f44-4c8e-9f10-3a5b6c7d8e9f";

class NoteAlertsTest : public SignedInRun {
protected:
    NoteAlertsTest() : SignedInRun("unused") {
        service.on(
            "GET", std::string("/v1/recordings/") + kReady + "/jobs",
            ScriptedResponse::json(
                200, json{{"recordingId", kReady},
                          {"recordingStatus", "ready"},
                          {"jobs", json::array({{{"id", "j1"}, {"type", "summarization"}, {"status", "succeeded"}}})}}
                         .dump()));
        service.on(
            "GET", std::string("/v1/recordings/") + kStillWorking + "/jobs",
            ScriptedResponse::json(
                200, json{{"recordingId", kStillWorking},
                          {"recordingStatus", "stored"},
                          {"jobs", json::array({{{"id", "j2"}, {"type", "summarization"}, {"status", "running"}}})}}
                         .dump()));
        web.on("HEAD", "/", ScriptedResponse::json(200, ""));
        home.env["VELTO_WEB_URL"] = web.base_url();
        service.on("POST", "/v1/auth/web-session/app-codes", ScriptedResponse::json(200, R"({"code":"code-7"})"));
    }
    std::string watched() const { return read_text(data() / "notes-watch.json"); }
    json toasts(DevShellClient& shell) { return shell.control("GET", "/shell/opened").body["toasts"]; }

    FakeHttpService web;
};

TEST_F(NoteAlertsTest, ANoteReadyIsToldOnceOpensAtItsPageAndLeavesWithTheSignOut) {
    const auto now =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    std::filesystem::create_directories(data());
    write_text(data() / "notes-watch.json",
               json::array({{{"owner", kAnn}, {"recordingId", kReady}, {"sinceMs", now}},
                            {{"owner", kAnn}, {"recordingId", kStillWorking}, {"sinceMs", now}},
                            {{"owner", kBob}, {"recordingId", "rec-bobs"}, {"sinceMs", now}}})
                   .dump());
    ChildProcess velto(velto_binary(), {}, home.env);
    DevShellClient shell(velto);
    ASSERT_TRUE(shell.ok());
    ASSERT_TRUE(sign_in(shell));

    // About 20 s after her sign-in: one notice in her group, its launch and its button the note's link.
    const std::string link = std::string("com.velto.dictation://open-note/") + kReady;
    ASSERT_TRUE(eventually([&] { return toasts(shell).size() == 1; }, std::chrono::seconds(40))) << log();
    const auto toast = toasts(shell)[0];
    EXPECT_EQ(toast["group"], "v7c9e6679742540d");
    EXPECT_EQ(toast["lines"], json::array({"velto", "Your note is ready"}));
    EXPECT_EQ(toast["launch"], link);
    EXPECT_EQ(toast["buttons"], json::array({{{"label", "Open note"}, {"link", link}}}));
    EXPECT_TRUE(eventually([&] { return watched().find(kReady) == std::string::npos; })) << watched();
    EXPECT_NE(watched().find(kStillWorking), std::string::npos);
    EXPECT_TRUE(service.requests_to("GET", "/v1/recordings/rec-bobs/jobs").empty());

    // Her click on the button: velto opens her interface at the note's page.
    const auto clicked = shell.control("POST", "/shell/toasts/0/click", R"({"button":0})");
    ASSERT_EQ(clicked.status, 200) << clicked.body.dump();
    EXPECT_TRUE(eventually([&] {
        for (const auto& r : service.requests_to("POST", "/v1/auth/web-session/app-codes"))
            if (r.body.find(std::string("/recordings/") + kReady) != std::string::npos) return true;
        return false;
    })) << log();
    EXPECT_TRUE(eventually([&] {
        return shell.control("GET", "/shell/window/velto/webview").body.value("url", "").starts_with(web.base_url());
    })) << log();

    // Her sign-out: her notices and her watched recordings go; another person's entry stays.
    const auto done = shell.invoke("home", "sign_out", json::object());
    ASSERT_EQ(done.status, 200) << done.body.dump();
    EXPECT_TRUE(eventually([&] { return toasts(shell).empty(); })) << log();
    EXPECT_TRUE(eventually([&] { return watched().find(kStillWorking) == std::string::npos; })) << watched();
    EXPECT_NE(watched().find("rec-bobs"), std::string::npos);

    EXPECT_EQ(shell.control("POST", "/shell/tray/menu/quit").status, 200);
    EXPECT_EQ(velto.wait(), 0);
}

}  // namespace
}  // namespace velto::test::note_alerts_test
