// Record control over a scripted recorder on a test clock (what it sends, the 6 s wait, the one
// re-check, the error reports while starting and stopping or before the command, a failed write
// that is not a drop, a lost link, a busy or foreign session), and the recording follower's rules
// driven on their own (the 2 s settle of a first recording, glitches, missed frames, settling).
#include "app/velto_connect/recording.h"

#include <gtest/gtest.h>

#include "app/velto_import/bar.h"
#include "tests/core/recorder/recorder_rig.h"
#include "tests/support/fake_app.h"

namespace velto::test::recording_control_test {
namespace {

using namespace std::chrono_literals;
using namespace velto::test::recorder_rig;
using velto::app::velto_connect::flow::FollowerEffects;
using velto::app::velto_connect::flow::FollowerRules;
using velto::app::velto_connect::flow::record_control;
using velto::app::velto_connect::flow::Reported;
using velto::app::velto_import::RecordFailure;
using velto::app::velto_import::RecordOutcome;

// A port whose writes of one command fail without the link dropping (the command may have gone).
class FailingWritePort final : public KeptPort {
public:
    FailingWritePort(std::shared_ptr<ScriptedRecorderPort> port, std::string failing)
        : KeptPort(std::move(port)), failing_(std::move(failing)) {}
    platform::WriteOutcome write(std::string_view command) override {
        auto out = KeptPort::write(command);
        if (command == failing_) return {platform::WriteOutcome::Kind::TimedOut, {}};
        return out;
    }

private:
    std::string failing_;
};

struct Linked : BasicRig<EventClock> {
    explicit Linked(std::string failing_write = {}) {
        if (!failing_write.empty()) {
            auto maker = std::make_shared<ScriptedPortMaker>([this, failing_write](std::string_view) {
                auto p = std::make_shared<ScriptedRecorderPort>(clock);
                p->answers["APP&SK&" + kKey] = {"MCU&SK&OK"};
                p->answers["APP&MAC"] = {"MCU&MAC&a1:b2:c3:d4:e5:f6"};
                p->answers["APP&FW"] = {"MCU&FW&2.3.1"};
                script(*p);
                ports.push_back(p);
                return std::make_unique<FailingWritePort>(p, failing_write);
            });
            ctx.links = std::make_shared<LinkMaker>(maker, clock);
        }
        script = [](ScriptedRecorderPort& p) { p.answers["APP&STE"] = {"MCU&STE&0"}; };
        EXPECT_EQ(connect(), ConnectOutcome::connected());
        from = port().writes().size();
    }
    std::size_t from = 0;
    // What record control wrote.
    std::vector<std::string> sent() {
        const auto all = port().writes();
        return {all.begin() + static_cast<std::ptrdiff_t>(from), all.end()};
    }
    RecordOutcome press(bool start) { return record_control(session, kPerson, start); }
};

TEST(RecordControl, SendsOnlyWhatChangesTheRecorder) {
    struct Case {
        const char* what;
        bool start;
        std::vector<std::string> state;    // the STE answer(s), and what rides with them
        std::vector<std::string> command;  // the answers to the command
        RecordOutcome outcome;
        std::vector<std::string> sent;
    } cases[] = {
        {"pause while standing by", false, {"MCU&STE&0"}, {}, RecordOutcome::already_there(), {"APP&STE"}},
        {"resume while recording", true, {"MCU&STE&1"}, {}, RecordOutcome::already_there(), {"APP&STE"}},
        {"start with a name",
         true,
         {"MCU&STE&0"},
         {"MCU&STA&A002.dat"},
         RecordOutcome::done("A002.dat"),
         {"APP&STE", "APP&STA"}},
        {"stop", false, {"MCU&STE&1"}, {"MCU&STO"}, RecordOutcome::done(), {"APP&STE", "APP&STO"}},
        {"REC&ERR while stopping counts as stopped",
         false,
         {"MCU&STE&1"},
         {"MCU&REC&ERR"},
         RecordOutcome::done(),
         {"APP&STE", "APP&STO"}},
        {"DISK&ERR while starting",
         true,
         {"MCU&STE&0"},
         {"MCU&DISK&ERR"},
         RecordOutcome::failed(RecordFailure::Failed),
         {"APP&STE", "APP&STA"}},
        {"REC&ERR before the command",
         true,
         {"MCU&STE&0", "MCU&REC&ERR"},
         {},
         RecordOutcome::failed(RecordFailure::Moved),
         {"APP&STE"}},
        {"the recorder moved by itself before",
         false,
         {"MCU&STE&1", "MCU&AUTO&STO"},
         {},
         RecordOutcome::failed(RecordFailure::Moved),
         {"APP&STE"}},
        {"a state it does not say",
         true,
         {"MCU&STE&2"},
         {},
         RecordOutcome::failed(RecordFailure::StateUnknown),
         {"APP&STE"}},
        {"no answer, and the re-check says no",
         true,
         {"MCU&STE&0"},
         {},
         RecordOutcome::failed(RecordFailure::NoAnswer),
         {"APP&STE", "APP&STA", "APP&STE"}},
        {"the opposite answer",
         true,
         {"MCU&STE&0"},
         {"MCU&STO"},
         RecordOutcome::failed(RecordFailure::Conflict),
         {"APP&STE", "APP&STA", "APP&STE"}},
    };
    for (const auto& c : cases) {
        Linked rig;
        rig.port().answers["APP&STE"] = c.state;
        rig.port().answers[c.start ? "APP&STA" : "APP&STO"] = c.command;
        EXPECT_EQ(rig.press(c.start), c.outcome) << c.what;
        EXPECT_EQ(rig.sent(), c.sent) << c.what;
    }
}

TEST(RecordControl, AStartWithoutANameWaitsSixSecondsAndLooksAgain) {
    Linked rig;
    rig.port().answers["APP&STA"] = {"MCU&STA"};
    const auto began = rig.clock.elapsed();
    rig.clock.at(1s, [&] { rig.port().answers["APP&STE"] = {"MCU&STE&1"}; });
    EXPECT_EQ(rig.press(true), RecordOutcome::done());
    EXPECT_GE(rig.clock.elapsed() - began, 6s);
    EXPECT_EQ(rig.sent(), (std::vector<std::string>{"APP&STE", "APP&STA", "APP&STE"}));
}

TEST(RecordControl, AFailedWriteThatIsNoDropStillWaitsAndLooksAgain) {
    Linked rig("APP&STA");
    rig.clock.at(1s, [&] { rig.port().answers["APP&STE"] = {"MCU&STE&1"}; });
    EXPECT_EQ(rig.press(true), RecordOutcome::done());
    EXPECT_EQ(rig.sent(), (std::vector<std::string>{"APP&STE", "APP&STA", "APP&STE"}));
}

TEST(RecordControl, ALostLinkBusySessionOrSomeoneElse) {
    {
        Linked rig;
        rig.port().lose_after = {"APP&STA"};
        EXPECT_EQ(rig.press(true), RecordOutcome::failed(RecordFailure::LinkLost));
        // The dead link is given up as lost.
        EXPECT_EQ(rig.session.check_link(kPerson).kind, LinkCheck::Kind::Gone);
        EXPECT_FALSE(rig.session.current_link_for(kPerson));
    }
    {
        Linked rig;
        EXPECT_EQ(record_control(rig.session, kOther, true), RecordOutcome::failed(RecordFailure::NotConnected));
        EXPECT_EQ(record_control(rig.session, std::nullopt, true), RecordOutcome::failed(RecordFailure::NotConnected));
        auto step = rig.session.try_step();
        const auto before = rig.clock.elapsed();
        EXPECT_EQ(rig.press(true), RecordOutcome::failed(RecordFailure::Busy));
        EXPECT_EQ(rig.clock.elapsed() - before, 3s);
        EXPECT_TRUE(rig.sent().empty());
    }
}

// The follower's effects, written down.
struct Effects final : FollowerEffects {
    bool follows = true;
    bool take = false;
    bool stopped_ends = true;
    std::vector<std::string> done;
    bool following() override { return follows; }
    bool session_current() override { return follows; }
    void set_flag(bool on) override { done.push_back(on ? "flag on" : "flag off"); }
    void show_recording() override { done.push_back("show"); }
    bool recorder_stopped() override {
        done.push_back("stopped");
        return stopped_ends;
    }
    void start_pass() override { done.push_back("pass"); }
    bool bar_holds_take() override { return take; }
    void clear_unconfirmed() override { done.push_back("settled"); }
};

using Instant = FollowerRules::Instant;
const Instant t0{std::chrono::hours(1)};

TEST(RecordingFollower, AFirstRecordingWaitsForASecondAnswerOrTwoSeconds) {
    {
        Effects fx;
        FollowerRules rules;
        rules.reported(fx, Reported::Recording, t0);
        EXPECT_TRUE(fx.done.empty());
        rules.reported(fx, Reported::Recording, t0 + 500ms);
        EXPECT_EQ(fx.done, (std::vector<std::string>{"flag on", "show"}));
    }
    {
        Effects fx;
        FollowerRules rules;
        rules.reported(fx, Reported::Recording, t0);
        rules.timer(fx, t0 + 1999ms);
        EXPECT_TRUE(fx.done.empty());
        EXPECT_EQ(rules.next_look(t0 + 1999ms), t0 + 2s);
        rules.timer(fx, t0 + 2s);
        EXPECT_EQ(fx.done, (std::vector<std::string>{"flag on", "show"}));
    }
    {
        // A first "not recording" settles at once and shows nothing.
        Effects fx;
        FollowerRules rules;
        rules.reported(fx, Reported::NotRecording, t0);
        rules.timer(fx, t0 + 5s);
        EXPECT_TRUE(fx.done.empty());
        EXPECT_FALSE(rules.shown);
        // After it, a recording report shows at once.
        rules.reported(fx, Reported::Recording, t0 + 6s);
        EXPECT_EQ(fx.done, (std::vector<std::string>{"flag on", "show"}));
    }
}

TEST(RecordingFollower, AShortGlitchKeepsTheTakeAndTwoSecondsEndIt) {
    Effects fx;
    FollowerRules rules;
    rules.reported(fx, Reported::NotRecording, t0);
    rules.reported(fx, Reported::Recording, t0 + 1s);
    fx.done.clear();
    rules.reported(fx, Reported::NotRecording, t0 + 10s);
    rules.reported(fx, Reported::Recording, t0 + 11s);
    rules.timer(fx, t0 + 20s);
    EXPECT_TRUE(fx.done.empty());
    EXPECT_TRUE(rules.shown);

    rules.reported(fx, Reported::NotRecording, t0 + 30s);
    rules.timer(fx, t0 + 31s);
    EXPECT_TRUE(fx.done.empty());
    rules.timer(fx, t0 + 32s);
    EXPECT_EQ(fx.done, (std::vector<std::string>{"flag off", "stopped", "pass"}));
    // A pause (the bar only paused) asks for no pass.
    Effects paused;
    paused.stopped_ends = false;
    FollowerRules again;
    again.reported(paused, Reported::NotRecording, t0);
    again.reported(paused, Reported::Recording, t0 + 1s);
    again.reported(paused, Reported::NotRecording, t0 + 2s);
    again.timer(paused, t0 + 4s);
    EXPECT_EQ(paused.done, (std::vector<std::string>{"flag on", "show", "flag off", "stopped"}));
}

TEST(RecordingFollower, MissedFramesTurnTheFlagOffAtOnce) {
    velto::app::velto_connect::flow::missed_frames_recheck().store(false);
    Effects fx;
    FollowerRules rules;
    rules.reported(fx, Reported::NotRecording, t0);
    rules.reported(fx, Reported::Recording, t0 + 1s);
    fx.take = true;
    fx.done.clear();
    EXPECT_TRUE(rules.missed(fx));
    EXPECT_EQ(fx.done, std::vector<std::string>{"flag off"});
    EXPECT_FALSE(rules.shown);
    EXPECT_EQ(rules.last, Reported::Unknown);
    // One re-check at a time; the take itself is not ended here.
    EXPECT_FALSE(rules.missed(fx));
    EXPECT_EQ(std::count(fx.done.begin(), fx.done.end(), "stopped"), 0);
    velto::app::velto_connect::flow::missed_frames_recheck().store(false);
    // A follower of an older link only starts afresh.
    fx.follows = false;
    fx.done.clear();
    EXPECT_FALSE(rules.missed(fx));
    EXPECT_TRUE(fx.done.empty());
}

TEST(RecordingFollower, AnUnconfirmedStateSettles) {
    {
        // Not recording for 2 s settles it; with no take held a pass is asked.
        Effects fx;
        FollowerRules rules;
        rules.unconfirmed = true;
        rules.reported(fx, Reported::NotRecording, t0);
        rules.settle(fx, t0 + 1s);
        EXPECT_TRUE(fx.done.empty());
        rules.settle(fx, t0 + 2s);
        EXPECT_EQ(fx.done, (std::vector<std::string>{"settled", "pass"}));
        EXPECT_FALSE(rules.unconfirmed);
    }
    {
        // A recording shown settles at once, and the held take keeps the import waiting.
        Effects fx;
        fx.take = true;
        FollowerRules rules;
        rules.unconfirmed = true;
        rules.reported(fx, Reported::NotRecording, t0);
        rules.reported(fx, Reported::Recording, t0 + 1s);
        EXPECT_EQ(fx.done, (std::vector<std::string>{"flag on", "show", "settled"}));
    }
}

TEST(RecordingFollower, AfterMissedFramesTwoStandbyAnswersTwoSecondsApartEndTheTake) {
    namespace flow = velto::app::velto_connect::flow;
    namespace vi = velto::app::velto_import;
    Linked rig;
    FakeApp app;
    vi::detail::reset_bar();
    vi::BarHooks hooks;
    hooks.spawn = [](std::function<void()>) {};
    hooks.signed_in_user = [](platform::App&) { return std::optional<std::string>(); };
    hooks.data_folder = [](platform::App&) { return std::optional<std::filesystem::path>(); };
    vi::set_bar_hooks(hooks);
    const auto link = rig.session.current_link_for(kPerson);
    ASSERT_TRUE(link);
    flow::current_link_generation().store(link->generation);

    // The recorder says it records: the take stays, the mark goes.
    vi::show_recording(app);
    flow::missed_frames_recheck().store(true);
    rig.port().answers["APP&STE"] = {"MCU&STE&1"};
    flow::recheck_after_missed_frames(app, rig.session, kPerson, link->generation);
    EXPECT_TRUE(vi::bar_holds_take());
    EXPECT_FALSE(flow::missed_frames_recheck().load());

    // Standing by twice, 2 s apart: the take ends.
    flow::missed_frames_recheck().store(true);
    rig.port().answers["APP&STE"] = {"MCU&STE&0"};
    const auto before = rig.clock.elapsed();
    const auto asked = rig.port().writes().size();
    flow::recheck_after_missed_frames(app, rig.session, kPerson, link->generation);
    EXPECT_FALSE(vi::bar_holds_take());
    EXPECT_GE(rig.clock.elapsed() - before, 2s);
    EXPECT_EQ(rig.port().writes().size() - asked, 2u);
    EXPECT_FALSE(flow::missed_frames_recheck().load());
    flow::current_link_generation().store(0);
    vi::detail::reset_bar();
}

}  // namespace
}  // namespace velto::test::recording_control_test
