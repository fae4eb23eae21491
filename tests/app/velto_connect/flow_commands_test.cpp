// The Your velto page's state, cancel, forget and link commands against the development service's
// scripted stand-in: the guard and the switch, the live server's answer, forgetting in either case
// without touching other persons' lines, and a cancel with nothing waiting.
#include "app/velto_connect/flow_commands.h"

#include <gtest/gtest.h>

#include <thread>

#include "app/velto_connect/auto.h"
#include "app/velto_connect/cards.h"
#include "app/velto_connect/connect.h"
#include "app/velto_connect/context.h"
#include "app/velto_connect/page_guard.h"
#include "app/velto_connect/set_up.h"
#include "app/velto_connect/slots.h"
#include "core/recorder_keys/recorder_list.h"
#include "core/recorder_keys/setup_marks.h"
#include "tests/app/signed_in_state.h"
#include "tests/support/fake_http_service.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace velto::app::velto_connect::flow_commands_test {
namespace {

namespace rk = core::recorder_keys;
constexpr const char* kAnn = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
constexpr const char* kA = "A1B2C3D4E5F6";
constexpr const char* kB = "B1B2C3D4E5F6";

// Each test starts with Ann signed in against the fake service and her page open. The page's
// person and the slots are shared by the process, so the destructor puts them back; otherwise a
// mark or a waiting setup would reach the next test.
class FlowCommands : public ::testing::Test {
protected:
    FlowCommands() {
        state = test::ann_signed_in(dir.path(), service.base_url(), kAnn, test::WithApi::Yes);
        set_page_person(std::string(kAnn));
    }
    ~FlowCommands() override {
        set_page_person(std::nullopt);
        flow::detail::reset_slots();
    }
    // The tag under which list lines, keys and marks are kept, as opposed to the account ID in
    // kAnn. It dereferences the answer, so somebody must be signed in.
    std::string person() { return *flow::signed_in_person_tag(*state); }

    // The state is declared last so that it is destroyed first, before the folder and the service
    // it was built on.
    test::FakeHttpService service;
    test::TempDir dir{"velto-flow-commands"};
    std::shared_ptr<state::AppState> state;
};

TEST_F(FlowCommands, EveryCommandIsNotAvailableOutsideThePageOrWithConnectOff) {
    for (const auto webview : {"home", "your-velto"}) {
        const bool on = std::string_view(webview) == "home";  // home: refused by the guard, your-velto: by the switch
        EXPECT_EQ(flow::velto_flow_state(webview, *state, on).error(), kNotAvailable);
        EXPECT_EQ(flow::velto_flow_cancel(webview, *state, on).error(), kNotAvailable);
        EXPECT_EQ(flow::velto_flow_forget(webview, *state, on, kA).error(), kNotAvailable);
        EXPECT_EQ(flow::velto_flow_link(webview, *state, on).error(), kNotAvailable);
    }
    // The third reason for the same refusal: the page and the switch are right here, but a
    // sign-out is running.
    state->sign_out_running.store(true);
    EXPECT_EQ(flow::velto_flow_forget(kYourVeltoLabel, *state, true, kA).error(), kNotAvailable);
}

TEST_F(FlowCommands, TheStateSaysOnTheLiveServerAsWhomAndTheCards) {
    const auto answer = flow::velto_flow_state(kYourVeltoLabel, *state, true);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ((*answer)["on"], true);
    EXPECT_EQ((*answer)["server"], "live");
    // The page names the account by its address and not by the ID or the tag.
    EXPECT_EQ((*answer)["liveAs"], "ann@velto.test");
    EXPECT_TRUE((*answer)["cards"].is_array());
}

TEST_F(FlowCommands, ForgetInEitherCaseKeepsOtherPersonsLinesAndANonIdWritesNothing) {
    // A is added for two persons and B for this one, with A as this person's last recorder.
    // Forgetting A must therefore change one of three lines and the last entry.
    rk::RecorderListFile file(state->data_folder);
    file.change([&](rk::RecorderList& list) {
        rk::recorder_list::list_add(list, person(), kA);
        rk::recorder_list::list_add(list, "someone-else", kA);
        rk::recorder_list::list_add(list, person(), kB);
        rk::recorder_list::list_set_last(list, person(), kA);
        return true;
    });
    test::LogCapture log;
    // The ID is given in lower case while the list holds it in upper case; both must mean the same
    // recorder.
    ASSERT_TRUE(flow::velto_flow_forget(kYourVeltoLabel, *state, true, "a1b2c3d4e5f6"));
    auto list = file.read().list;
    EXPECT_TRUE(rk::recorder_list::list_is_forgotten(list, person(), kA));
    EXPECT_FALSE(rk::recorder_list::list_is_forgotten(list, "someone-else", kA));
    EXPECT_FALSE(rk::recorder_list::list_is_forgotten(list, person(), kB));
    // The last recorder was A, so its entry goes too; a forgotten recorder must not stay on as the
    // last one used.
    EXPECT_FALSE(list.last.contains(person()));
    EXPECT_TRUE(log.contains("Your velto: forgotten on this PC"));

    // Both texts are made from a list that was read, so the comparison is about the list's content
    // and not the file's bytes.
    const auto before = rk::recorder_list::list_file_text(list);
    test::LogCapture again;
    // Text that is no ID still succeeds and logs the same line, so the answer alone does not show
    // that a recorder was forgotten.
    ASSERT_TRUE(flow::velto_flow_forget(kYourVeltoLabel, *state, true, "not-an-id"));
    EXPECT_TRUE(again.contains("Your velto: forgotten on this PC"));
    EXPECT_EQ(rk::recorder_list::list_file_text(file.read().list), before);
}

TEST_F(FlowCommands, CancelWithNothingWaitingAnswersNullAndGivesTheWaitingSetupBack) {
    int given_back = 0;
    // Only this hook is set. It counts through a reference to a local variable, which is why it
    // must be taken out before the test can end.
    flow::set_reset_hooks({.give_back_waiting_setup = [&] { ++given_back; }});
    rk::setup_marks::remember_takeover_yes(rk::takeover_consent(), person(), kA, "yes");
    const auto answer = flow::velto_flow_cancel(kYourVeltoLabel, *state, true);
    // Comes before the ASSERT, which could leave the test early with the hook still pointing at
    // given_back.
    flow::set_reset_hooks({});
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->is_null());
    EXPECT_EQ(given_back, 1);
    // Cancel also drops a yes to a takeover, so a later try-again cannot act on a question the
    // person has backed out of.
    EXPECT_FALSE(rk::setup_marks::take_takeover_yes(rk::takeover_consent(), person(), kA));
}

TEST_F(FlowCommands, TheLinkRefreshAnswersTheCardsWithNoLink) {
    const auto answer = flow::velto_flow_link(kYourVeltoLabel, *state, true);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->is_array());
}

TEST_F(FlowCommands, PickAndConfirmSayWhatIsMissingAndTheConfirmIsBusyWhileAStepRuns) {
    EXPECT_EQ(flow::velto_flow_pick("home", *state, true, kA).error(), kNotAvailable);
    // The page and the switch pass, but no scan has been made, so there is nothing to pick from.
    EXPECT_EQ(flow::velto_flow_pick(kYourVeltoLabel, *state, true, kA).error(), flow::kScanAgain);
    EXPECT_EQ(flow::velto_flow_confirm(kYourVeltoLabel, *state, true, kA, "B2C3D4E5F6").error(), flow::kNothingWaiting);
    auto held = flow::try_permit();
    ASSERT_TRUE(held);
    // The same call answered kNothingWaiting just before. With the permit held it answers busy, so
    // the permit is tried before the waiting setup is looked at.
    EXPECT_EQ(flow::velto_flow_confirm(kYourVeltoLabel, *state, true, kA, "B2C3D4E5F6").error(), flow::kStepBusy);
    EXPECT_FALSE(flow::setup_waiting());
}

TEST_F(FlowCommands, OwnEraseNeedsTheHandoverMarkOfThisPersonAndRecorder) {
    // Without a mark the erase stops here, before any scan is asked for.
    EXPECT_EQ(flow::velto_own_erase(kYourVeltoLabel, *state, true, kA).error(), flow::kNoHandover);
    // A mark for the same recorder under another person must not open the erase to this one.
    flow::mark_recorder("someone-else", kA);
    EXPECT_EQ(flow::velto_own_erase(kYourVeltoLabel, *state, true, kA).error(), flow::kNoHandover);
    flow::mark_recorder(person(), kA);
    // With the right mark the call gets one step further and stops at the missing scan. The
    // lower-case ID matches the mark made with the upper-case one.
    EXPECT_EQ(flow::velto_own_erase(kYourVeltoLabel, *state, true, "a1b2c3d4e5f6").error(), flow::kScanAgain);
    // The erase leaves the mark: a later scan may still offer it.
    EXPECT_TRUE(flow::is_marked_recorder(person(), kA));
}

TEST_F(FlowCommands, TryAgainNeedsTheYesOfThisPersonAndRecorderAndUsesItUp) {
    // The page guard answers first, before any yes is looked up.
    EXPECT_EQ(flow::velto_flow_try_again("home", *state, true, kA).error(), kNotAvailable);
    EXPECT_EQ(flow::velto_flow_try_again(kYourVeltoLabel, *state, true, kA).error(), flow::kNoConfirmStands);
    // A yes for another recorder is dropped too.
    rk::setup_marks::remember_takeover_yes(rk::takeover_consent(), person(), kB, "B2C3D4E5F6");
    EXPECT_EQ(flow::velto_flow_try_again(kYourVeltoLabel, *state, true, kA).error(), flow::kNoConfirmStands);
    // The failed call has already taken B's yes away, so a yes cannot wait for a later try at its
    // own recorder.
    EXPECT_EQ(rk::setup_marks::take_takeover_yes(rk::takeover_consent(), person(), kB), std::nullopt);
    // The yes of this recorder is used up even when the recorder is not in the last scan.
    rk::setup_marks::remember_takeover_yes(rk::takeover_consent(), person(), kA, "B2C3D4E5F6");
    // The yes matches although the ID is in lower case, so the answer moves on from
    // kNoConfirmStands to the missing scan.
    EXPECT_EQ(flow::velto_flow_try_again(kYourVeltoLabel, *state, true, "a1b2c3d4e5f6").error(), flow::kScanAgain);
    EXPECT_EQ(rk::setup_marks::take_takeover_yes(rk::takeover_consent(), person(), kA), std::nullopt);
    auto held = flow::try_permit();
    ASSERT_TRUE(held);
    // No yes stands any more, yet the answer is busy: the permit is tried before the yes is taken.
    EXPECT_EQ(flow::velto_flow_try_again(kYourVeltoLabel, *state, true, kA).error(), flow::kStepBusy);
}

TEST_F(FlowCommands, TryAgainWhileASignOutRunsDropsTheYesAndSaysSignedOut) {
    // Taken before the sign-out flag is set, so the lookup at the end uses the same tag whatever
    // the sign-out does to the signed-in person.
    const auto who = person();
    rk::setup_marks::remember_takeover_yes(rk::takeover_consent(), who, kA, "B2C3D4E5F6");
    state->sign_out_running.store(true);
    // Unlike forget, which is refused during a sign-out, this answers with a screen: the call
    // succeeds and the failure stands in its fields.
    const auto answer = flow::velto_flow_try_again(kYourVeltoLabel, *state, true, kA);
    state->sign_out_running.store(false);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ((*answer)["screen"], "failed") << answer->dump();
    EXPECT_EQ((*answer)["failure"], "signedOut") << answer->dump();
    // The cards are an empty array and not null, so the page can go through them as usual.
    EXPECT_EQ((*answer)["cards"], platform::Json::array());
    EXPECT_EQ(rk::setup_marks::take_takeover_yes(rk::takeover_consent(), who, kA), std::nullopt);
}

TEST_F(FlowCommands, EveryStepStopsTheReconnectBeforeItTakesThePermit) {
    namespace ar = flow::auto_reconnect;
    // The spawner drops the work it is given, so a start changes the reconnect record but no real
    // cycle competes for the permit.
    ar::set_spawner([](std::function<void()>) {});  // the cycle itself is played below
    // Busy or not, the person acting lifts the stop marks.
    {
        auto held = flow::try_permit();
        ASSERT_TRUE(held);
        const std::vector<std::function<std::expected<platform::Json, std::string>()>> trying{
            [&] { return flow::velto_flow_confirm(kYourVeltoLabel, *state, true, kA, "B2C3D4E5F6"); },
            [&] { return flow::velto_flow_try_again(kYourVeltoLabel, *state, true, kA); },
        };
        for (const auto& step : trying) {
            // Repeated for each step, so the second cannot pass on marks that the first has
            // already lifted.
            ar::forget_recorder(kB);
            // The step fails as busy, and the marks must be gone all the same: lifting them comes
            // before the permit is tried.
            EXPECT_EQ(step().error(), flow::kStepBusy);
            EXPECT_TRUE(ar::snapshot().stop_marks.empty());
        }
    }
    // A reconnect cycle holds the permit until its generation is gone: the steps that wait get it.
    const std::vector<std::function<std::expected<platform::Json, std::string>()>> waiting{
        [&] { return flow::velto_flow_pick(kYourVeltoLabel, *state, true, kA); },
        [&] { return flow::velto_own_erase(kYourVeltoLabel, *state, true, kA); },
    };
    for (const auto& step : waiting) {
        // The own erase needs this mark to get past the handover check; the pick does not depend
        // on it.
        flow::mark_recorder(person(), kA);
        ar::start(person(), kB);
        // Read after the start, so that only a change made by the step itself ends the loop in the
        // thread below.
        const auto generation = ar::snapshot().generation;
        // The test takes the permit in the cycle's place. The thread below gives it back only once
        // the generation has changed, so a step that waited first and stopped the reconnect
        // afterwards would be waiting for itself.
        auto cycle = flow::try_permit();
        ASSERT_TRUE(cycle);
        std::thread cycle_ends([&] {
            // The limit lets the thread finish, and the join return, even if the step never
            // changes the generation.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (ar::snapshot().generation == generation && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            cycle.reset();
        });
        // Reaching the missing scan proves that the step got the permit; otherwise the answer
        // would be kStepBusy.
        EXPECT_EQ(step().error(), flow::kScanAgain);
        // The thread uses cycle and generation by reference, so it must end before this round's
        // variables do.
        cycle_ends.join();
    }
    // The reconnect record is shared by the process, so the generation and person started here are
    // cleared for later tests.
    ar::detail::reset_record();
}

TEST(OldPairings, OnlyRecorderPairingsWithoutAKeyHereTheFirstOfEachId) {
    const std::vector<platform::WindowsPairing> paired{
        {"a1b2c3d4e5f6", "  velTO_C3D4E5F6 \t"},  // mixed case and blanks: answered trimmed
        {"A1B2C3D4E5F6", "VELTO_again"},          // the same ID again: passed over
        {"B1B2C3D4E5F6", "VELTO_keyed"},          // keyed here
        {"C1B2C3D4E5F6", "VELT"},                 // not a recorder pairing
        {"D1B2C3D4E5F6", "Headphones"},
        {"E1B2C3D4E5F6", "VELTO"},
    };
    // The start of the name is compared without regard to case, and VELTO alone is enough while
    // VELT is not. Of the six entries, one repeats an ID, one is keyed and two have other names,
    // which leaves two.
    EXPECT_EQ(flow::old_pairing_names(paired, {"B1B2C3D4E5F6"}), (std::vector<std::string>{"velTO_C3D4E5F6", "VELTO"}));
    // A keyed first entry keeps the second of its ID out as well.
    EXPECT_EQ(flow::old_pairing_names({{"A1B2C3D4E5F6", "VELTO_a"}, {"A1B2C3D4E5F6", "VELTO_b"}}, {"A1B2C3D4E5F6"}),
              std::vector<std::string>{});
}

TEST_F(FlowCommands, OldPairingsNameThoseWithoutAReadableConfirmedKeyOfThePerson) {
    const std::vector<platform::WindowsPairing> paired{
        {kA, "VELTO_A"}, {kB, "VELTO_B"}, {"C1B2C3D4E5F6", "VELTO_C"}, {"D1B2C3D4E5F6", "VELTO_D"}};
    // Four pairings against four stored items. Only A has a readable confirmed key of this person;
    // B's is pending, C's belongs to another person and D's text is no key. So B, C and D are
    // named.
    auto keys = flow::key_store(*state);
    keys.store().put("k2." + person() + "." + kA, "000102030405060708090a0b0c0d0e0f");
    keys.store().put("pending." + person() + ".B1B2C3D4E5F6", "000102030405060708090a0b0c0d0e0f");
    keys.store().put("k2.1111111111111111aaaaaaaaaaaaaaaa.C1B2C3D4E5F6", "000102030405060708090a0b0c0d0e0f");
    keys.store().put("k2." + person() + ".D1B2C3D4E5F6", "not a key");
    test::LogCapture log;
    // The pairings come from a callback, so the test needs no Bluetooth and can change what
    // Windows seems to hold between calls.
    const auto answer = flow::velto_flow_old_pairings(kYourVeltoLabel, *state, true, [&] { return paired; });
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, platform::Json::parse(R"(["VELTO_B", "VELTO_C", "VELTO_D"])"));
    // The screen asks again every few seconds: the same count is not written again, a new one is.
    ASSERT_TRUE(flow::velto_flow_old_pairings(kYourVeltoLabel, *state, true, [&] { return paired; }));
    auto fewer = paired;
    // Takes D away, which lowers both counts by one: from 4 pairings with 3 lacking a key to 3
    // with 2.
    fewer.pop_back();
    ASSERT_TRUE(flow::velto_flow_old_pairings(kYourVeltoLabel, *state, true, [&] { return fewer; }));
    std::vector<std::string> counts;
    for (const auto& r : log.records())
        if (r.message.starts_with("Your velto: Windows holds")) counts.push_back(r.message);
    // Three calls gave two lines: the second call had the same counts as the first and wrote
    // nothing.
    EXPECT_EQ(counts, (std::vector<std::string>{"Your velto: Windows holds 4 velto pairing(s), 3 without a key here",
                                                "Your velto: Windows holds 3 velto pairing(s), 2 without a key here"}));
    // No pairings at all is a normal answer, an empty array and not an error.
    EXPECT_EQ(flow::velto_flow_old_pairings(kYourVeltoLabel, *state, true,
                                            [] { return std::vector<platform::WindowsPairing>{}; })
                  .value(),
              platform::Json::array());
    EXPECT_EQ(flow::velto_flow_old_pairings("home", *state, true, [&] { return paired; }).error(), kNotAvailable);
}

}  // namespace
}  // namespace velto::app::velto_connect::flow_commands_test
