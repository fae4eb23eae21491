// The set-up step's own checks of a typed confirm, what stays of the person's yes after it, and the
// second look at a preparation that ended with the key replaced.
#include "app/velto_connect/set_up.h"

#include <gtest/gtest.h>

#include "app/velto_connect/app_setup_server.h"
#include "tests/support/memory_key_store.h"
#include "tests/support/temp_dir.h"

namespace velto::app::velto_connect::set_up_test {
namespace {

namespace rk = core::recorder_keys;
namespace rs = core::recorder_setup;
using O = rs::LinkOutcome;

const std::string P = "0f7cb0a6fe5494ca2edec485becd86d7";
const std::string R = "AABBCCDDEEFF";

TEST(SetUpChecks, TheRecorderTheWordAndTheAccountMustStillFit) {
    rs::PreparedSetup prepared;
    prepared.person = P;
    prepared.address = "aabbccddeeff";
    prepared.recorder_id = R;
    prepared.ending = "BBCCDDEEFF";
    struct Case {
        std::string what;
        std::string picked;
        std::string typed;
        std::optional<std::string> person;
        std::optional<std::string_view> refusal;
    };
    const std::vector<Case> cases{
        {"as prepared", R, "BBCCDDEEFF", P, std::nullopt},
        {"ID and word in other case, blanks around the word", "aabbccddeeff", "  bbccddeeff\t", P, std::nullopt},
        {"another recorder", "AABBCCDDEE00", "BBCCDDEEFF", P, flow::kNotTheOne},
        {"one character more", R, "BBCCDDEEFF0", P, flow::kNotTheEnding},
        {"one character less", R, "BCCDDEEFF", P, flow::kNotTheEnding},
        {"empty word", R, "", P, flow::kNotTheEnding},
        {"another person now", R, "BBCCDDEEFF", "1111111111111111aaaaaaaaaaaaaaaa", flow::kAccountChanged},
        {"nobody now", R, "BBCCDDEEFF", std::nullopt, flow::kAccountChanged},
    };
    for (const auto& c : cases)
        EXPECT_EQ(flow::set_up_refusal(prepared, c.picked, c.typed, c.person), c.refusal) << c.what;
    // The refusals sort as the page shows them: the account check signs out, the others cannot connect.
    EXPECT_EQ(rs::setup_refusal_reason({rs::SetupEnd::Kind::Stopped, std::string(flow::kAccountChanged)}),
              O::SignedOut);
    EXPECT_EQ(rs::setup_refusal_reason({rs::SetupEnd::Kind::Stopped, std::string(flow::kNotTheEnding)}),
              O::CouldNotConnect);
    EXPECT_EQ(rs::setup_refusal_reason({rs::SetupEnd::Kind::Stopped, std::string(flow::kNotTheOne)}),
              O::CouldNotConnect);
}

TEST(SetUpYes, OnlyAHoldButtonAfterAPermissionOutsideATryAgainKeepsTheYes) {
    using Permission = flow::SetUpPermission;
    using Y = flow::YesAfterSetUp;
    EXPECT_EQ(flow::yes_after_set_up(O::HoldButton, Permission::Takeover, false), (Y{true, false}));
    EXPECT_EQ(flow::yes_after_set_up(O::HoldButton, Permission::Erase, false), (Y{true, true}));
    EXPECT_EQ(flow::yes_after_set_up(O::HoldButton, Permission::Takeover, true), Y{});
    EXPECT_EQ(flow::yes_after_set_up(O::HoldButton, Permission::None, false), Y{});
    EXPECT_EQ(flow::yes_after_set_up(O::KeyRefused, Permission::Erase, false), Y{});
    EXPECT_EQ(flow::yes_after_set_up(O::Connected, Permission::Takeover, false), Y{});
}

class ClaimCheckStep : public ::testing::Test {
protected:
    ClaimCheckStep() {
        state = state::make_app_state(core::service::Environment::Prod, dir.path());
        store->set("setup.install", "velto-win-0123456789abcdef");
        flow.person = P;
        flow.takeover_note = std::make_shared<rk::KeyNotes>(dir / std::string(rk::kKeyNotesFile));
        flow.app_server = std::make_shared<flow::AppSetupServer>(
            *rs::SetupClient::live("http://127.0.0.1:9", "tok"),
            flow::AppSetupServer::Parts{.person = P,
                                        .keys = flow.keys,
                                        .takeover_note = flow.takeover_note,
                                        .superseded = flow::superseded_list(*state),
                                        .make_install_id = [] { return std::optional<std::string>(); }});
        flow.app_server->set_claim_asker([this](std::string_view, std::string_view) {
            ++asked;
            rs::ClaimRecord record;
            record.answer.state = rs::ClaimState::Mine;
            record.owner_fingerprint = "0123456789abcdef";
            return record;
        });
    }
    test::TempDir dir{"velto-claim-check-step"};
    std::shared_ptr<state::AppState> state;
    std::shared_ptr<test::MemoryKeyStore> store = std::make_shared<test::MemoryKeyStore>();
    flow::FlowContext flow{.person = P, .keys = rk::KeyStoreHandle(store)};
    int asked = 0;
};

TEST_F(ClaimCheckStep, EveryOtherCodePassesWithoutAServerCall) {
    for (const auto code : {O::SignedOut, O::HoldButton, O::Handover, O::Connected, O::Card, O::KeysUnreadable})
        EXPECT_EQ(flow::claim_check_step(*state, flow, R, code), code);
    EXPECT_EQ(asked, 0);
}

TEST_F(ClaimCheckStep, KeyReplacedIsTheHandOverWhenThisPcHoldsNoKey) {
    EXPECT_EQ(flow::claim_check_step(*state, flow, R, O::KeyReplaced), O::Handover);
    // Nothing held: nothing to ask the server about.
    EXPECT_EQ(asked, 0);
    store->set("pending." + P + "." + R, "000102030405060708090a0b0c0d0e0f");
    EXPECT_EQ(flow::claim_check_step(*state, flow, R, O::KeyReplaced), O::KeyReplaced);
}

}  // namespace
}  // namespace velto::app::velto_connect::set_up_test
