// What Ann leaves on this PC, with the real velto: a take held until she agrees to processing is
// listed by the status and makes the sign-out ask; after her yes nothing of hers is left in the
// data folder but the takes that wait for her agreement. Once she agrees the held take goes through.
#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <set>
#include <thread>

#include "tests/support/signed_in_run.h"

namespace velto::test::sign_out_removes_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class SignOutRemovesTest : public SignedInRun {
protected:
    SignOutRemovesTest() : SignedInRun("see you on wednesday") {
        service.on("GET", "/v1/me/processing-consent", [this](const RecordedRequest&) {
            return ScriptedResponse::json(200, consent_active ? R"({"state":"active"})" : R"({"state":"not_granted"})");
        });
        service.on("POST", "/v1/me/sessions/current/sign-out", ScriptedResponse::json(204, ""));
    }
    // Holds Ctrl + Win while a sentence plays, lets go, and waits for the log line that ends it.
    void dictate(DevShellClient& shell, const std::string& end) {
        const std::size_t ends = count_in_log(end);
        SignedInRun::dictate(shell, "see you on wednesday");
        ASSERT_TRUE(eventually([&] { return count_in_log(end) > ends; })) << log();
    }
    // Every file below the data folder (empty folders hold nothing of anyone), as paths relative to it.
    std::set<std::string> everything() const {
        std::set<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(data()))
            if (!e.is_directory()) out.insert(fs::relative(e.path(), data()).generic_string());
        return out;
    }

    std::atomic<bool> consent_active{true};
};

TEST_F(SignOutRemovesTest, AHeldTakeIsListedAndAskedForAndTheYesLeavesOnlyWhatWaitsForAnn) {
    settings(json{{"speechMode", "server"}, {"shortcut", "Ctrl+Win"}, {"language", "en"}});
    ChildProcess velto(velto_binary(), {}, home.env);
    DevShellClient shell(velto);
    ready(shell);
    if (HasFatalFailure()) return;

    // One dictation goes through; the next is held until Ann agrees to processing.
    dictate(shell, "indicator: done");
    if (HasFatalFailure()) return;
    consent_active = false;
    dictate(shell, "take kept on this PC until the person agrees to processing");
    if (HasFatalFailure()) return;

    const json status = command(shell, "status");
    ASSERT_EQ(status["dictationsAwaitingAgreeIds"].size(), 1u) << status.dump();
    const std::string id = status["dictationsAwaitingAgreeIds"][0];
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9]+-[0-9]+"))) << id;
    const fs::path held = data() / "dictations-held" / (std::string("user-") + kAnn) / (id + ".velto-audio");
    EXPECT_TRUE(fs::exists(held));
    EXPECT_TRUE(fs::exists(data() / "read-store" / "owner.bin")) << "Ann's store is open";

    // The sign-out asks, counting the held take; the yes signs out.
    const json question = command(shell, "sign_out");
    EXPECT_EQ(question["ask"], true) << question.dump();
    EXPECT_EQ(question["waiting"], 1);
    EXPECT_EQ(question["historyItems"], 1);
    EXPECT_EQ(question["totalsDictations"], 1);
    EXPECT_EQ(question["person"], kAnn);
    const json done = command(shell, "sign_out", {{"confirm", question}});
    EXPECT_EQ(done["ask"], false) << done.dump();
    EXPECT_EQ(done["refused"], false);
    EXPECT_EQ(command(shell, "status")["signedIn"], false);

    // Left: the program's own files (the web profile's clear, which the dev shell never finishes,
    // keeps its marker) and the take that waits for Ann's agreement; her sealed copies, history,
    // totals and settings entries are gone.
    std::set<std::string> left = everything();
    const std::string waits = "dictations-held/user-" + std::string(kAnn);
    for (const std::string& own : {std::string("velto.log"), std::string("settings.json"), std::string("device-id"),
                                   std::string("signed-out-by-choice"), std::string("web-profile-clear.pending"),
                                   waits + "/" + id + ".velto-audio"})
        left.erase(own);
    EXPECT_EQ(left, std::set<std::string>()) << "left of Ann after her sign-out";
    EXPECT_EQ(read_text(data() / "settings.json").find(kAnn), std::string::npos);
    quit(shell, velto);
}

// The home page reads the consent; once it is active again the held take goes through.
TEST_F(SignOutRemovesTest, AHeldTakeGoesThroughWhenTheHomePageFindsTheConsentActive) {
    settings(json{{"speechMode", "server"}, {"shortcut", "Ctrl+Win"}, {"language", "en"}});
    ChildProcess velto(velto_binary(), {}, home.env);
    DevShellClient shell(velto);
    ready(shell);
    if (HasFatalFailure()) return;
    consent_active = false;
    dictate(shell, "take kept on this PC until the person agrees to processing");
    if (HasFatalFailure()) return;
    EXPECT_EQ(command(shell, "consent_active"), "not_granted");
    EXPECT_EQ(command(shell, "status")["dictationsAwaitingAgreeIds"].size(), 1u);

    consent_active = true;
    EXPECT_EQ(command(shell, "consent_active"), "active");
    EXPECT_TRUE(eventually([&] { return command(shell, "status")["dictationsAwaitingAgreeIds"].empty(); })) << log();
    EXPECT_TRUE(eventually([&] { return command(shell, "history").size() == 1; })) << log();
    quit(shell, velto);
}

}  // namespace
}  // namespace velto::test::sign_out_removes_test
