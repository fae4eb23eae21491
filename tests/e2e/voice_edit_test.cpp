// Voice edit through the real velto: text selected in the editor on the simulated desktop, the
// voice-edit keys held while a spoken instruction plays into the simulated microphone (the cloud
// engine, a loopback fake, answers its transcript), and on release the selection replaced by the
// rewrite of a language model on this PC (a loopback fake of the local model server) or of the
// service's ask endpoint. A password field is never read, and the log keeps nothing of the text. A
// question for the person shows on the home page's card, over the web window.
#include <gtest/gtest.h>

#include "tests/support/signed_in_run.h"

namespace velto::test::voice_edit_test {
namespace {

using nlohmann::json;
constexpr const char* kInstruction = "make it more formal";
constexpr const char* kText = "please call me tomorrow";
constexpr const char* kSelected = "call me tomorrow";
// Dictation is Ctrl + Win; voice edit adds Shift to it.
constexpr std::uint16_t kLeftShift = 160, kLeftCtrl = 162, kLeftWin = 91;

class VoiceEditTest : public SignedInRun {
protected:
    VoiceEditTest() : SignedInRun(kInstruction) { home.env["VELTO_LOCAL_MODEL_URL"] = local.base_url(); }

    // Ann's settings: voice edit on, both rewriters allowed.
    void prepare() {
        const json ann = json::array({kAnn});
        settings(json{{"speechMode", "server"},
                      {"shortcut", "Ctrl+Win"},
                      {"voiceEdit", true},
                      {"voiceEditLocalFor", ann},
                      {"voiceEditLocalAnsweredFor", ann},
                      {"voiceEditCloudFor", ann},
                      {"voiceEditCloudAnsweredFor", ann},
                      {"language", "en"},
                      {"playSounds", true}});
    }
    void local_model_lists(bool a_model) {
        local.on("GET", "/api/tags",
                 a_model ? ScriptedResponse::json(200, R"({"models":[{"name":"qwen3:1.7b"}]})")
                         : ScriptedResponse::json(200, R"({"models":[]})"));
    }
    void local_model_answers(const std::string& answer) {
        local_model_lists(true);
        local.on("POST", "/api/chat", ScriptedResponse::json(200, json{{"message", {{"content", answer}}}}.dump()));
    }
    void post(DevShellClient& shell, const std::string& path, const json& body) {
        const auto reply = shell.control("POST", path, body.dump());
        EXPECT_EQ(reply.status, 200) << path << ": " << reply.body.dump();
    }
    json editor(DevShellClient& shell) { return app(shell, "notepad.exe"); }
    // Waits for the home window, signs Ann in, brings the editor to the front and selects part of
    // its text.
    void ready_with_selection(DevShellClient& shell) {
        ready(shell);
        if (HasFatalFailure()) return;
        post(shell, "/shell/desktop/type", json{{"text", kText}});
        select_the_words(shell);
    }
    void select_the_words(DevShellClient& shell) {
        post(shell, "/shell/desktop/select", json{{"start", 7}, {"end", 23}});
    }
    // Holds Shift + Ctrl + Win while the instruction plays, then lets go; waits until the log holds
    // the indicator line `end` `times` times.
    void edit_by_voice(DevShellClient& shell, const std::string& end, std::size_t times) {
        const double seconds = say(shell, kInstruction);
        const std::size_t listening = count_in_log("indicator: listening");
        for (std::uint16_t vk : {kLeftShift, kLeftCtrl, kLeftWin}) key(shell, vk, true);
        ASSERT_TRUE(eventually([&] { return count_in_log("indicator: listening") > listening; })) << log();
        std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(seconds * 1000) + 300));
        for (std::uint16_t vk : {kLeftWin, kLeftCtrl, kLeftShift}) key(shell, vk, false);
        ASSERT_TRUE(eventually([&] { return count_in_log("indicator: " + end) >= times; })) << log();
    }

    FakeHttpService local;  // the local model server
};

TEST_F(VoiceEditTest, TheLocalModelOrElseTheServiceRewritesTheSelection) {
    prepare();
    local_model_answers("ring me tomorrow");
    service.on("POST", "/v1/ask", ScriptedResponse::json(200, R"({"answer":"phone me tomorrow"})"));
    ChildProcess velto(velto_binary(), {}, home.env);
    DevShellClient shell(velto);
    ready_with_selection(shell);
    if (HasFatalFailure()) return;
    const json clipboard_before = desktop(shell)["clipboard"];

    // A model on this PC, allowed: it rewrites, and the service is never asked.
    edit_by_voice(shell, "notice voiceEdit.done", 1);
    if (HasFatalFailure()) return;
    EXPECT_EQ(editor(shell)["text"], "please ring me tomorrow");
    const auto chats = local.requests_to("POST", "/api/chat");
    ASSERT_EQ(chats.size(), 1u);
    const json chat = json::parse(chats[0].body);
    EXPECT_EQ(chat["messages"][1]["content"], kSelected);
    EXPECT_NE(chat["messages"][0]["content"].get<std::string>().find(kInstruction), std::string::npos);
    EXPECT_TRUE(service.requests_to("POST", "/v1/ask").empty());
    // The instruction went to the cloud engine as the recorded sound.
    EXPECT_EQ(service.requests_to("POST", "/v1/openai/transcribe-ad-hoc").size(), 1u);

    // No model on this PC any more: the service's ask endpoint rewrites the new selection.
    local_model_lists(false);
    select_the_words(shell);  // "ring me tomorrow"
    edit_by_voice(shell, "notice voiceEdit.done", 2);
    if (HasFatalFailure()) return;
    EXPECT_EQ(editor(shell)["text"], "please phone me tomorrow");
    const auto asks = service.requests_to("POST", "/v1/ask");
    ASSERT_EQ(asks.size(), 1u);
    const json ask = json::parse(asks[0].body);
    EXPECT_EQ(ask["attachments"][0]["text"], "ring me tomorrow");
    EXPECT_NE(ask["prompt"].get<std::string>().find(kInstruction), std::string::npos);
    EXPECT_EQ(asks[0].header("Authorization"), "Bearer token-from-the-browser");
    EXPECT_EQ(local.requests_to("POST", "/api/chat").size(), 1u);
    EXPECT_EQ(desktop(shell)["clipboard"], clipboard_before);

    quit(shell, velto);
    // The log tells what happened, never the text, the instruction or an answer.
    const std::string kept = log();
    EXPECT_NE(kept.find("voice edit: rewritten by Local"), std::string::npos) << kept;
    EXPECT_NE(kept.find("voice edit: rewritten by Cloud"), std::string::npos) << kept;
    for (const char* secret : {"call me", "ring me", "phone me", "more formal"})
        EXPECT_EQ(kept.find(secret), std::string::npos) << secret << " in\n" << kept;
}

TEST_F(VoiceEditTest, AQuestionShowsTheHomePagesCardOverTheWebWindow) {
    // Voice edit on, but Ann has not answered whether the service may rewrite, and no model runs
    // on this PC.
    settings(json{{"speechMode", "server"}, {"shortcut", "Ctrl+Win"}, {"voiceEdit", true}, {"language", "en"}});
    local_model_lists(false);
    FakeHttpService web;
    web.on("HEAD", "/", ScriptedResponse::json(200, ""));
    home.env["VELTO_WEB_URL"] = web.base_url();
    service.on("POST", "/v1/auth/web-session/app-codes", ScriptedResponse::json(200, R"({"code":"code-7"})"));
    ChildProcess velto(velto_binary(), {}, home.env);
    DevShellClient shell(velto);
    ready_with_selection(shell);
    if (HasFatalFailure()) return;
    // Her web window, open at the web application's start page.
    arrives(shell, "velto", web.base_url() + "/sign-in/app-handover?code=code-7");
    post(shell, "/shell/window/velto/navigate", json{{"url", web.base_url() + "/"}});
    arrives(shell, "velto", web.base_url() + "/");

    const double seconds = say(shell, kInstruction);
    for (std::uint16_t vk : {kLeftShift, kLeftCtrl, kLeftWin}) key(shell, vk, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(seconds * 1000) + 300));
    for (std::uint16_t vk : {kLeftWin, kLeftCtrl, kLeftShift}) key(shell, vk, false);

    // The question is the home page's card, laid over the web window; the web page stays where it was.
    json layer;
    ASSERT_TRUE(eventually([&] {
        for (const auto& w : shell.windows())
            if (w.value("label", "") == "home-notice") layer = w;
        return layer.is_object();
    })) << log();
    EXPECT_EQ(layer["parent"], "velto");
    EXPECT_TRUE(eventually([&] {
        const auto status = shell.invoke("home-notice", "status", json::object()).body;
        return status.contains("ok") && status["ok"].value("voiceEditCloudQuestion", false);
    })) << log();
    EXPECT_EQ(webview(shell, "velto").value("url", ""), web.base_url() + "/");
    EXPECT_EQ(editor(shell)["text"], kText);
    EXPECT_TRUE(service.requests_to("POST", "/v1/ask").empty());
}

TEST_F(VoiceEditTest, APasswordFieldIsNeverRead) {
    prepare();
    local_model_answers("ring me tomorrow");
    ChildProcess velto(velto_binary(), {}, home.env);
    DevShellClient shell(velto);
    ready_with_selection(shell);
    if (HasFatalFailure()) return;
    const json clipboard_before = desktop(shell)["clipboard"];
    post(shell, "/shell/desktop/password", json{{"password", true}});
    EXPECT_EQ(editor(shell)["password"], true);

    edit_by_voice(shell, "message voiceEdit.secureField", 1);
    if (HasFatalFailure()) return;
    EXPECT_EQ(editor(shell)["text"], kText);
    EXPECT_TRUE(local.requests_to("POST", "/api/chat").empty());
    EXPECT_TRUE(service.requests_to("POST", "/v1/ask").empty());
    EXPECT_EQ(desktop(shell)["clipboard"], clipboard_before) << "nothing was copied";

    quit(shell, velto);
}

}  // namespace
}  // namespace velto::test::voice_edit_test
