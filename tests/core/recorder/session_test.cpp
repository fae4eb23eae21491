// The session's rules around one stored connection, on a test clock over a scripted recorder: the
// link check's gone state, the record-state question, the current-link readers, disconnect and
// end, the let-go signal, and the recorder switches.
#include "core/recorder/session.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/recorder/let_go.h"
#include "core/recorder/switches.h"
#include "tests/core/recorder/recorder_rig.h"

namespace velto::core::recorder::session_test {
namespace {

using namespace std::chrono_literals;
using namespace test::recorder_rig;

struct Connected : Rig {
    Connected() {
        script = [](test::ScriptedRecorderPort& p) {
            p.answers["APP&STE"] = {"MCU&STE&0"};
            p.answers["APP&SK&" + kKey] = {"MCU&SK&OK"};
        };
        EXPECT_EQ(connect(), ConnectOutcome::connected());
        lines.clear();
    }
};

TEST(RecorderSession, ADroppedLinkStaysGoneUntilTheNextConnectDisconnectOrEnd) {
    Connected rig;
    EXPECT_TRUE(rig.session.current_link_for(kPerson).has_value());
    rig.port().lose();
    // The current link says none at once, before the session noticed.
    EXPECT_FALSE(rig.session.current_link_for(kPerson).has_value());
    EXPECT_EQ(rig.session.check_link(kPerson).kind, LinkCheck::Kind::Gone);
    EXPECT_EQ(rig.lines, std::vector<std::string>{
                             "The link to the velto is gone: not connected any more. Press Connect to connect again."});
    EXPECT_EQ(rig.session.check_link(kPerson).kind, LinkCheck::Kind::Gone);
    EXPECT_EQ(rig.session.check_link(std::nullopt).kind, LinkCheck::Kind::Gone);
    EXPECT_FALSE(rig.session.is_current_generation(1));
    rig.session.disconnect(kPerson, rig.ctx.reporter);
    EXPECT_EQ(rig.lines.back(), "Not connected.");
    EXPECT_EQ(rig.session.check_link(kPerson).kind, LinkCheck::Kind::NotConnected);
}

TEST(RecorderSession, TheRecordStateQuestion) {
    Connected rig;
    EXPECT_EQ(rig.session.ask_record_state(kPerson), RecordStateAnswer::Standby);
    EXPECT_EQ(rig.session.ask_record_state(kOther), RecordStateAnswer::NotLinked);
    EXPECT_EQ(rig.session.ask_record_state(std::nullopt), RecordStateAnswer::NotLinked);
    rig.port().answers["APP&STE"] = {"MCU&STE&1"};
    EXPECT_EQ(rig.session.ask_record_state(kPerson), RecordStateAnswer::Recording);
    rig.port().answers["APP&STE"] = {"MCU&STE&2"};
    EXPECT_EQ(rig.session.ask_record_state(kPerson), RecordStateAnswer::NoAnswer);
    rig.port().answers.erase("APP&STE");
    EXPECT_EQ(rig.session.ask_record_state(kPerson), RecordStateAnswer::NoAnswer);
    {
        // A download holds the step: busy after 3 s on the session's clock.
        auto step = rig.session.try_step();
        const auto before = rig.clock.steady_now();
        EXPECT_EQ(rig.session.ask_record_state(kPerson), RecordStateAnswer::Busy);
        EXPECT_EQ(rig.clock.steady_now() - before, 3s);
        EXPECT_EQ(rig.session.check_link(kPerson).kind, LinkCheck::Kind::Busy);
        EXPECT_FALSE(rig.session.link_state_for(kPerson).has_value());
        // The current link is reached without the step.
        EXPECT_TRUE(rig.session.current_link_for(kPerson).has_value());
        EXPECT_FALSE(rig.session.current_link_for(std::nullopt).has_value());
    }
    rig.port().lose_after = {"APP&STE"};
    rig.port().answers["APP&STE"] = {};
    EXPECT_EQ(rig.session.ask_record_state(kPerson), RecordStateAnswer::Dropped);
    EXPECT_EQ(rig.session.check_link(kPerson).kind, LinkCheck::Kind::Gone);
}

TEST(RecorderSession, DisconnectOnlyForTheOwnerOfTheLink) {
    Connected rig;
    rig.session.disconnect(kOther, rig.ctx.reporter);
    EXPECT_EQ(rig.lines.back(), "STOP: this link belongs to someone else, or nobody is signed in: nothing done");
    EXPECT_EQ(rig.session.check_link(kPerson).kind, LinkCheck::Kind::Linked);
    rig.session.disconnect(kPerson, rig.ctx.reporter);
    EXPECT_EQ(rig.lines.back(), "11. Disconnected. The velto is still bound to this key.");
    EXPECT_EQ(rig.port().closes.load(), 1);
    EXPECT_TRUE(rig.store->value(*rk::item_name::confirmed(kPerson, kId)).has_value());
    rig.session.disconnect(kPerson, rig.ctx.reporter);
    EXPECT_EQ(rig.lines.back(), "Not connected.");
}

TEST(RecorderSession, EndTellsARunningStepToStopWhenItCannotWait) {
    {
        Connected rig;
        EXPECT_TRUE(rig.session.end());
        EXPECT_EQ(rig.port().closes.load(), 1);
        EXPECT_EQ(rig.session.check_link(kPerson).kind, LinkCheck::Kind::NotConnected);
    }
    Connected rig;
    velto_import::let_go().set(false);
    auto step = rig.session.try_step();
    const auto before = rig.clock.steady_now();
    EXPECT_FALSE(rig.session.end());
    EXPECT_EQ(rig.clock.steady_now() - before, 10s);
    EXPECT_TRUE(velto_import::let_go().value());
    EXPECT_TRUE(step->connection()->closing());
    EXPECT_FALSE(step->connection()->link_is_up());
    velto_import::let_go().set(false);
}

TEST(RecorderSession, WaitLetGoEndsAtOnceWhenAlreadyYes) {
    base::Watch<bool> signal(true);
    auto reader = signal.receiver();
    session::wait_let_go(reader, {});
    base::Watch<bool> later(false);
    auto waiting = later.receiver();
    std::thread setter([&] {
        std::this_thread::sleep_for(20ms);
        later.set(true);
    });
    session::wait_let_go(waiting, {});
    setter.join();
    EXPECT_TRUE(waiting.value());
}

TEST(TestConnectSection, HeldWhileAStepRunsBeforeAnyLink) {
    EXPECT_FALSE(test_connect_section::is_linked());
    auto step = RecorderSession::test_section().try_step();
    EXPECT_TRUE(test_connect_section::is_linked());
}

TEST(RecorderSwitches, FromTheEnvironment) {
    struct Case {
        std::map<std::string, std::string, std::less<>> vars;
        bool defaults_on;
        RecorderSwitches want;  // connect, connect_also, live, import, import_upload
    };
    const std::vector<Case> cases = {
        {{}, true, {true, true, true, true, true}},
        {{{"VELTO_RECORDER_CONNECT", " 0 "}}, true, {false, false, true, false, false}},
        {{{"VELTO_RECORDER_CONNECT", "false"}}, true, {true, true, true, true, true}},
        {{{"VELTO_RECORDER_CONNECT", "0"}, {"VELTO_RECORDER_IMPORT", "1"}}, true, {false, false, true, false, false}},
        {{{"VELTO_RECORDER_IMPORT", "0"}}, true, {true, true, true, false, false}},
        {{{"VELTO_RECORDER_IMPORT_UPLOAD", "\t0"}}, true, {true, true, true, true, false}},
        {{{"VELTO_RECORDER_LIVE", "0"}}, true, {true, true, true, true, true}},
        {{}, false, {false, false, false, false, false}},
        {{{"VELTO_RECORDER_CONNECT", "1"}, {"VELTO_RECORDER_IMPORT", "1"}, {"VELTO_RECORDER_IMPORT_UPLOAD", "1"}},
         false,
         {true, true, false, true, true}},
        {{{"VELTO_RECORDER_CONNECT", " 1"}, {"VELTO_RECORDER_IMPORT", "1"}},
         false,
         {false, false, false, false, false}},
        {{{"VELTO_RECORDER_IMPORT", "1"}, {"VELTO_RECORDER_LIVE", "1"}}, false, {false, false, true, false, false}},
        {{{"VELTO_RECORDER_CONNECT", "1"}, {"VELTO_RECORDER_IMPORT_UPLOAD", "1"}},
         false,
         {true, true, false, false, false}},
    };
    for (const auto& c : cases) {
        platform::MapEnvironment env(c.vars);
        EXPECT_EQ(RecorderSwitches::from_env(c.defaults_on, env), c.want);
    }
}

}  // namespace
}  // namespace velto::core::recorder::session_test
