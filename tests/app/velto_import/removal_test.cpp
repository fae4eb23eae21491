// This PC's side of the removal from the recorder: the waiting count is the person's own, an
// entry is found again by its five texts alone, and a remove-once-saved switch the account never
// set lets nothing leave although the switches show it on (the page saves it on at the first
// visit, so the two agree before anything could leave).
#include "app/velto_import/removal.h"

#include <fstream>

#include "app/velto_import/switches.h"
#include "core/velto_import/removal_decisions.h"
#include "tests/app/velto_import/import_rig.h"

namespace velto::test::removal_test {
namespace {

using namespace import_rig;
namespace vim = app::velto_import;

class RemovalSide : public ImportRig {};

TEST_F(RemovalSide, TheWaitingCountIsThePersonsOwnAndAnUnreadableListCountsNone) {
    const vi::Waiting mine{kAnn, kRecorder, "RECORD", "a.opus", 10, std::string(64, 'a'), 60, 0};
    auto other = mine;
    other.owner = "someone-else";
    write_waiting({mine, other, mine});
    EXPECT_EQ(vim::leaving_count(*state, kAnn), 2u);
    std::ofstream(folder() / "leaving.json") << "[{not json";
    EXPECT_EQ(vim::leaving_count(*state, kAnn), 0u);
    // Set aside, never written over.
    EXPECT_FALSE(std::filesystem::exists(folder() / "leaving.json"));
    bool aside = false;
    for (const auto& e : std::filesystem::directory_iterator(folder()))
        aside |= e.path().filename().string().starts_with("leaving.json.unreadable-");
    EXPECT_TRUE(aside);
}

TEST(RemovalKeys, AnEntryDiffersByItsFiveTextsOnly) {
    const vi::Waiting key{kAnn, kRecorder, "RECORD", "a.opus", 10, std::string(64, 'a'), 60, 0};
    auto same = key;
    same.byte_size = 11;
    same.listed_seconds = 61;
    same.sent = 4;
    EXPECT_FALSE(vim::differs_from_key(same, key));
    for (auto field :
         {&vi::Waiting::owner, &vi::Waiting::mac12, &vi::Waiting::dir, &vi::Waiting::name, &vi::Waiting::sha256}) {
        auto changed = key;
        changed.*field += "x";
        EXPECT_TRUE(vim::differs_from_key(changed, key));
    }
}

TEST_F(RemovalSide, NotSetShowsOnYetLetsNothingLeave) {
    service.on("GET", "/v1/me/preferences", ScriptedResponse::json(200, "{}"));
    EXPECT_EQ(vim::remove_once_saved_switch(*state, "tok-1", std::nullopt), vim::AccountSwitch::NotSet);
    auto shown = vim::velto_import_automatic(*state, {"home", true, {}});
    EXPECT_EQ((*shown)["removeOnceSaved"], true);
    vi::RemovalGate gate;
    gate.switches = {true, true};
    gate.pass_person = kAnn;
    gate.signed_in = kAnn;
    gate.something_waits = true;
    gate.answered = 1;
    gate.consent = 1;
    gate.account_switch = 2;  // not set
    gate.device = {vi::DeviceMatch::Kind::Found};
    gate.device_id = "dev-1";
    EXPECT_EQ(vi::may_remove_now(gate), vi::RemovalBlock::RemoveOff);
    gate.account_switch = 1;
    EXPECT_EQ(vi::may_remove_now(gate), std::nullopt);
}

}  // namespace
}  // namespace velto::test::removal_test
