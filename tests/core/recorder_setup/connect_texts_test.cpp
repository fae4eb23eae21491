// The connect steps' own sentences, produced by running the steps, through the connect table: a
// changed sentence that loses its phrase fails here.
#include <gtest/gtest.h>

#include "core/recorder_setup/status_codes.h"
#include "tests/core/recorder/recorder_rig.h"

namespace velto::test::recorder_rig {
namespace connect_texts_test {

namespace rs = velto::core::recorder_setup;
using O = rs::LinkOutcome;

// NeedsHelp leaves the switch and becomes NoText with an empty text, so its sentence plays no part
// in the reason. Stopped is the one kind whose text is carried over, and the reason has to be
// found from that sentence.
rs::ConnectEnd end_of(const ConnectOutcome& outcome) {
    switch (outcome.kind) {
        case ConnectOutcome::Kind::Connected: return {rs::ConnectEnd::Kind::Connected, {}};
        case ConnectOutcome::Kind::Stopped: return {rs::ConnectEnd::Kind::Stopped, outcome.text};
        case ConnectOutcome::Kind::NeedsHelp: break;
    }
    return {rs::ConnectEnd::Kind::NoText, {}};
}

// Each case gets a Rig of its own, and arrange changes it before connect() runs, so nothing stored
// by one case reaches the next. The check compares code words, and a failure prints the sentence
// that connect() gave.
TEST(ConnectTextsTest, EveryConnectStopKeepsItsCode) {
    struct Case {
        const char* what;
        std::function<void(Rig&)> arrange;
        O outcome;
    };
    const std::vector<Case> cases{
        {"connected", [](Rig&) {}, O::Connected},
        {"Bluetooth off", [](Rig& r) { r.ctx.bluetooth = [] {
                                           // The report differs from the set-up rig's working {2,
                                           // 0, 0} in its second number alone, which is enough for
                                           // the Bluetooth outcome.
                                           return platform::BluetoothReport{2, 1, 0};
                                       }; },
         O::Bluetooth},
        {"claim new", [](Rig& r) { r.claims->answer = ClaimAnswer::new_one(); }, O::SetUpOnPhone},
        {"claim taken", [](Rig& r) { r.claims->answer = ClaimAnswer::taken(); }, O::OtherAccount},
        {"claim unusable", [](Rig& r) { r.claims->answer = ClaimAnswer::because("no answer in time"); },
         O::Unreachable},
        {"no server", [](Rig& r) { r.ctx.claims.reset(); }, O::Unreachable},
        {"refused now",
         [](Rig& r) { r.script = [](ScriptedRecorderPort& p) { p.answers["APP&SK&" + kKey] = {"MCU&SK&ERR"}; }; },
         O::KeyRefused},
        {"refused before", [](Rig& r) { r.store->set(*rk::item_name::refused(kPerson, kId, mark_of(kKey)), "1"); },
         O::KeyRefused},
        {"in conflict", [](Rig& r) { r.store->set(*rk::item_name::conflict(kPerson, kId), "1"); }, O::NeedsHelp},
        {"no key", [](Rig& r) { r.store->erase(*rk::item_name::confirmed(kPerson, kId)); }, O::NeedsHelp},
        {"a different pending key", [](Rig& r) { r.store->set(*rk::item_name::pending(kPerson, kId), kKey2); },
         O::NeedsHelp},
        {"an old item", [](Rig& r) { r.store->set(kId, kKey2); }, O::NeedsHelp},
        {"store not listed", [](Rig& r) { r.store->fail_list = true; }, O::KeysUnreadable},
        {"another person's unconfirmed key", [](Rig& r) { r.store->set(*rk::item_name::pending(kOther, kId), kKey2); },
         O::OtherAccountKey},
        {"short tail", [](Rig& r) { r.ctx.picked.name = "VELTO_D4E5F6"; }, O::NeedsHelp},
        {"not public", [](Rig& r) { r.ctx.picked.address_not_public = true; }, O::NeedsHelp},
        {"tail of another ID", [](Rig& r) { r.ctx.picked.name = "VELTO_0000000000"; }, O::NeedsHelp},
        {"look-alike",
         [](Rig& r) {
             // The added recorder carries the same kName under an ID of its own, so the name no
             // longer points at a single recorder and connect() must stop.
             r.ctx.seen.push_back({"FFB2C3D4E5F6", kName});
         },
         O::CouldNotConnect},
    };
    for (const auto& c : cases) {
        Rig rig;
        c.arrange(rig);
        const auto outcome = rig.connect();
        EXPECT_EQ(rs::code_word(rs::connect_refusal_reason(end_of(outcome))), rs::code_word(c.outcome))
            << c.what << ": " << outcome.text;
    }

    // The second connect runs on the rig as the first one left it. The ASSERT is there because the
    // second result says nothing if the first did not connect.
    Rig twice;
    ASSERT_EQ(twice.connect().kind, ConnectOutcome::Kind::Connected);
    EXPECT_EQ(rs::connect_refusal_reason(end_of(twice.connect())), O::Connected);  // already connected

    Rig nobody;
    // Passing no person is the one change here, and it must read as signed out.
    const auto signed_out = end_of(nobody.connect(std::nullopt));
    EXPECT_EQ(rs::connect_refusal_reason(signed_out), O::SignedOut) << signed_out.text;

    Rig paired;
    paired.script = [](ScriptedRecorderPort& p) { p.paired_first = true; };
    const auto fresh = end_of(paired.connect());
    EXPECT_TRUE(rs::is_fresh_pairing_connect_notice(fresh)) << fresh.text;
    // The same end, read as a link status, must come out as a later try and not as a final
    // verdict.
    EXPECT_EQ(rs::link_status_code(fresh, false).kind, rs::ReconnectVerdict::Kind::TryLater);

    Rig slow;
    // 15001 ms is one millisecond over the 15 s a link may have been up before the key goes, and
    // the stop it causes has to be recognised as a fresh-pairing notice too.
    slow.script = [](ScriptedRecorderPort& p) { p.up_before_key = std::chrono::milliseconds(15001); };
    const auto late = end_of(slow.connect());
    EXPECT_TRUE(rs::is_fresh_pairing_connect_notice(late)) << late.text;
}

}  // namespace connect_texts_test
}  // namespace velto::test::recorder_rig
