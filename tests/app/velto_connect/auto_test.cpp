// The automatic reconnect on a test clock with its steps written down: the back-off between scans,
// a cycle cut short, a link lost soon or after a minute, a recorder held elsewhere, stop marks
// kept until the person acts on the page, a wake from sleep cutting a wait short, a reconnect
// superseded while it connected, the cards' phases, and a launch with nobody signed in.
#include "app/velto_connect/auto.h"

#include <gtest/gtest.h>

#include "app/velto_connect/page_guard.h"
#include "app/velto_connect/slots.h"
#include "core/recorder_keys/recorder_list.h"
#include "tests/app/signed_in_state.h"
#include "tests/support/env_var.h"
#include "tests/support/fake_app.h"
#include "tests/support/fake_http_service.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace velto::test::auto_reconnect_test {
namespace {

using namespace std::chrono_literals;
namespace ar = velto::app::velto_connect::flow::auto_reconnect;
using ar::GateFacts;
using Verdict = velto::core::recorder_setup::ReconnectVerdict;
using velto::app::velto_connect::ScanResult;

const std::string kPerson = "0123456789abcdef0123456789abcdef";
const std::string kId = "A1B2C3D4E5F6";

GateFacts all_good() { return {true, true, true, false, false, true, true}; }

struct ReconnectRig : ::testing::Test {
    core::base::ManualClock clock;
    std::function<GateFacts()> facts = all_good;
    std::vector<std::chrono::milliseconds> scans_at;
    // What each scan hears: the recorder or not.
    std::function<bool(std::size_t)> heard = [](std::size_t) { return true; };
    std::function<Verdict()> verdict = [] { return Verdict{Verdict::Kind::Connected, {}}; };
    std::vector<std::string> links;
    std::vector<std::string> ended;
    bool step_lock_free = true;
    std::optional<std::uint64_t> slept;
    std::function<void()> while_connecting = [] {};

    ReconnectRig() {
        ar::detail::reset_record();
        ar::set_clock(&clock);
        ar::set_spawner([](std::function<void()> task) { task(); });
        ar::ReconnectSteps s;
        s.has_app = [] { return true; };
        s.gate = [this](const std::string&, const std::string& id) {
            auto f = facts();
            f.stop_mark = f.stop_mark || ar::snapshot().stop_marks.contains(id);
            return f;
        };
        s.take_step_lock = [this]() -> std::shared_ptr<void> {
            return step_lock_free ? std::make_shared<int>(0) : nullptr;
        };
        s.test_section_busy = [] { return false; };
        s.bluetooth_ready = [] { return true; };
        s.take_scan_mark = [] { return std::make_shared<int>(0); };
        s.scan = [this]() -> std::optional<std::vector<ScanResult>> {
            scans_at.push_back(elapsed());
            if (!heard(scans_at.size() - 1)) return std::vector<ScanResult>{};
            return std::vector<ScanResult>{{"a1b2c3d4e5f6", "VELTO_B2C3D4E5F6", -50, 0}};
        };
        s.context_ok = [](const std::string&) { return true; };
        s.connect = [this](const std::string&, const ScanResult&) {
            while_connecting();
            return verdict();
        };
        s.linked = [this](const std::string&, const std::string& id) {
            links.push_back(id);
            (void)ar::note_linked(id);
        };
        s.end_link = [this](const std::string& person) { ended.push_back(person); };
        s.slept_ms = [this] { return slept; };
        ar::set_steps(s);
    }
    ~ReconnectRig() override { ar::detail::reset_record(); }
    std::chrono::milliseconds elapsed() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(clock.steady_now() - start_);
    }

private:
    core::base::Clock::steady_time start_ = clock.steady_now();
};

TEST(Reconnect, BackOffAndGateOrder) {
    EXPECT_EQ(ar::backoff(0), 1s);
    EXPECT_EQ(ar::backoff(1), 15s);
    EXPECT_EQ(ar::backoff(2), 60s);
    EXPECT_EQ(ar::backoff(3), 300s);
    EXPECT_EQ(ar::backoff(4000000000u), 300s);
    struct Case {
        std::function<void(GateFacts&)> change;
        std::optional<std::string_view> stop;
    } cases[] = {{[](GateFacts&) {}, std::nullopt},
                 {[](GateFacts& f) { f.switch_on = false; }, "switchOff"},
                 {[](GateFacts& f) { f.same_person = false; }, "signedOut"},
                 {[](GateFacts& f) { f.on_page = false; }, "sectionHidden"},
                 {[](GateFacts& f) { f.stop_mark = true; }, "stoppedForGood"},
                 {[](GateFacts& f) { f.elsewhere = true; }, "elsewhere"},
                 {[](GateFacts& f) { f.held = false; }, "notOnPage"},
                 {[](GateFacts& f) { f.usable_key = false; }, "noStoredKey"},
                 {[](GateFacts& f) {
                      f.on_page = false;
                      f.held = false;
                  },
                  "sectionHidden"}};
    for (const auto& c : cases) {
        auto f = all_good();
        c.change(f);
        EXPECT_EQ(ar::gate_stop(f), c.stop);
    }
}

TEST_F(ReconnectRig, NotHearingTheRecorderBacksOffUntilItLinks) {
    heard = [](std::size_t n) { return n >= 5; };
    ar::start(kPerson, kId);
    EXPECT_EQ(scans_at, (std::vector<std::chrono::milliseconds>{1s, 16s, 76s, 376s, 676s, 976s}));
    EXPECT_EQ(links, std::vector<std::string>{kId});
    const auto s = ar::snapshot();
    EXPECT_FALSE(s.active);
    EXPECT_EQ(s.target, kId);
    EXPECT_EQ(ar::linked_target(), kId);
}

TEST_F(ReconnectRig, ACycleCutShortWaitsFiveSecondsAndCountsNoAttempt) {
    int tries = 0;
    verdict = [&] { return ++tries < 3 ? Verdict{Verdict::Kind::TrySoon, {}} : Verdict{Verdict::Kind::Connected, {}}; };
    ar::start(kPerson, kId);
    EXPECT_EQ(scans_at, (std::vector<std::chrono::milliseconds>{1s, 6s, 11s}));
    EXPECT_EQ(links.size(), 1u);
}

TEST_F(ReconnectRig, ALinkLostSoonKeepsCountingOneOfAMinuteStartsAfresh) {
    heard = [](std::size_t n) { return n >= 3; };
    ar::start(kPerson, kId);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(ar::snapshot().attempts, 4u);
    auto generation = ar::snapshot().generation;
    clock.advance(30s);
    ASSERT_TRUE(ar::link_lost(generation));
    EXPECT_EQ(ar::snapshot().attempts, 4u);
    EXPECT_TRUE(ar::snapshot().active);
    // The page shows it reconnecting.
    EXPECT_EQ(ar::card_phase(false, kId), 1);

    generation = ar::note_linked(kId);
    clock.advance(60s);
    ASSERT_TRUE(ar::link_lost(generation));
    EXPECT_EQ(ar::snapshot().attempts, 0u);
    // A generation that is not current changes nothing.
    EXPECT_FALSE(ar::link_lost(generation - 1));
}

TEST_F(ReconnectRig, HeldElsewhereItLooksEveryMinuteWithoutScanning) {
    int looks = 0;
    facts = [&] {
        auto f = all_good();
        ++looks;
        if (looks <= 4) f.elsewhere = true;
        if (looks > 4) f.switch_on = false;
        return f;
    };
    LogCapture log;
    ar::start(kPerson, kId);
    EXPECT_TRUE(scans_at.empty());
    EXPECT_EQ(looks, 5);
    EXPECT_EQ(elapsed(), 240s);
    EXPECT_EQ(ar::card_phase(false, kId), 2);
    EXPECT_TRUE(log.contains("Your velto: the reconnect stopped: switchOff"));
    EXPECT_TRUE(ar::snapshot().stop_marks.empty());
}

TEST_F(ReconnectRig, AStopForGoodIsKeptUntilThePersonActsOnThePage) {
    verdict = [] { return Verdict{Verdict::Kind::Stop, "keyRefused"}; };
    ar::start(kPerson, kId);
    EXPECT_EQ(ar::snapshot().stop_marks.at(kId), "keyRefused");
    // Neither the launch nor a new start tries it again.
    scans_at.clear();
    ar::clear_target();
    ar::start_at_launch(kPerson, kId);
    EXPECT_FALSE(ar::snapshot().target);
    ar::start(kPerson, kId);
    EXPECT_TRUE(scans_at.empty());
    EXPECT_FALSE(ar::snapshot().active);
    // Pick, Confirm, Try again or Erase lift it.
    ar::reset();
    EXPECT_TRUE(ar::snapshot().stop_marks.empty());
    // A forgotten recorder is marked too; a link lifts the mark.
    ar::forget_recorder(kId);
    EXPECT_EQ(ar::snapshot().stop_marks.at(kId), "forgotten");
    (void)ar::note_linked(kId);
    EXPECT_TRUE(ar::snapshot().stop_marks.empty());
}

TEST_F(ReconnectRig, ASleepWhileARoundsChecksRunCutsItsPauseShort) {
    // The first look hears nothing; the PC sleeps while the second round's checks run (the key store
    // being read), before its pause of 15 s begins: the pause ends at its first slice.
    heard = [](std::size_t n) { return n >= 1; };
    slept = 0;
    int gates = 0;
    auto s = ar::steps();
    const auto gate = s.gate;
    s.gate = [&, gate](const std::string& person, const std::string& id) {
        if (++gates == 3) slept = 600'000;
        return gate(person, id);
    };
    ar::set_steps(s);
    LogCapture log;
    ar::start(kPerson, kId);
    EXPECT_EQ(scans_at, (std::vector<std::chrono::milliseconds>{1s, 6s}));
    EXPECT_TRUE(log.contains("Your velto: the PC woke up, the reconnect looks now"));
    EXPECT_EQ(links, std::vector<std::string>{kId});
}

TEST_F(ReconnectRig, AWakeFromSleepCutsTheWaitShort) {
    const auto generation = ar::snapshot().generation;
    int asked = 0;
    std::function<std::optional<std::uint64_t>()> counter;
    auto s = ar::steps();
    s.slept_ms = [&] { return counter(); };
    ar::set_steps(s);
    {
        // The sleep counter moved on by 600 s during the first slice.
        LogCapture log;
        counter = [&]() -> std::optional<std::uint64_t> { return ++asked > 1 ? 600000 : 0; };
        EXPECT_TRUE(ar::wait(300s, generation));
        EXPECT_EQ(elapsed(), 5s);
        EXPECT_TRUE(log.contains("Your velto: the PC woke up, the reconnect looks now"));
    }
    {
        // The wall clock jumping by the slice and 20 s counts as well; by 19 s it does not.
        asked = 0;
        counter = [&]() -> std::optional<std::uint64_t> {
            ++asked;
            if (asked == 1) clock.set_system_now(clock.system_now() + 19s);
            if (asked == 3) clock.set_system_now(clock.system_now() + 20s);
            return std::nullopt;
        };
        const auto before = elapsed();
        EXPECT_TRUE(ar::wait(300s, generation));
        EXPECT_EQ(elapsed() - before, 10s);
    }
    // A newer generation stops the wait after its slice.
    counter = []() -> std::optional<std::uint64_t> { return std::nullopt; };
    ar::clear_target();
    EXPECT_FALSE(ar::wait(300s, generation));
    ar::detail::reset_record();
}

TEST_F(ReconnectRig, ASupersededConnectKeepsItsLinkOnlyWhileTheFactsAllowIt) {
    while_connecting = [] { ar::reset(); };
    ar::start(kPerson, kId);
    EXPECT_EQ(links, std::vector<std::string>{kId});
    EXPECT_TRUE(ended.empty());

    links.clear();
    bool on_page = true;
    facts = [&] {
        auto f = all_good();
        f.on_page = on_page;
        return f;
    };
    while_connecting = [&] {
        on_page = false;
        ar::reset();
    };
    ar::start(kPerson, kId);
    EXPECT_TRUE(links.empty());
    EXPECT_EQ(ended, std::vector<std::string>{kPerson});
}

TEST_F(ReconnectRig, TheCardsPhase) {
    // The launch shows it reconnecting at once.
    ar::set_spawner([](std::function<void()>) {});
    ar::start_at_launch(kPerson, kId);
    EXPECT_EQ(ar::card_phase(false, kId), 1);
    EXPECT_EQ(ar::card_phase(true, kId), 0);
    EXPECT_EQ(ar::card_phase(false, "FFFFFFFFFFFF"), 2);
    clock.advance(31s);
    EXPECT_EQ(ar::card_phase(false, kId), 2);
    ar::set_busy(ar::snapshot().generation, true);
    EXPECT_EQ(ar::card_phase(false, kId), 1);
    // A second launch start does nothing while a target is set.
    const auto generation = ar::snapshot().generation;
    ar::start_at_launch(kPerson, kId);
    EXPECT_EQ(ar::snapshot().generation, generation);
    ar::pause_elsewhere(generation);
    EXPECT_EQ(ar::card_phase(false, kId), 2);
}

// Nobody signed in within the launch's minute: the launch gives up waiting, and the first sign-in
// after it brings back the recorder this PC held last, as the launch would have; a later one does not.
TEST_F(ReconnectRig, ALaunchWithNobodySignedInWithinAMinuteLeavesTheBringBackToTheSignIn) {
    set_env("VELTO_RECORDER_CONNECT", "1");
    FakeApp shell;
    velto::test::LogCapture log;
    ar::bring_back_at_launch(shell, std::make_shared<app::state::AppState>());
    EXPECT_EQ(elapsed(), 60s);
    EXPECT_EQ(clock.sleeps(), std::vector<std::chrono::milliseconds>(30, 2s));
    EXPECT_FALSE(ar::snapshot().target);
    EXPECT_TRUE(log.contains("nobody signed in a minute after the launch"));

    FakeHttpService service;
    service.on(
        "GET", "/v1/me",
        ScriptedResponse::json(
            200, R"({"user":{"id":"x","email":"ann@velto.test"},"capabilities":["recorder.connectOnComputer"]})"));
    TempDir dir{"velto-auto-late"};
    auto state = ann_signed_in(dir.path(), service.base_url(), "7c9e6679-7425-40de-944b-e07fc1f90ae7", WithApi::Yes);
    const auto person = app::velto_connect::flow::signed_in_person_tag(*state);
    ASSERT_TRUE(person);
    core::recorder_keys::RecorderList list;
    core::recorder_keys::recorder_list::list_add(list, *person, kId);
    core::recorder_keys::recorder_list::list_set_last(list, *person, kId);
    write_text(dir.path() / core::recorder_keys::kRecorderListFile,
               core::recorder_keys::recorder_list::list_file_text(list));
    ar::set_import_timer_start([](platform::App&) {});
    facts = [] {
        auto f = all_good();
        f.held = false;  // the run stops at once: this looks at the start only
        return f;
    };
    ar::on_person_change(shell, state);
    EXPECT_TRUE(log.contains("Your velto: at launch, the velto this PC last held is brought back by itself"));
    EXPECT_EQ(ar::snapshot().target, kId);

    ar::clear_target();
    ar::on_person_change(shell, state);
    EXPECT_FALSE(ar::snapshot().target);
    app::velto_connect::set_page_person(std::nullopt);
}

// The launch and every later sign-in (a person signed in after the launch's wait) start it alike.
TEST_F(ReconnectRig, ALaunchOrASignInForAPersonThePageShowsForStartsTheImportsRetryTimer) {
    set_env("VELTO_RECORDER_CONNECT", "1");
    FakeHttpService service;
    service.on(
        "GET", "/v1/me",
        ScriptedResponse::json(
            200, R"({"user":{"id":"x","email":"ann@velto.test"},"capabilities":["recorder.connectOnComputer"]})"));
    TempDir dir{"velto-auto-launch"};
    auto state = ann_signed_in(dir.path(), service.base_url(), "7c9e6679-7425-40de-944b-e07fc1f90ae7", WithApi::Yes);
    FakeApp shell;
    int timers = 0;
    ar::set_import_timer_start([&](platform::App&) { ++timers; });
    const std::pair<const char*, void (*)(platform::App&, const std::shared_ptr<app::state::AppState>&)> entries[] = {
        {"launch", ar::bring_back_at_launch}, {"sign-in", ar::on_person_change}};
    for (const auto& [entry, run] : entries)
        for (const char* import : {"1", "0"}) {
            SCOPED_TRACE(std::string(entry) + " import=" + import);
            set_env("VELTO_RECORDER_IMPORT", import);
            timers = 0;
            run(shell, state);
            EXPECT_EQ(timers, std::string_view(import) == "1" ? 1 : 0);
        }
    unset_env("VELTO_RECORDER_IMPORT");
    app::velto_connect::set_page_person(std::nullopt);
}

}  // namespace
}  // namespace velto::test::auto_reconnect_test
