/*
 * Each test gets a fresh application record whose session and API client both talk to one fake
 * service, so a test scripts answers there and reads the requests back. begin() hands the session
 * an attempt that a link from callback() belongs to, while sign_in_directly() skips the browser
 * steps and keeps a session at once. The session writes through the vault into the store in
 * memory, and make_session() starts from what that vault holds. RecordingUi turns its calls into
 * lines of text in one list, so a test can check both what happened and in which order.
 */
#pragma once
// A sign-in test fixture: the application record with a real session state kept in a credential
// store held in memory, a loopback fake service, a test sealer and a manual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "app/signin/session_check.h"
#include "app/state/app_state.h"
#include "app/ui/home_window.h"
#include "core/base/log.h"
#include "tests/support/fake_http_service.h"
#include "tests/support/memory_credential_store.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_sealer.h"

namespace velto::app::signin::test_support {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using session::SignInError;
using test::ScriptedResponse;

// The exchange path, the link from callback() and the attempt in begin() all carry this id, so
// they stay one connection as long as each takes it from here.
inline constexpr const char* kConnection = "0f8fad5b-d9cb-469f-a165-70867728950e";
inline constexpr const char* kUserId = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
inline const std::string kSignOutPath = "/v1/me/sessions/current/sign-out";
inline const std::string kExchangePath = std::string("/v1/auth/oidc/") + kConnection + "/callback";
// The id is written out by hand and has to stay equal to kUserId; the email and name are also the
// ones sign_in_directly() keeps.
inline const std::string kMe =
    R"({"user":{"id":"7c9e6679-7425-40de-944b-e07fc1f90ae7","email":"ann@velto.test","name":"Ann"}})";

// The code goes into the link as it is, without percent-encoding, so pass only characters a query
// may hold: callback("abc") ends in "?code=abc&state=st".
inline std::string callback(std::string_view code) {
    return std::string("com.velto.dictation://signin/sso-callback/") + kConnection + "?code=" + std::string(code) +
           "&state=st";
}

// Writes down what the interface was asked to do, in order.
struct RecordingUi final : SessionEndUi {
    std::vector<std::string> seen;
    void emit_to_home(std::string_view event) override { seen.push_back("event " + std::string(event)); }
    void emit_app_event(std::string_view event) override { seen.push_back("app event " + std::string(event)); }
    void show_home() override { seen.push_back("home"); }
    void notify_sign_in_error(const SignInError& e) override { seen.push_back("notify " + e.to_text()); }
    void rebuild_menu() override { seen.push_back("tray menu"); }
    void refresh_tray() override { seen.push_back("tray"); }
    void forget_sign_in_window() override { seen.push_back("forget window"); }
    void show_signed_in() override { seen.push_back("signed in"); }
    // The argument is dropped, so the list shows that the windows were closed but not which choice
    // was passed.
    void close_web_windows(KeepRecentWebWindow) override { seen.push_back("close web"); }
    // A missing person is written as "-", so the entry reads "clear -".
    void clear_at_sign_out(const std::optional<std::string>& p) override { seen.push_back("clear " + p.value_or("-")); }
    void track(std::string_view event) override { seen.push_back("track " + std::string(event)); }
    void track_sign_in_completed() override { seen.push_back("track signin_completed"); }
    void queue_deleted_account() override { seen.push_back("queue deleted"); }
    void on_session_expired() override { seen.push_back("expired"); }
    // This call leaves no entry in the list; it answers with the flag the test sets below.
    bool web_window_visible() override { return web_visible; }
    void track_error_shown(std::string_view key) override { seen.push_back("error_shown " + std::string(key)); }
    void mark_online() override { seen.push_back("online"); }
    void mark_offline(std::string_view text) override { seen.push_back("offline " + std::string(text)); }
    bool web_visible = false;
    // Compares whole entries: saw("tray") does not match "tray menu", and an event needs its
    // prefix, as in "event name".
    bool saw(std::string_view what) const { return std::find(seen.begin(), seen.end(), what) != seen.end(); }
};

class SignInFlowTest : public ::testing::Test {
protected:
    // The test sealer is set before the application record is built, so history work done while
    // building it would already meet this one.
    SignInFlowTest() {
        detail::set_history_sealer(&sealer);
        service.on("POST", kSignOutPath, ScriptedResponse::json(204, ""));
        state = state::make_app_state(core::service::Environment::Prod, dir.path());
        state->session = make_session();
        // make_session() does not pass on the record's gone, so a test that puts another session
        // into the record has to repeat this call for the same wiring.
        state->session->set_gone(state->gone);
        state->api =
            std::make_shared<const core::service::ApiClient>(core::service::ApiClient::make(service.base_url()));
    }
    ~SignInFlowTest() override {
        // A home window built on its own thread reaches this test's shell: it must end first.
        ui::detail::wait_for_home_threads();
        // The pointer names a member that dies right after this body. It is cleared only after the
        // wait above, since a window thread could still need the sealer until then.
        detail::set_history_sealer(nullptr);
    }

    // Starts from vault.load(), so calling it again after a sign-in gives a session built from
    // what was stored, much like a restart. The writer and the sealing capture this and the clock
    // is passed by address, so the session must not be used after the fixture is gone.
    std::shared_ptr<session::Session> make_session() {
        session::Session::Config c{.client = session::AuthClient::make(service.base_url()),
                                   .keep_in_store = true,
                                   .revoke_at_sign_out = true,
                                   .writer = [this](const std::optional<session::Stored>& s) { return vault.save(s); },
                                   .marker_path = dir / "sign-out-pending",
                                   .data_folder = dir.path(),
                                   .clock = &clock,
                                   .revoke_sealing = sealing()};
        return std::make_shared<session::Session>(std::move(c), vault.load());
    }
    // Both directions use the same label, so a list sealed by the session can be opened again by
    // waiting().
    session::ListSealing sealing() {
        return {[this](std::string_view plain) { return sealer.seal(plain, session::kRevokeListLabel); },
                [this](std::string_view sealed) { return sealer.open(sealed, session::kRevokeListLabel); }};
    }
    // The state "st" is the one callback() writes into its link; change both together or the link
    // stops belonging to this attempt.
    void begin() {
        core::auth::BegunSignIn begun;
        begun.authorization_url = boost::urls::url("https://idp.example.com/authorize");
        begun.connection_id = kConnection;
        begun.protocol = core::auth::Protocol::Oidc;
        begun.state = "st";
        begun.request_state = "rs";
        state->session->begin_attempt(begun);
    }
    // The ASSERT only leaves this helper when it fails; the calling test runs on, so a test that
    // cannot go on without a session has to check for that itself.
    void sign_in_directly(std::string token = "tok") {
        ASSERT_EQ(state->session->keep_session({std::move(token), {kUserId, "ann@velto.test", "Ann"}},
                                               session::CheckGeneration::No, 0, std::nullopt),
                  session::KeepOutcome::Kept);
    }
    std::vector<std::string> revoked() const { return service.bearer_tokens_to("POST", kSignOutPath); }
    // Builds a new list object on the same folder, so it shows what was saved there and not what
    // the session holds in memory. value() throws if the load failed.
    std::vector<session::Waiting> waiting() {
        return session::PendingRevocations(dir.path(), sealing()).load().value();
    }

    // The order of these members matters: the sealer's key lies in dir and the vault is built on
    // store. Members die in reverse order, so the record goes before the clock, vault and sealer
    // its session refers to.
    test::FakeHttpService service;
    test::TempDir dir;
    test::TestSealer sealer{dir / "keys" / "sealer.key"};
    test::MemoryCredentialStore store;
    session::Vault vault{store};
    core::base::ManualClock clock;
    std::shared_ptr<state::AppState> state;
    RecordingUi ui;
};

}  // namespace velto::app::signin::test_support
