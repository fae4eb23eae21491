// The flow's service clients for the signed-in person, its once-made stores and the claim-check's
// server record.
#include "app/velto_connect/context.h"

#include <gtest/gtest.h>

#include "app/velto_connect/section.h"
#include "platform/environment.h"
#include "tests/support/fake_http_service.h"
#include "tests/support/temp_dir.h"

namespace velto::app::velto_connect::context_test {
namespace {

constexpr const char* kAnn = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

// An app state whose API and sign-in clients both point at a local fake service. Nobody is signed
// in until a test calls sign_in, so the refusals without a person can be tested first.
class FlowClients : public ::testing::Test {
protected:
    FlowClients() {
        state = state::make_app_state(core::service::Environment::Prod, dir.path());
        state->api =
            std::make_shared<const core::service::ApiClient>(core::service::ApiClient::make(service.base_url()));
        state->session = std::make_shared<session::Session>(
            session::Session::Config{.client = core::auth::AuthClient::make(service.base_url())});
    }
    // Must return void because ASSERT_EQ leaves the function on failure; it ends only this helper
    // and not the calling test.
    void sign_in(const std::string& token) {
        ASSERT_EQ(state->session->keep_session({token, {kAnn, "ann@velto.test", "Ann"}}, session::CheckGeneration::No,
                                               0, std::nullopt),
                  session::KeepOutcome::Kept);
    }
    // Members are destroyed in reverse order, so the state and its clients go before the folder
    // and the service they use. Keep state last.
    test::FakeHttpService service;
    test::TempDir dir{"velto-flow-context"};
    std::shared_ptr<state::AppState> state;
};

TEST_F(FlowClients, NobodySignedInAsksNoServer) {
    EXPECT_EQ(flow::setup_client(*state).error(), "nobody is signed in: the live server is not asked");
    EXPECT_EQ(flow::relay_client(*state).error(), "nobody is signed in: the live server is not asked");
    EXPECT_EQ(flow::move_client(*state).error(), "nobody is signed in: the live server is not asked");
    // The context passes on the same refusal word for word as the single clients.
    EXPECT_EQ(flow::load_context(*state, "tag").error(), "nobody is signed in: the live server is not asked");
}

TEST_F(FlowClients, ATokenThatIsNotPrintableAsciiIsRefused) {
    // The first token holds a space. The second is printable throughout, so its length of 8193
    // alone must cause the refusal.
    for (const auto& token : {std::string("tok en"), std::string(8193, 'a')}) {
        // The session keeps both tokens; the refusal comes later, when a client is built from
        // them.
        sign_in(token);
        // The three calls return different client types, so a generic lambda turns each into its
        // error text. A client that was built gives an empty text, which fails the prefix check.
        const auto refusal = [](const auto& built) { return built ? std::string() : built.error(); };
        for (const auto& text : {refusal(flow::setup_client(*state)), refusal(flow::relay_client(*state)),
                                 refusal(flow::move_client(*state))})
            EXPECT_TRUE(text.starts_with("live server refused: ")) << text;
    }
}

TEST_F(FlowClients, ThePersonsSessionBuildsEveryClientAndTheContext) {
    sign_in("tok-1");
    EXPECT_TRUE(flow::setup_client(*state));
    EXPECT_TRUE(flow::relay_client(*state));
    EXPECT_TRUE(flow::move_client(*state));
    auto ctx = flow::load_context(*state, "0123456789abcdef0123456789abcdef");
    ASSERT_TRUE(ctx) << ctx.error();
    EXPECT_EQ(ctx->clock().size(), 14u);
    // Compares the pointers: the context must share the app's one store and not open a second one
    // on the same file.
    EXPECT_EQ(ctx->takeover_note, takeover_note_store(*state));
    EXPECT_EQ(ctx->takeover_note->path(), dir.path() / "velto-takeover-not-released.txt");
    // The stores are made once per run.
    EXPECT_EQ(flow::conflict_marks(*state), ctx->conflicts);
    EXPECT_EQ(flow::superseded_list(*state), flow::superseded_list(*state));
    // The conflict marks and the setup record are separate stores, so the sharing above does not
    // mix them up.
    EXPECT_NE(ctx->conflicts, ctx->setup_record);
}

TEST_F(FlowClients, ATestBuildAsksTheTestServerOnceItIsSetAndReportsASettingThatDoesNotHold) {
    sign_in("tok-1");
    struct Case {
        std::map<std::string, std::string, std::less<>> vars;
        std::string refusal;  // empty: the client is built
    };
    const std::vector<Case> cases = {
        {{}, ""},
        {{{"VELTO_TEST_API_BASE_URL", "http://localhost:4000"}, {"VELTO_TEST_DEV_USER", "dev@velto.test"}}, ""},
        {{{"VELTO_TEST_API_BASE_URL", "http://localhost:4000"}},
         "test server refused: only one of VELTO_TEST_API_BASE_URL and VELTO_TEST_DEV_USER is set: both are needed"},
    };
    for (const auto& c : cases) {
        // The variables come from a map, so the process's real environment is neither read nor
        // changed by the cases.
        platform::MapEnvironment env(c.vars);
        const auto built = flow::setup_client(*state, env);
        // Outside a test build the variables have no effect, even the half-set pair, and the
        // client is built as usual.
        if (!core::recorder_setup::is_test_build()) {
            EXPECT_TRUE(built);
            continue;
        }
        EXPECT_EQ(built ? std::string() : built.error(), c.refusal);
        // The move client follows the same rule as the setup client: it is built exactly when the
        // row expects no refusal.
        EXPECT_EQ(flow::move_client(*state, env).has_value(), c.refusal.empty());
    }
}

TEST(ServerRecord, EveryClaimStateHasItsRecord) {
    using C = core::recorder_setup::ClaimState;
    using K = flow::ServerRecord::Kind;
    // New, Mine and Taken carry no text. The other four states share the Failure kind and differ
    // only in the text that says what went wrong.
    const std::vector<std::pair<C, flow::ServerRecord>> cases = {
        {C::New, {K::New, {}}},
        {C::Mine, {K::Mine, {}}},
        {C::Taken, {K::Taken, {}}},
        {C::Error, {K::Failure, "the server gave no usable answer"}},
        {C::Timeout, {K::Failure, "no answer in time"}},
        {C::Offline, {K::Failure, "no connection"}},
        {C::UnknownWord, {K::Failure, "the answer names no usable state"}},
    };
    for (const auto& [claim, record] : cases) EXPECT_EQ(flow::server_record_of_claim(claim), record);
}

}  // namespace
}  // namespace velto::app::velto_connect::context_test
