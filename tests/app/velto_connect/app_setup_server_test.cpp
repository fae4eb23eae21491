// The flow's set-up register: the key check the Connect steps ask before a key goes out, and the
// take-over's claim-check that sets this account's key aside beside another person's set-up.
#include "app/velto_connect/app_setup_server.h"

#include <gtest/gtest.h>

#include "app/velto_connect/slots.h"
#include "core/recorder_keys/owner_key.h"
#include "tests/support/memory_key_store.h"
#include "tests/support/temp_dir.h"

namespace velto::app::velto_connect::app_setup_server_test {
namespace {

namespace rk = core::recorder_keys;
namespace rs = core::recorder_setup;

const std::string P = "0f7cb0a6fe5494ca2edec485becd86d7";
const std::string Q = "1111111111111111aaaaaaaaaaaaaaaa";
const std::string R = "AABBCCDDEEFF";
const std::string K1 = "000102030405060708090a0b0c0d0e0f";
const std::string K2 = "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff";

std::string fp_of(const std::string& key) { return *rk::owner_key::fingerprint_text(key); }

class KeyCheck : public ::testing::Test {
protected:
    KeyCheck() {
        store->set("setup.install", "velto-win-0123456789abcdef");
        server = std::make_unique<flow::AppSetupServer>(
            *rs::SetupClient::live("http://127.0.0.1:9", "tok"),
            flow::AppSetupServer::Parts{.person = P,
                                        .keys = rk::KeyStoreHandle(store),
                                        .takeover_note = note,
                                        .superseded = superseded,
                                        .make_install_id = [] { return std::optional<std::string>(); }});
        server->set_claim_asker([this](std::string_view id, std::string_view install) {
            ++asked;
            EXPECT_EQ(id, R);
            EXPECT_EQ(install, "velto-win-0123456789abcdef");
            return answer;
        });
        (void)flow::take_handover_next("", "");
    }
    void answer_with(rs::ClaimState state, std::optional<std::string> fingerprint = std::nullopt,
                     bool takeover = false) {
        answer = {};
        answer.answer.serial = R;
        answer.answer.state = state;
        answer.answer.takeover_offered = takeover;
        answer.owner_fingerprint = std::move(fingerprint);
    }
    test::TempDir dir{"velto-app-setup-server"};
    std::shared_ptr<test::MemoryKeyStore> store = std::make_shared<test::MemoryKeyStore>();
    std::shared_ptr<rk::KeyNotes> note = std::make_shared<rk::KeyNotes>(dir / std::string(rk::kKeyNotesFile));
    std::shared_ptr<rk::SupersededList> superseded =
        std::make_shared<rk::SupersededList>(dir / std::string(rk::kSupersededFile));
    std::unique_ptr<flow::AppSetupServer> server;
    rs::ClaimRecord answer;
    int asked = 0;
};

TEST_F(KeyCheck, TheServersRecordAgainstTheKeyThisPcHolds) {
    using K = flow::ServerRecord::Kind;
    struct Case {
        std::string what;
        bool key_here;
        rs::ClaimState state;
        std::optional<std::string> server_fingerprint;
        flow::ServerRecord expected;
        bool handover_next;
    };
    const std::vector<Case> cases{
        {"mine, the same key", true, rs::ClaimState::Mine, fp_of(K1), {K::Mine, {}}, false},
        {"mine, another key of this account",
         true,
         rs::ClaimState::Mine,
         fp_of(K2),
         {K::Failure, flow::kKeyReplacedElsewhere},
         true},
        {"mine, no key recorded", true, rs::ClaimState::Mine, std::nullopt, {K::Mine, {}}, false},
        {"mine, no key here", false, rs::ClaimState::Mine, fp_of(K2), {K::Mine, {}}, false},
        {"taken, no key here", false, rs::ClaimState::Taken, std::nullopt, {K::Taken, {}}, false},
        {"new", true, rs::ClaimState::New, std::nullopt, {K::New, {}}, false},
        {"no answer in time", true, rs::ClaimState::Timeout, std::nullopt, {K::Failure, "no answer in time"}, false},
    };
    for (const auto& c : cases) {
        store->erase("k2." + P + "." + R);
        if (c.key_here) store->set("k2." + P + "." + R, K1);
        answer_with(c.state, c.server_fingerprint);
        EXPECT_EQ(server->check_keys(R), c.expected) << c.what;
        EXPECT_EQ(flow::take_handover_next(P, R), c.handover_next) << c.what;
        EXPECT_TRUE(superseded->run_marks_for(P, R).empty()) << c.what;
    }
}

TEST_F(KeyCheck, ARecorderOnAnotherAccountSetsTheKeyHereAsideForTheRun) {
    store->set("k2." + P + "." + R, K1);
    answer_with(rs::ClaimState::Taken);
    const auto record = server->check_keys(R);
    EXPECT_EQ(record, (flow::ServerRecord{flow::ServerRecord::Kind::Failure, flow::kKeyReplacedElsewhere}));
    EXPECT_EQ(superseded->run_marks_for(P, R), std::vector<std::string>{fp_of(K1)});
    // The Connect steps read the failure as the key replaced on another device.
    const auto steps = server->check(R);
    EXPECT_EQ(steps.kind, core::recorder::ClaimAnswer::Kind::Reason);
    EXPECT_EQ(steps.reason, flow::kKeyReplacedElsewhere);
    // The server names the set-aside key again: it is this PC's key once more.
    answer_with(rs::ClaimState::Mine, fp_of(K1));
    EXPECT_EQ(server->check_keys(R).kind, flow::ServerRecord::Kind::Mine);
    EXPECT_TRUE(superseded->run_marks_for(P, R).empty());
}

TEST_F(KeyCheck, AnInstallIdThatCannotBeReadAsksNothing) {
    store->erase("setup.install");
    EXPECT_EQ(server->check_keys(R),
              (flow::ServerRecord{flow::ServerRecord::Kind::Failure, flow::kInstallIdUnreadable}));
    EXPECT_EQ(asked, 0);
}

TEST_F(KeyCheck, ATakeOverBesideAnotherPersonsSetUpSetsThisAccountsKeyAside) {
    answer_with(rs::ClaimState::Taken, std::nullopt, true);
    store->set("k2." + P + "." + R, K1);
    // Without another person's set-up the answer passes and nothing is set aside.
    auto passed = server->claim_check(R, "velto-win-0123456789abcdef");
    EXPECT_TRUE(passed.takeover_offered);
    EXPECT_TRUE(superseded->run_marks_for(P, R).empty());
    store->set("pending." + Q + "." + R, K2);
    passed = server->claim_check(R, "velto-win-0123456789abcdef");
    EXPECT_EQ(passed.state, rs::ClaimState::Taken);
    EXPECT_TRUE(passed.takeover_offered);
    EXPECT_EQ(superseded->run_marks_for(P, R), std::vector<std::string>{fp_of(K1)});
    // The erase's claim record never offers a take-over.
    EXPECT_FALSE(server->claim_check_for_erase(R, "velto-win-0123456789abcdef").takeover_offered);
}

}  // namespace
}  // namespace velto::app::velto_connect::app_setup_server_test
