// Connect from the flow over scripted session steps (the same ID linked, another recorder linked,
// the fresh-pairing retry, the card flag, a busy session, "already connected"), the flow's step
// permit, the reset's order, the tray's main action and the moving state's reset.
#include "app/velto_connect/connect.h"

#include <gtest/gtest.h>

#include <deque>
#include <future>
#include <thread>

#include "app/velto_connect/link_up.h"
#include "tests/support/log_capture.h"

namespace velto::app::velto_connect::connect_test {
namespace {

using O = core::recorder_setup::LinkOutcome;
using EK = core::recorder_setup::ConnectEnd::Kind;
using core::recorder::LinkCheck;

constexpr const char* kA = "A1B2C3D4E5F6";
// The stop text that makes the flow try once more. The other stop texts in these tests end the
// connect after one try, so the wording itself decides.
const std::string kFresh = "Windows paired with the velto. Press Connect again.";

// Plays the session for flow::connect: checks and ends are answered from the front of their
// queues, and each step adds a line to calls, so a test can compare the whole sequence. The steps
// capture this, so the Script must outlive them.
struct Script {
    std::deque<LinkCheck> checks;
    std::deque<core::recorder_setup::ConnectEnd> ends;
    std::vector<std::string> calls;

    flow::ConnectSteps steps() {
        flow::ConnectSteps s;
        s.check_link = [this] {
            calls.push_back("check");
            // A script without checks left answers a default LinkCheck, which the flow takes as no
            // link and goes on to connect.
            if (checks.empty()) return LinkCheck{};
            auto c = checks.front();
            checks.pop_front();
            return c;
        };
        s.clear_reconnect_target = [this] { calls.push_back("clear-target"); };
        s.disconnect = [this] { calls.push_back("disconnect"); };
        s.connect = [this] {
            calls.push_back("connect");
            // There is no default here: a script must hold one end for each connect the flow is
            // going to make, so a test with a retry queues two.
            auto e = ends.front();
            ends.pop_front();
            return e;
        };
        // The pause is only recorded with its length, so the retry test does not wait a real
        // second.
        s.pause = [this](std::chrono::milliseconds d) { calls.push_back("pause " + std::to_string(d.count())); };
        s.note_recorder = [this] { calls.push_back("note"); };
        s.link_up = [this](const std::string& id) { calls.push_back("link-up " + id); };
        return s;
    }
};

// Counts exact matches, because the tests need to know how many tries were made and not just that
// the line appears.
std::size_t started_lines(const test::LogCapture& log) {
    std::size_t n = 0;
    for (const auto& r : log.records())
        if (r.message == "Your velto: connect started") ++n;
    return n;
}

TEST(FlowConnect, TheRecorderLinkedAlreadyInAnotherCaseIsConnectedWithoutANewLink) {
    test::LogCapture log;
    Script s;
    s.checks = {{LinkCheck::Kind::Linked, kA}};
    EXPECT_EQ(flow::connect(s.steps(), "a1b2c3d4e5f6", false), O::Connected);
    // The caller gave the ID in lower case, yet link-up gets the upper-case one. No connect and no
    // note run, and no start line is logged, because the link was already there.
    EXPECT_EQ(s.calls, (std::vector<std::string>{"check", std::string("link-up ") + kA}));
    EXPECT_EQ(started_lines(log), 0u);
}

TEST(FlowConnect, AnotherRecordersLinkEndsBeforeTheConnect) {
    Script s;
    s.checks = {{LinkCheck::Kind::Linked, "B1B2C3D4E5F6"}};
    s.ends = {{EK::Connected, {}}};
    EXPECT_EQ(flow::connect(s.steps(), kA, false), O::Connected);
    // The reconnect target is cleared before the disconnect, so it is already gone when the other
    // recorder's link ends. The new recorder is noted before its link-up runs.
    EXPECT_EQ(s.calls, (std::vector<std::string>{"check", "clear-target", "disconnect", "connect", "note",
                                                 std::string("link-up ") + kA}));
}

TEST(FlowConnect, AFreshPairingIsTriedExactlyOnceMoreASecondLater) {
    test::LogCapture log;
    Script s;
    // Both tries end with the same text. The second is not followed by a third: it becomes
    // CouldNotConnect, and neither note nor link-up runs.
    s.ends = {{EK::Stopped, kFresh}, {EK::Stopped, kFresh}};
    EXPECT_EQ(flow::connect(s.steps(), kA, false), O::CouldNotConnect);
    EXPECT_EQ(s.calls, (std::vector<std::string>{"check", "connect", "pause 1000", "connect"}));
    // Each try writes its own start line, so two tries give two lines, while the end of the whole
    // connect is logged with the final outcome.
    EXPECT_EQ(started_lines(log), 2u);
    EXPECT_TRUE(log.contains("Your velto: connect ended: couldNotConnect"));

    Script again;
    // The retry's result is the one that counts, so a second try that connects gives Connected.
    again.ends = {{EK::Stopped, kFresh}, {EK::Connected, {}}};
    EXPECT_EQ(flow::connect(again.steps(), kA, false), O::Connected);
}

TEST(FlowConnect, TheCardFlagTurnsOnlyCouldNotConnectAndBluetoothIntoCard) {
    // One stop text with the outcome expected without and with the card flag. Where the two
    // columns are equal, the flag must not hide the more exact reason.
    struct Case {
        std::string text;
        O plain;
        O with_card;
    };
    const std::vector<Case> cases = {
        {"another step is still running", O::CouldNotConnect, O::Card},
        {"Bluetooth is off. Nothing was sent.", O::Bluetooth, O::Card},
        {"the velto refused the key", O::KeyRefused, O::KeyRefused},
        {"Windows holds a pairing the velto no longer accepts", O::StalePairing, O::StalePairing},
        {"nobody is signed in", O::SignedOut, O::SignedOut},
    };
    for (const auto& c : cases)
        for (const bool card : {false, true}) {
            Script s;
            s.ends = {{EK::Stopped, c.text}};
            EXPECT_EQ(flow::connect(s.steps(), kA, card), card ? c.with_card : c.plain) << c.text;
            // A connect that stopped must not note the recorder, whatever the flag or the reason.
            EXPECT_EQ(std::count(s.calls.begin(), s.calls.end(), "note"), 0) << c.text;
        }
}

TEST(FlowConnect, AlreadyConnectedCountsOnlyWhenTheLiveLinkIsThisRecorder) {
    test::LogCapture log;
    Script same;
    // The first check is busy and so cannot settle anything; the flow goes on to connect. After
    // the "already connected" answer it checks again, and this second check tells whose link it
    // is.
    same.checks = {{LinkCheck::Kind::Busy, {}}, {LinkCheck::Kind::Linked, kA}};
    same.ends = {{EK::Stopped, std::string(flow::kAlreadyConnected)}};
    EXPECT_EQ(flow::connect(same.steps(), kA, false), O::Connected);
    EXPECT_EQ(same.calls.back(), std::string("link-up ") + kA);
    EXPECT_TRUE(log.contains("Your velto: connect ended: connected"));

    Script other;
    other.checks = {{LinkCheck::Kind::Busy, {}}, {LinkCheck::Kind::Linked, "B1B2C3D4E5F6"}};
    other.ends = {{EK::Stopped, std::string(flow::kAlreadyConnected)}};
    // The live link belongs to B, so "already connected" is no success for A, and no link-up for A
    // may follow.
    EXPECT_EQ(flow::connect(other.steps(), kA, false), O::CouldNotConnect);
    EXPECT_EQ(std::count(other.calls.begin(), other.calls.end(), std::string("link-up ") + kA), 0);
}

TEST(StepPermit, OneStepAtATimeTheSecondWaitsAndIsBusyAfterItsLimit) {
    // A clock moved by hand lets the full permit wait run out without the test really waiting.
    core::base::ManualClock clock;
    auto first = flow::try_permit();
    ASSERT_TRUE(first);
    EXPECT_FALSE(flow::try_permit());
    EXPECT_FALSE(flow::wait_permit(clock, flow::kPermitWait));
    // Compared with a fresh clock's reading, this shows that the refused wait lasted at least 25
    // seconds on the manual clock.
    EXPECT_GE(clock.steady_now() - core::base::ManualClock().steady_now(), std::chrono::seconds(25));

    // This wait uses the real clock on a second thread, with five seconds as its limit; it must
    // succeed as soon as the first holder lets go.
    auto waiting = std::async(std::launch::async, [] {
        auto hold = flow::wait_permit(core::base::system_clock(), std::chrono::seconds(5));
        return hold.has_value();
    });
    // Gives the other thread time to begin waiting. If it starts later it still gets the permit,
    // so the delay affects only what is exercised and not the result.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    first.reset();
    EXPECT_TRUE(waiting.get());
    // The waiting thread's hold ended with its lambda, before the future became ready, so the
    // permit is free again here.
    EXPECT_TRUE(flow::try_permit());
}

TEST(FlowReset, TheStepsBeforeTheLinkRunInTheirOrder) {
    std::vector<std::string> order;
    // The hooks are shared by the whole process and these refer to the local order vector, so they
    // are replaced with empty ones before the vector goes away.
    flow::set_reset_hooks({.forget_reconnects = [&] { order.push_back("reconnect"); },
                           .reset_moving_state = [&] { order.push_back("moving"); },
                           .stop_giving = [&] { order.push_back("giving"); },
                           .give_back_waiting_setup = [&] { order.push_back("setup"); }});
    // Leaves a yes to a takeover behind, so the last check can show that the reset drops it as
    // well as calling the hooks.
    core::recorder_keys::setup_marks::remember_takeover_yes(core::recorder_keys::takeover_consent(), "p", kA, "yes");
    flow::reset_before_link();
    flow::set_reset_hooks({});
    EXPECT_EQ(order, (std::vector<std::string>{"reconnect", "moving", "giving", "setup"}));
    EXPECT_FALSE(core::recorder_keys::setup_marks::take_takeover_yes(core::recorder_keys::takeover_consent(), "p", kA));
}

TEST(MainAction, ConnectVeltoOnlyForTheOpenPageAndNoRecorderInUse) {
    const std::optional<std::string> ann = "ann", ben = "ben";
    // One row of the decision: the switch, whose page is open, who is signed in, whether the last
    // recorder is in use here, whether its key was let go since, and the expected answer.
    struct Case {
        bool on;
        std::optional<std::string> page, user;
        bool in_use, let_go, connect;
    };
    const std::vector<Case> cases = {
        {true, ann, ann, false, false, true},    // page open, no last recorder
        {false, ann, ann, false, false, false},  // connect switched off
        {true, std::nullopt, ann, false, false, false},
        {true, ann, ben, false, false, false},
        {true, ann, std::nullopt, false, false, false},
        {true, ann, ann, true, false, false},  // the last recorder is in use here
        {true, ann, ann, true, true, true},    // ... unless its key was let go since
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        // The row's index is printed on failure. The last two rows differ only in let_go, which
        // turns the answer from false to true.
        EXPECT_EQ(flow::main_action_is_connect(c.on, c.page, c.user, c.in_use, c.let_go), c.connect) << i;
    }
}

TEST(MovingState, ResetKeepsTheOffInstantAndALinkHereIsNoted) {
    // A fixed instant, so the value can be compared exactly after the reset.
    const auto then = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
    {
        // The moving record is shared, so it is touched under its lock. The inner block ends that
        // lock before the next moving call.
        std::lock_guard lk(moving::state_lock());
        auto& s = moving::state_record();
        s.person = "ann";
        s.off_until = then;
        // Puts A in the middle of being let go and asked for, so the link noted below has
        // something to clear.
        s.letting_go[kA] = then;
        s.ask_phase[kA] = "asking";
    }
    // The counter is shared by the process, so the test compares with its earlier value: one noted
    // link must add exactly one.
    const auto wakes = moving::poll_wakes().load();
    // A link seen here settles where the recorder is: the letting-go and asking entries for A
    // vanish, its place becomes Here and the instant is kept as its last link.
    moving::note_linked_here(std::string(kA), then);
    {
        std::lock_guard lk(moving::state_lock());
        auto& s = moving::state_record();
        EXPECT_FALSE(s.letting_go.contains(kA));
        EXPECT_FALSE(s.ask_phase.contains(kA));
        EXPECT_EQ(s.where_by_recorder.at(kA), moving::Where::Here);
        EXPECT_EQ(s.last_linked.at(kA), then);
    }
    EXPECT_EQ(moving::poll_wakes().load(), wakes + 1);
    moving::reset_state();
    std::lock_guard lk(moving::state_lock());
    auto& s = moving::state_record();
    EXPECT_FALSE(s.person);
    EXPECT_TRUE(s.where_by_recorder.empty());
    // The off instant outlives a reset that clears the person and the recorders' places, so a
    // reset cannot cut that period short.
    EXPECT_EQ(s.off_until, then);
}

}  // namespace
}  // namespace velto::app::velto_connect::connect_test
