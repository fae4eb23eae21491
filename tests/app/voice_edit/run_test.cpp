/*
 * Runs whole voice edits against simulated devices and loopback servers, and checks what the
 * person sees, what lands in the editor and what the log keeps. A test sets the person's answers
 * with allow(), scripts the replies of the local model or the service, then calls run_once(),
 * which builds a fresh flow and take and hands them to run(). Results are read back from the
 * recording interface, the editor's text, the requests the fakes received and the kept log. The
 * running flag, the in-flight count and the question slots outlive a run, so tests that set them
 * must put them back or clear them. The last test needs no rig: it maps errors to message keys and
 * log reasons.
 */
#include "app/voice_edit/run.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/app/voice_edit/voice_edit_rig.h"

namespace velto::app::voice_edit {
namespace {

using core::service::ApiError;
using core::transform::TransformError;
using test::ScriptedResponse;
using Answers = core::settings::VoiceEditAnswers;

class VoiceEditRun : public test_support::VoiceEditRig {
protected:
    // The defaults, one second at loudness 0.3, are long and loud enough to count as speech; tests
    // of the hearing rules pass smaller values.
    void run_once(double seconds = 1.0, float loudness = 0.3f) { run(flow(), heard_take(seconds, loudness)); }
    void ask_answers(ScriptedResponse reply) { service.on("POST", "/v1/ask", std::move(reply)); }
    // Nothing of the selection, the instruction or an answer reached the log.
    void expect_private_log(std::string_view answer) {
        const auto text = log->text();
        // The answer differs from test to test, so the caller passes a piece of it; the selection
        // and the spoken instruction are the same ones the rig sets up.
        for (std::string_view secret : {std::string_view("call me tomorrow"), std::string_view("more formal"), answer})
            EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in\n" << text;
    }
};

TEST_F(VoiceEditRun, TheLocalModelRewritesTheSelectionInPlace) {
    allow({.local = true, .local_answered = true});
    local_model_answers("Please call me tomorrow.");
    run_once();
    // The selection begins at offset 7, after "please ", so that word stays and the answer is put
    // in with its own capital: "please " + "Please call me tomorrow."
    EXPECT_EQ(editor_text(), "please Please call me tomorrow.");
    EXPECT_EQ(edit_ui.all(), (std::vector<std::string>{"working voiceEdit.understanding", "working voiceEdit.rewriting",
                                                       "usage voice_edit_used", "notice voiceEdit.done"}));
    const auto chats = local.requests_to("POST", "/api/chat");
    ASSERT_EQ(chats.size(), 1u);
    const auto body = nlohmann::json::parse(chats[0].body);
    // The selected text travels as a message of its own, while the spoken instruction is part of
    // the first message. Mixing them would let selected text read as an instruction.
    EXPECT_EQ(body["messages"][1]["content"], "call me tomorrow");
    EXPECT_NE(body["messages"][0]["content"].get<std::string>().find("make it more formal"), std::string::npos);
    // The engine is asked without a fixed language and without hints.
    EXPECT_FALSE(spoken.seen->language.has_value());
    EXPECT_TRUE(spoken.seen->hints.empty());
    const auto text = log->text();
    // The log gives lengths instead of text: "call me tomorrow" is 16 characters and the answer
    // with its full stop is 24.
    EXPECT_NE(text.find("voice edit: 16 characters selected, read by Automation"), std::string::npos) << text;
    EXPECT_NE(text.find("voice edit: rewritten by Local, 24 characters"), std::string::npos) << text;
    expect_private_log("Please call me");
    // Both must be back at rest when run() returns; a flag left set would make the next run end at
    // once.
    EXPECT_EQ(voice_edits_in_flight().load(), 0);
    EXPECT_FALSE(voice_edit_running().load());
}

TEST_F(VoiceEditRun, WithoutALocalServerTheServiceRewrites) {
    // The local question is left unanswered and no model list is scripted, so with no local model
    // to ask about, the run goes straight to the service.
    allow({.cloud = true, .cloud_answered = true});
    ask_answers(ScriptedResponse::json(200, R"({"answer":"ring me tomorrow"})"));
    run_once();
    EXPECT_EQ(editor_text(), "please ring me tomorrow");
    EXPECT_EQ(edit_ui.all(),
              (std::vector<std::string>{"working voiceEdit.understanding", "working voiceEdit.rewritingCloud",
                                        "usage voice_edit_used", "notice voiceEdit.done"}));
    const auto asks = service.requests_to("POST", "/v1/ask");
    ASSERT_EQ(asks.size(), 1u);
    // The selection is sent as an attachment, apart from the question itself.
    EXPECT_EQ(nlohmann::json::parse(asks[0].body)["attachments"][0]["text"], "call me tomorrow");
    expect_private_log("ring me");
}

TEST_F(VoiceEditRun, TheQuestionsComeBeforeAnyRewrite) {
    struct Case {
        Answers answers;
        bool local_server;
        bool signed_in_token;
        std::string shown;
    };
    const Case cases[] = {
        // A local model and the local question never answered: asked, even with the cloud allowed.
        {{.cloud = true, .cloud_answered = true}, true, true, "message voiceEdit.localQuestion"},
        // Local answered no, cloud never answered.
        {{.local_answered = true}, true, true, "message voiceEdit.cloudQuestion"},
        {{}, false, true, "message voiceEdit.cloudQuestion"},
        // Nothing allowed, both answered.
        {{.cloud_answered = true, .local_answered = true}, true, true, "message voiceEdit.noModel"},
    };
    for (const auto& c : cases) {
        // Without this, a question asked in one case would still be pending in the next and spoil
        // its checks for "not asked".
        detail::reset_questions();
        // Empties the record too, so that "home" and "pending-changed" can come just from this
        // case.
        edit_ui.seen.clear();
        allow(c.answers);
        if (c.local_server)
            local_model_answers("x");
        else
            local.on("GET", "/api/tags", ScriptedResponse::json(404, "{}"));
        run_once();
        // The message is the last thing shown, so opening the main window and announcing the
        // pending question come before it.
        EXPECT_EQ(edit_ui.last(), c.shown);
        EXPECT_EQ(editor_text(), "please call me tomorrow");
        const bool asked_local = c.shown.ends_with("localQuestion");
        const bool asked_cloud = c.shown.ends_with("cloudQuestion");
        EXPECT_EQ(question_is_for(Question::Local, std::string(test_support::kAnn)), asked_local) << c.shown;
        EXPECT_EQ(question_is_for(Question::Cloud, std::string(test_support::kAnn)), asked_cloud) << c.shown;
        const auto seen = edit_ui.all();
        // A question opens the home window and emits "pending-changed"; the plain refusal
        // "noModel" does neither, since there is nothing to answer.
        const bool homed = std::find(seen.begin(), seen.end(), "home") != seen.end();
        EXPECT_EQ(homed, asked_local || asked_cloud) << c.shown;
        EXPECT_EQ(std::find(seen.begin(), seen.end(), "event pending-changed") != seen.end(), homed) << c.shown;
    }
    // Checked after the loop, so it covers the four cases together: no text left for either model
    // while an answer was missing or was no.
    EXPECT_TRUE(local.requests_to("POST", "/api/chat").empty());
    EXPECT_TRUE(service.requests_to("POST", "/v1/ask").empty());
}

TEST_F(VoiceEditRun, FailedRewritesShowTheirKey) {
    allow({.cloud = true, .cloud_answered = true});
    // Covers failures of the service and answers that arrive but are not used. An answer that
    // opens with a preface line is refused. One that equals the selection once its outer spaces
    // are gone is reported as a notice, not as a failure: " call me tomorrow " against "call me
    // tomorrow".
    const std::pair<ScriptedResponse, std::string> cases[] = {
        {ScriptedResponse::json(429, R"({"error":"usage_quota_exceeded"})"), "message error.quota"},
        {ScriptedResponse::json(409, R"({"error":"processing_consent_reconfirmation_required"})"),
         "message error.consentRequired"},
        {ScriptedResponse::json(500, "{}"), "message voiceEdit.failed"},
        {ScriptedResponse::json(403, R"({"error":"feature_off"})"), "message voiceEdit.notAllowed"},
        {ScriptedResponse::json(200, R"({"answer":"Sure! Here is the rewritten text:\nRing me."})"),
         "message voiceEdit.unusable"},
        {ScriptedResponse::json(200, R"({"answer":" call me tomorrow "})"), "notice voiceEdit.unchanged"},
    };
    for (const auto& [reply, shown] : cases) {
        ask_answers(reply);
        run_once();
        EXPECT_EQ(edit_ui.last(), shown);
        // Since no case changes the text, the next one starts from the same editor content.
        EXPECT_EQ(editor_text(), "please call me tomorrow");
    }
    // The refused answer must not reach the log either, although its refusal is a failure worth
    // logging.
    expect_private_log("Ring me");
}

TEST_F(VoiceEditRun, ALocalAnswerThatIsRefusedFallsBackToTheService) {
    // Both are allowed, so the local model is tried first and the service is free to take over.
    allow({.cloud = true, .cloud_answered = true, .local = true, .local_answered = true});
    local_model_answers("Sure! Here is the rewritten text:\nRing me.");
    ask_answers(ScriptedResponse::json(200, R"({"answer":"ring me tomorrow"})"));
    run_once();
    EXPECT_EQ(editor_text(), "please ring me tomorrow");
    // The log names the rule that refused the answer, "preface", and not the answer's words.
    EXPECT_NE(log->text().find("voice edit: Local gave no usable rewrite: answer rejected: preface"), std::string::npos)
        << log->text();
}

TEST_F(VoiceEditRun, ARefusedSessionStartsTheSessionCheck) {
    allow({.cloud = true, .cloud_answered = true});
    ask_answers(ScriptedResponse::json(403, R"({"error":"account_homed_elsewhere"})"));
    run_once();
    const auto seen = edit_ui.all();
    // The message comes last, so the session check has already been started with the account's
    // token when the person reads it.
    EXPECT_EQ(edit_ui.last(), "message signin.homed");
    EXPECT_NE(std::find(seen.begin(), seen.end(), "check tok-ann"), seen.end());
}

TEST_F(VoiceEditRun, WhatIsHeardDecidesFirst) {
    allow({.cloud = true, .cloud_answered = true});
    ask_answers(ScriptedResponse::json(200, R"({"answer":"ring me tomorrow"})"));
    // At 0.3 seconds the take is too short to be an instruction: the indicator just hides, with no
    // message.
    run_once(0.3);
    EXPECT_EQ(edit_ui.all(), std::vector<std::string>{"hidden"});
    edit_ui.seen.clear();
    // Exact silence and near silence are told apart. Samples that are all 0.0 point to the
    // microphone being blocked by a privacy setting, while 0.001 shows that a signal arrives but
    // is too weak to hold speech.
    run_once(1.0, 0.0f);
    EXPECT_EQ(edit_ui.last(), "message error.micPrivacy");
    run_once(1.0, 0.001f);
    EXPECT_EQ(edit_ui.last(), "message dictation.noSound");
    // The service is allowed and has an answer ready, so an empty request list shows that the
    // sound check stops the run before any rewrite.
    EXPECT_TRUE(service.requests_to("POST", "/v1/ask").empty());
    EXPECT_EQ(editor_text(), "please call me tomorrow");
}

TEST_F(VoiceEditRun, AServerInstructionNeedsProcessingConsent) {
    allow({.cloud = true, .cloud_answered = true});
    // With consent withdrawn, the run fails while the instruction is being turned into text,
    // before a rewrite is tried. The log line therefore speaks of the instruction and not of the
    // rewrite.
    serve("withdrawn");
    run_once();
    EXPECT_EQ(edit_ui.last(), "message error.consentRequired");
    EXPECT_NE(log->text().find("voice edit: the instruction was not understood:"), std::string::npos);
    EXPECT_NE(log->text().find("processing consent required"), std::string::npos);
}

TEST_F(VoiceEditRun, ASecondRunWhileOneWorksEndsAtOnce) {
    // Set by hand to stand for a run in progress. The second run must leave without showing
    // anything, because the interface belongs to the first.
    voice_edit_running().store(true);
    run_once();
    // The flag outlives this test, so leaving it set would end the runs of later tests at once.
    voice_edit_running().store(false);
    EXPECT_TRUE(edit_ui.all().empty());
    // The refused run must not leave itself counted.
    EXPECT_EQ(voice_edits_in_flight().load(), 0);
}

TEST_F(VoiceEditRun, APasswordFieldIsRefusedWithoutACopy) {
    allow({.cloud = true, .cloud_answered = true});
    platform::sim::SimApp box;
    box.password_field = true;
    const auto vault = desk.add("keepass.exe", "hunter2", box);
    desk.desktop.select(vault, 0, 7);
    // The rig put its editor in front; the take reads the foreground window, so the password box
    // has to replace it before run_once().
    desk.desktop.set_foreground(vault);
    run_once();
    EXPECT_EQ(edit_ui.last(), "message voiceEdit.secureField");
    // No injected input means no copy keystroke was sent, so the field's content never got to the
    // clipboard.
    EXPECT_TRUE(desk.desktop.injected().empty());
}

TEST(VoiceEditKeys, FailedRewritesAndTheirLogReasons) {
    using K = TransformError::Kind;
    // Each row holds an error, the key of the message shown and the reason written to the log.
    // Rows for the same HTTP status differ on purpose: a 403 with the code account_homed_elsewhere
    // leads to the sign-in message, a bare 403 to "notAllowed". Where a code is known it goes into
    // the reason, as in "cloud boom"; the detail of a network error does not, so "timed out"
    // becomes "cloud offline".
    const std::tuple<TransformError, std::string_view, std::string> cases[] = {
        {TransformError::of(K::NothingToRewrite), "voiceEdit.nothingSelected", "nothing to rewrite"},
        {TransformError::of(K::TooLong), "voiceEdit.tooLong", "text too long"},
        {TransformError::of(K::NoModel), "voiceEdit.noModel", "no model"},
        {TransformError::rejected("preface"), "voiceEdit.unusable", "answer rejected: preface"},
        {TransformError::of(K::LocalFailed), "voiceEdit.failed", "the local model failed"},
        {TransformError::from_cloud(ApiError::unauthorized()), "error.signInFirst", "cloud error"},
        {TransformError::from_cloud(ApiError::consent_required()), "error.consentRequired", "cloud error"},
        {TransformError::from_cloud(ApiError::quota_exceeded(core::service::QuotaLimit::Once)), "error.quota",
         "cloud error"},
        {TransformError::from_cloud(ApiError::quota_exceeded(core::service::QuotaLimit::Daily)), "error.quotaDaily",
         "cloud error"},
        {TransformError::from_cloud(ApiError::quota_exceeded(core::service::QuotaLimit::Usage)), "error.quotaUsage",
         "cloud error"},
        {TransformError::from_cloud(ApiError::rate_limited(3)), "error.busy", "cloud error"},
        {TransformError::from_cloud(ApiError::http_status(403, "account_homed_elsewhere")), "signin.homed",
         "cloud account_homed_elsewhere"},
        {TransformError::from_cloud(ApiError::http_status(403)), "voiceEdit.notAllowed", "cloud error"},
        {TransformError::from_cloud(ApiError::http_status(500, "boom")), "voiceEdit.failed", "cloud boom"},
        {TransformError::from_cloud(ApiError::network("timed out")), "error.offline", "cloud offline"},
        {TransformError::from_cloud(ApiError::blocked_by(core::net::NetworkBlock::ProxyAuth)), "network.proxyAuth",
         "cloud blocked"},
        {TransformError::from_cloud(ApiError::decode("the ask answer had no text")), "voiceEdit.failed",
         "cloud unreadable answer"},
        {TransformError::from_cloud(ApiError::upload("x")), "voiceEdit.failed", "cloud error"},
    };
    for (const auto& [error, key, reason] : cases) {
        EXPECT_EQ(error_key(error), key) << error.display();
        EXPECT_EQ(failure_reason(error), reason) << error.display();
    }
}

}  // namespace
}  // namespace velto::app::voice_edit
