// keep_account, send_email_code, check_email_code and check_totp_code against a loopback fake of
// the service, with the follow-ups counted.
#include "app/commands/account_commands.h"

#include <gtest/gtest.h>

#include "tests/support/fake_http_service.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace velto::app::commands {
namespace account_commands_test {

using test::ScriptedResponse;
constexpr const char* kAnn = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
constexpr const char* kRequestId = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr const char* kChallenge = "9b2f1c3e-1111-4a2b-8c3d-123456789abc";
const std::string kOwn = "/v1/deletion-requests/me";
const std::string kCancel = std::string("/v1/deletion-requests/") + kRequestId + "/cancel";
const std::string kSend = "/v1/me/security/email-code/challenge";
const std::string kVerify = kSend + "/" + kChallenge + "/verify";
const std::string kTotp = "/v1/me/security/totp/challenge";

struct Counts final : AccountFollowUps {
    int pending = 0, tray = 0, uploads = 0, naming = 0, checks = 0, changed = 0, ended = 0;
    std::vector<std::string> notified;
    void pending_changed() override { ++pending; }
    void refresh_tray() override { ++tray; }
    void notify_key(std::string_view key) override { notified.emplace_back(key); }
    void start_upload_pass() override { ++uploads; }
    void start_naming() override { ++naming; }
    void spawn_session_check(const std::string&) override { ++checks; }
    void person_changed() override { ++changed; }
    void session_ended() override { ++ended; }
};

ScriptedResponse error_reply(int status, std::string_view code) {
    return ScriptedResponse::json(status, fmt::format(R"({{"error":"{}","message":"m"}})", code));
}

class AccountCommands : public ::testing::Test {
protected:
    AccountCommands() {
        state = state::make_app_state(core::service::Environment::Prod, dir.path());
        state->api =
            std::make_shared<const core::service::ApiClient>(core::service::ApiClient::make(service.base_url()));
        state->session = std::make_shared<session::Session>(
            session::Session::Config{.client = core::auth::AuthClient::make(service.base_url())});
        state->session->set_gone(state->gone);
    }
    void sign_in() {
        ASSERT_EQ(state->session->keep_session({"tok-1", {kAnn, "ann@velto.test", "Ann"}}, session::CheckGeneration::No,
                                               0, std::nullopt),
                  session::KeepOutcome::Kept);
    }
    session::Session& session() { return *state->session; }
    std::size_t calls(const std::string& method, const std::string& path) {
        return service.requests_to(method, path).size();
    }

    test::FakeHttpService service;
    test::TempDir dir{"velto-account-commands"};
    std::shared_ptr<state::AppState> state;
    Counts ui;
};

TEST_F(AccountCommands, KeepAccountNobodySignedInAsksNothing) {
    EXPECT_EQ(keep_account(*state, ui), "failed");
    EXPECT_TRUE(service.requests().empty());
    EXPECT_EQ(ui.pending + ui.tray + ui.checks + ui.ended, 0);
}

TEST_F(AccountCommands, KeepAccountCancelsACancellableRequest) {
    sign_in();
    session().mark_deletion_requested("tok-1");
    session().set_person_replaced();
    service.on("GET", kOwn,
               ScriptedResponse::json(
                   200, fmt::format(R"({{"cancellable":true,"request":{{"id":"{}","x":1}}}})", kRequestId)));
    service.on("POST", kCancel, ScriptedResponse::json(200, "{}"));
    EXPECT_EQ(keep_account(*state, ui), "kept");
    EXPECT_EQ(service.requests_to("POST", kCancel).at(0).body, "{}");
    EXPECT_EQ(service.requests_to("GET", kOwn).at(0).header("authorization"), "Bearer tok-1");
    EXPECT_FALSE(session().deletion_requested());
    EXPECT_EQ(ui.notified, std::vector<std::string>{"account.kept"});
    EXPECT_EQ(ui.pending, 1);
    EXPECT_EQ(ui.tray, 1);
    EXPECT_EQ(ui.uploads, 1);
    EXPECT_EQ(ui.changed, 1) << "the person-changed mark is taken";
    EXPECT_FALSE(session().take_person_changed());
}

TEST_F(AccountCommands, KeepAccountLookUpAnswersWithoutACancel) {
    sign_in();
    struct Case {
        std::string reply;
        std::string answer;
    };
    const std::vector<Case> cases = {
        {fmt::format(R"({{"cancellable":false,"request":{{"id":"{}"}}}})", kRequestId), "inProgress"},
        {R"({"cancellable":true,"request":{"id":"1234"}})", "inProgress"},
        {R"({"cancellable":true,"request":{"id":"0f8fad5b-d9cb-469f-a165-70867728950g"}})", "inProgress"},
        {R"({"cancellable":true,"request":{}})", "inProgress"},
        {R"({"cancellable":"yes"})", "failed"},
        {"not json", "failed"},
    };
    for (const auto& c : cases) {
        ui = {};
        service.on("GET", kOwn, ScriptedResponse::json(200, c.reply));
        EXPECT_EQ(keep_account(*state, ui), c.answer) << c.reply;
        EXPECT_EQ(ui.pending, 0) << c.reply;
    }
    EXPECT_EQ(service.requests().size(), cases.size()) << "never a cancel call";
}

TEST_F(AccountCommands, KeepAccountWithoutARequestRechecksTheSession) {
    sign_in();
    const std::string me = R"({"user":{"id":"7c9e6679-7425-40de-944b-e07fc1f90ae7","email":"ann@velto.test"}})";
    // A null request, and an empty object: the re-check names the person; nothing pending is left.
    for (const auto* reply : {R"({"request":null,"cancellable":true})", "{}"}) {
        ui = {};
        session().mark_deletion_requested("tok-1");
        service.on("GET", kOwn, ScriptedResponse::json(200, reply));
        service.on("GET", "/v1/me", ScriptedResponse::json(200, me));
        EXPECT_EQ(keep_account(*state, ui), "kept") << reply;
        EXPECT_EQ(ui.pending, 1);
        EXPECT_EQ(ui.tray, 1);
        EXPECT_TRUE(ui.notified.empty()) << "no notification when nothing was called off";
        EXPECT_EQ(ui.uploads, 0);
    }
    // The deletion is still under way: failed.
    ui = {};
    service.on("GET", "/v1/me", error_reply(401, "account_deletion_in_progress"));
    EXPECT_EQ(keep_account(*state, ui), "failed");
    EXPECT_TRUE(session().deletion_requested());
    EXPECT_EQ(ui.pending + ui.ended, 0);
    // The re-check ends the session.
    service.on("GET", "/v1/me", error_reply(401, "account_deleted"));
    EXPECT_EQ(keep_account(*state, ui), "failed");
    EXPECT_EQ(ui.ended, 1);
    EXPECT_FALSE(session().is_signed_in());
}

TEST_F(AccountCommands, KeepAccountSortsEveryRefusal) {
    sign_in();
    test::LogCapture log;
    struct Case {
        ScriptedResponse reply;
        std::string answer;
        std::string logged;  // in the braces of the cancel's warning
        bool email = false, totp = false, setup_only = false;
        int checks = 0;
    };
    const std::vector<Case> cases = {
        {error_reply(403, "email_code_challenge_required"), "codeFirst", "email_code_challenge_required", true},
        {error_reply(403, "two_factor_required"), "codeFirst", "two_factor_required", false, true},
        {error_reply(403, "two_factor_setup_required"), "codeFirst", "two_factor_setup_required", false, true, true},
        {error_reply(403, "totp_challenge_required"), "codeFirst", "totp_challenge_required", false, true},
        {ScriptedResponse::json(401, "{}"), "failed", "no code", false, false, false, 1},
        {error_reply(409, "deletion_request_not_cancellable"), "inProgress", "deletion_request_not_cancellable"},
        {error_reply(400, "deletion_request_not_cancellable"), "inProgress", "deletion_request_not_cancellable"},
        {ScriptedResponse::json(500, "{}"), "failed", "no code"},
        {error_reply(403, "forbidden"), "failed", "forbidden"},
    };
    for (const auto& c : cases) {
        ui = {};
        session().clear_email_code_owed("tok-1");
        session().clear_totp_owed("tok-1");
        service.on(
            "GET", kOwn,
            ScriptedResponse::json(200, fmt::format(R"({{"cancellable":true,"request":{{"id":"{}"}}}})", kRequestId)));
        service.on("POST", kCancel, c.reply);
        EXPECT_EQ(keep_account(*state, ui), c.answer) << c.reply.body;
        EXPECT_TRUE(log.contains(fmt::format("keep my account: refused ({})", c.logged))) << c.reply.body;
        EXPECT_EQ(session().email_code_owed(), c.email) << c.reply.body;
        EXPECT_EQ(session().totp_owed(), c.totp) << c.reply.body;
        EXPECT_EQ(session().totp_setup_only(), c.setup_only) << c.reply.body;
        EXPECT_EQ(ui.checks, c.checks) << c.reply.body;
        EXPECT_EQ(ui.pending, c.answer == "codeFirst" ? 1 : 0) << c.reply.body;
    }
    // A refused look-up sorts the same way, without a log line.
    test::LogCapture quiet;
    service.on("GET", kOwn, error_reply(403, "email_code_challenge_required"));
    session().clear_email_code_owed("tok-1");
    EXPECT_EQ(keep_account(*state, ui), "codeFirst");
    EXPECT_TRUE(session().email_code_owed());
    EXPECT_FALSE(quiet.contains("keep my account"));
    EXPECT_FALSE(log.contains("tok-1"));
}

TEST_F(AccountCommands, SendEmailCodeStoresTheChallengeAndPassesTheWait) {
    EXPECT_TRUE(send_email_code(*state, ui).done) << "nobody signed in";
    sign_in();
    EXPECT_TRUE(send_email_code(*state, ui).done) << "no code owed";
    EXPECT_TRUE(service.requests().empty());
    session().mark_email_code_owed("tok-1");

    service.on(
        "POST", kSend,
        ScriptedResponse::json(
            200, fmt::format(
                     R"({{"challengeId":"{}","delivery":{{"destination":"a***@velto.test"}},"resendAfterSeconds":60}})",
                     kChallenge)));
    auto sent = send_email_code(*state, ui);
    EXPECT_FALSE(sent.done);
    EXPECT_EQ(sent.destination, "a***@velto.test");
    EXPECT_EQ(sent.waitSeconds, 60u);
    EXPECT_EQ(sent.error, std::nullopt);
    EXPECT_EQ(service.requests_to("POST", kSend).at(0).body, "{}");
    EXPECT_EQ(session().email_code_destination(), (std::pair<std::string, std::string>{kChallenge, "a***@velto.test"}));

    service.on("POST", kSend, ScriptedResponse::json(200, fmt::format(R"({{"challengeId":"{}"}})", kChallenge)));
    sent = send_email_code(*state, ui);
    EXPECT_EQ(sent.destination, "") << "no delivery: an empty text, not null";
    EXPECT_EQ(sent.waitSeconds, std::nullopt);

    // "abc" as the challenge id is stored nowhere.
    test::LogCapture log;
    service.on("POST", kSend, ScriptedResponse::json(200, R"({"challengeId":"abc","delivery":{"destination":"x"}})"));
    sent = send_email_code(*state, ui);
    EXPECT_EQ(sent.error, "processing.failed");
    EXPECT_TRUE(log.contains("e-mail code: not sent"));
    EXPECT_EQ(session().email_code_destination()->first, kChallenge);
}

TEST_F(AccountCommands, EmailCodeRefusalsBySendingAndChecking) {
    sign_in();
    struct Case {
        ScriptedResponse reply;
        CodeAnswer sending, checking;
        int checks = 0;
    };
    auto wrong = [](std::string e, std::optional<std::uint64_t> w = std::nullopt) {
        return CodeAnswer{false, std::nullopt, e, w};
    };
    const CodeAnswer waitless{false, std::nullopt, std::nullopt, std::nullopt};
    const std::vector<Case> cases = {
        {ScriptedResponse::json(401, "{}"), wrong("processing.failed"), wrong("processing.failed"), 1},
        {ScriptedResponse{429, "{}", "application/json", {{"Retry-After", "0"}}},
         CodeAnswer{false, std::nullopt, std::nullopt, 1}, wrong("emailCode.tooMany")},
        {ScriptedResponse::json(429, "{}"), CodeAnswer{false, std::nullopt, std::nullopt, 30},
         wrong("emailCode.tooMany")},
        {ScriptedResponse{429, "{}", "application/json", {{"Retry-After", "12"}}},
         CodeAnswer{false, std::nullopt, std::nullopt, 12}, wrong("emailCode.tooMany")},
        {error_reply(400, "bad"), wrong("processing.failed"), wrong("emailCode.wrong")},
        {error_reply(404, "email_challenge_not_found"), wrong("processing.failed"), wrong("emailCode.wrong")},
        {ScriptedResponse::json(410, "{}"), wrong("processing.failed"), wrong("emailCode.wrong")},
        {error_reply(409, "other"), wrong("processing.failed"), wrong("processing.failed")},
        {ScriptedResponse::json(500, "{}"), wrong("processing.failed"), wrong("processing.failed")},
    };
    (void)waitless;
    for (const auto& c : cases) {
        for (auto step : {CodeStep::Sending, CodeStep::Checking}) {
            ui = {};
            session().mark_email_code_owed("tok-1");
            session().set_email_code_destination("tok-1", kChallenge, "a***");
            CodeAnswer got;
            if (step == CodeStep::Sending) {
                service.on("POST", kSend, c.reply);
                got = send_email_code(*state, ui);
            } else {
                service.on("POST", kVerify, c.reply);
                got = check_email_code(*state, ui, "123456");
            }
            const auto& want = step == CodeStep::Sending ? c.sending : c.checking;
            EXPECT_EQ(code_answer_json(got), code_answer_json(want)) << c.reply.status << " " << c.reply.body;
            EXPECT_EQ(ui.checks, c.checks);
            EXPECT_TRUE(session().email_code_owed()) << "a refusal keeps the code owed";
        }
    }
    // 409 "email_code_not_required" to either counts as passed.
    for (auto step : {CodeStep::Sending, CodeStep::Checking}) {
        ui = {};
        session().mark_email_code_owed("tok-1");
        session().set_email_code_destination("tok-1", kChallenge, "a***");
        service.on("POST", kSend, error_reply(409, "email_code_not_required"));
        service.on("POST", kVerify, error_reply(409, "email_code_not_required"));
        auto got = step == CodeStep::Sending ? send_email_code(*state, ui) : check_email_code(*state, ui, "123456");
        EXPECT_TRUE(got.done);
        EXPECT_FALSE(session().email_code_owed());
        EXPECT_EQ(ui.pending, 1);
        EXPECT_EQ(ui.uploads, 1);
        EXPECT_EQ(ui.naming, 1);
    }
}

TEST_F(AccountCommands, CheckEmailCodeSendsOnlyWellFormedCodes) {
    EXPECT_EQ(check_email_code(*state, ui, "12-3456").error, "emailCode.wrong") << "nobody signed in, malformed";
    EXPECT_TRUE(check_email_code(*state, ui, "123456").done) << "nobody signed in, well formed";
    sign_in();
    session().mark_email_code_owed("tok-1");
    EXPECT_EQ(check_email_code(*state, ui, "123456").error, "emailCode.wrong") << "nothing sent yet";
    for (const auto* typed :
         {"123-456", "1234567", "\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x93\xEF\xBC\x94\xEF\xBC\x95\xEF\xBC\x96", ""})
        EXPECT_EQ(check_email_code(*state, ui, typed).error, "emailCode.wrong") << typed;
    EXPECT_TRUE(service.requests().empty());

    // A recorded challenge of another form is refused as not found, without a request.
    test::LogCapture log;
    session().set_email_code_destination("tok-1", "abc", "a***");
    EXPECT_EQ(check_email_code(*state, ui, "123456").error, "emailCode.wrong");
    EXPECT_TRUE(log.contains("e-mail code: not passed"));
    EXPECT_TRUE(service.requests().empty());

    // Blanks of every kind around and between the digits: the six digits alone.
    session().set_email_code_destination("tok-1", kChallenge, "a***");
    service.on("POST", kVerify, ScriptedResponse::json(200, "{}"));
    EXPECT_TRUE(check_email_code(*state, ui,
                                 " 12\xC2\xA0"
                                 "34\xE3\x80\x80"
                                 "56\t")
                    .done);
    EXPECT_EQ(service.requests_to("POST", kVerify).at(0).body, R"({"code":"123456"})");
    EXPECT_FALSE(session().email_code_owed());
    EXPECT_EQ(ui.pending, 1);
    EXPECT_EQ(ui.tray, 1);
    EXPECT_FALSE(log.contains("123456"));
}

TEST_F(AccountCommands, CheckTotpCodeChoosesTheBody) {
    EXPECT_TRUE(check_totp_code(*state, ui, "x").done) << "nobody signed in";
    sign_in();
    EXPECT_TRUE(check_totp_code(*state, ui, "x").done) << "nothing owed";
    service.on("POST", kTotp, error_reply(400, "totp_invalid"));
    struct Case {
        std::string typed;
        std::string body;  // none: no request
    };
    const std::vector<Case> cases = {
        {"123 456", R"({"code":"123456"})"},
        {"123-456", R"({"code":"123456"})"},
        {"  12-34-56 \n", R"({"code":"123456"})"},
        {"12345", R"({"recoveryCode":"12345"})"},
        {"1234567", R"({"recoveryCode":"1234567"})"},
        {" abcd-efgh ", R"({"recoveryCode":"abcd-efgh"})"},
        {"ab cd-ef", R"({"recoveryCode":"ab cd-ef"})"},
        {std::string(64, 'a'), R"({"recoveryCode":")" + std::string(64, 'a') + "\"}"},
        {"   ", ""},
        {std::string(65, 'a'), ""},
    };
    test::LogCapture log;
    session().mark_totp_owed("tok-1");
    for (const auto& c : cases) {
        const auto before = calls("POST", kTotp);
        EXPECT_EQ(check_totp_code(*state, ui, c.typed).error, "totp.wrong") << c.typed;
        const auto sent = service.requests_to("POST", kTotp);
        if (c.body.empty()) {
            EXPECT_EQ(sent.size(), before) << c.typed;
        } else {
            ASSERT_EQ(sent.size(), before + 1) << c.typed;
            EXPECT_EQ(sent.back().body, c.body);
        }
    }
    EXPECT_TRUE(log.contains("authenticator code: not passed"));
    EXPECT_FALSE(log.contains("abcd"));

    session().mark_totp_setup_only("tok-1");
    const auto before = calls("POST", kTotp);
    EXPECT_EQ(check_totp_code(*state, ui, "123456").error, "totp.setup");
    EXPECT_EQ(calls("POST", kTotp), before);
}

TEST_F(AccountCommands, CheckTotpCodeSortsRefusalsAndAcceptance) {
    sign_in();
    session().mark_totp_owed("tok-1");
    struct Case {
        ScriptedResponse reply;
        CodeAnswer answer;
        int checks = 0;
    };
    auto wrong = [](std::string e, std::optional<std::uint64_t> w = std::nullopt) {
        return CodeAnswer{false, std::nullopt, e, w};
    };
    const std::vector<Case> cases = {
        {ScriptedResponse::json(401, "{}"), wrong("processing.failed"), 1},
        {ScriptedResponse{429, "{}", "application/json", {{"Retry-After", "30"}}}, wrong("totp.tooMany", 30)},
        {ScriptedResponse{429, "{}", "application/json", {{"Retry-After", "0"}}}, wrong("totp.tooMany", 0)},
        {ScriptedResponse::json(429, "{}"), wrong("totp.tooMany")},
        {error_reply(400, "totp_code_already_used"), wrong("totp.used")},
        {ScriptedResponse::json(400, "{}"), wrong("totp.wrong")},
        {error_reply(409, "totp_not_enabled"), wrong("totp.setup")},
        {error_reply(409, "other"), wrong("processing.failed")},
        {ScriptedResponse::json(200, "not json"), wrong("processing.failed")},
    };
    for (const auto& c : cases) {
        ui = {};
        service.on("POST", kTotp, c.reply);
        EXPECT_EQ(code_answer_json(check_totp_code(*state, ui, "123456")), code_answer_json(c.answer))
            << c.reply.status << " " << c.reply.body;
        EXPECT_EQ(ui.checks, c.checks);
        EXPECT_TRUE(session().totp_owed());
        EXPECT_FALSE(session().totp_setup_only()) << "a 409 totp_not_enabled does not mark set-up only";
    }
    ui = {};
    service.on("POST", kTotp, ScriptedResponse::json(200, "{}"));
    EXPECT_TRUE(check_totp_code(*state, ui, "123456").done);
    EXPECT_FALSE(session().totp_owed());
    EXPECT_EQ(ui.pending, 1);
    EXPECT_EQ(ui.tray, 1);
    EXPECT_EQ(ui.uploads, 1);
    EXPECT_EQ(ui.naming, 1);
}

}  // namespace account_commands_test
}  // namespace velto::app::commands
