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

// Starts each test from an established connection, on whichever clock the test picks. Members are
// reached through this-> because the base depends on ClockT, and names in a dependent base are not
// found without it.
template <class ClockT = base::ManualClock>
struct ConnectedOn : BasicRig<ClockT> {
    ConnectedOn() {
        // The script has to be set before connect(), which needs both answers to succeed: standby
        // to the state question, and OK to the key command with this rig's key. Tests change
        // single answers afterwards through port().
        this->script = [](test::ScriptedRecorderPort& p) {
            p.answers["APP&STE"] = {"MCU&STE&0"};
            p.answers["APP&SK&" + kKey] = {"MCU&SK&OK"};
        };
        EXPECT_EQ(this->connect(), ConnectOutcome::connected());
        // Drops what connecting reported, so that a test can compare the whole of lines with what
        // its own steps wrote.
        this->lines.clear();
    }
};

// The same start as ConnectedOn, over Rig and its clock. As this base is no template parameter's,
// the members need no this->.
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
    // Noticing the loss is the work of check_link: this first call finds the link down, answers
    // Gone and writes the one line compared below. Until then only readers that look at the link
    // itself know of it.
    EXPECT_EQ(rig.session.check_link(kPerson).kind, LinkCheck::Kind::Gone);
    EXPECT_EQ(rig.lines, std::vector<std::string>{
                             "The link to the velto is gone: not connected any more. Press Connect to connect again."});
    EXPECT_EQ(rig.session.check_link(kPerson).kind, LinkCheck::Kind::Gone);
    // Gone is also the answer when nobody is signed in; it does not depend on who asks.
    EXPECT_EQ(rig.session.check_link(std::nullopt).kind, LinkCheck::Kind::Gone);
    // Generation 1 stops being current with the loss, so work still holding that number can tell
    // that its link has ended.
    EXPECT_FALSE(rig.session.is_current_generation(1));
    // With the link already lost there is nothing to close, so the reporter hears "Not connected."
    // The call still has an effect: it clears the gone state, and the next check answers
    // NotConnected.
    rig.session.disconnect(kPerson, rig.ctx.reporter);
    EXPECT_EQ(rig.lines.back(), "Not connected.");
    EXPECT_EQ(rig.session.check_link(kPerson).kind, LinkCheck::Kind::NotConnected);
}

TEST(RecorderSession, TheRecordStateQuestion) {
    Connected rig;
    // Standby comes from the fixture's "MCU&STE&0". The next two calls get NotLinked although the
    // same link is up, because the answer is given only to the person the link belongs to.
    EXPECT_EQ(rig.session.ask_record_state(kPerson), RecordStateAnswer::Standby);
    EXPECT_EQ(rig.session.ask_record_state(kOther), RecordStateAnswer::NotLinked);
    EXPECT_EQ(rig.session.ask_record_state(std::nullopt), RecordStateAnswer::NotLinked);
    rig.port().answers["APP&STE"] = {"MCU&STE&1"};
    EXPECT_EQ(rig.session.ask_record_state(kPerson), RecordStateAnswer::Recording);
    // Only 0 and 1 count as answers here. A 2 is reported as NoAnswer, the same as silence, so a
    // caller can't mistake an unknown state for standby.
    rig.port().answers["APP&STE"] = {"MCU&STE&2"};
    EXPECT_EQ(rig.session.ask_record_state(kPerson), RecordStateAnswer::NoAnswer);
    rig.port().answers.erase("APP&STE");
    EXPECT_EQ(rig.session.ask_record_state(kPerson), RecordStateAnswer::NoAnswer);
    {
        // A download holds the step: busy after 3 s on the session's clock.
        auto step = rig.session.try_step();
        // The wait for the step runs on the rig's manual clock, so the 3 s can be checked exactly
        // and cost the test no real time. The step is given back at the end of this block; the
        // questions after it need it free.
        const auto before = rig.clock.steady_now();
        EXPECT_EQ(rig.session.ask_record_state(kPerson), RecordStateAnswer::Busy);
        EXPECT_EQ(rig.clock.steady_now() - before, 3s);
        EXPECT_EQ(rig.session.check_link(kPerson).kind, LinkCheck::Kind::Busy);
        // An empty state here means that the step could not be had, not that the link is down: the
        // current link is still found just below.
        EXPECT_FALSE(rig.session.link_state_for(kPerson).has_value());
        // The current link is reached without the step.
        EXPECT_TRUE(rig.session.current_link_for(kPerson).has_value());
        EXPECT_FALSE(rig.session.current_link_for(std::nullopt).has_value());
    }
    // The link goes down once the question is out. That gives Dropped rather than NoAnswer, and
    // the session gives the link up, as the check after it shows.
    rig.port().lose_after = {"APP&STE"};
    rig.port().answers["APP&STE"] = {};
    EXPECT_EQ(rig.session.ask_record_state(kPerson), RecordStateAnswer::Dropped);
    EXPECT_EQ(rig.session.check_link(kPerson).kind, LinkCheck::Kind::Gone);
}

TEST(RecorderSession, DisconnectOnlyForTheOwnerOfTheLink) {
    Connected rig;
    // Someone else's disconnect must leave the link alone: it writes the STOP line, and the
    // owner's check still finds the link.
    rig.session.disconnect(kOther, rig.ctx.reporter);
    EXPECT_EQ(rig.lines.back(), "STOP: this link belongs to someone else, or nobody is signed in: nothing done");
    EXPECT_EQ(rig.session.check_link(kPerson).kind, LinkCheck::Kind::Linked);
    rig.session.disconnect(kPerson, rig.ctx.reporter);
    EXPECT_EQ(rig.lines.back(), "11. Disconnected. The velto is still bound to this key.");
    // Exactly one close, made by the owner's call. The refused call before it did not reach the
    // port.
    EXPECT_EQ(rig.port().closes.load(), 1);
    // Disconnecting ends the link, not the binding: the confirmed key stays stored, so a later
    // connect can use it.
    EXPECT_TRUE(rig.store->value(*rk::item_name::confirmed(kPerson, kId)).has_value());
    rig.session.disconnect(kPerson, rig.ctx.reporter);
    EXPECT_EQ(rig.lines.back(), "Not connected.");
}

TEST(RecorderSession, EndTellsARunningStepToStopWhenItCannotWait) {
    {
        Connected rig;
        // With no step running, end() gets the step at once, closes the connection and returns
        // true. The session then reads as never connected, not as gone.
        EXPECT_TRUE(rig.session.end());
        EXPECT_EQ(rig.port().closes.load(), 1);
        EXPECT_EQ(rig.session.check_link(kPerson).kind, LinkCheck::Kind::NotConnected);
    }
    Connected rig;
    // The flag is reached through a free function and not through the rig, so it can still be set
    // from earlier work. Clearing it here makes sure that the true seen below comes from this
    // end().
    velto_import::link_gone().set(false);
    // Holding the step in the test itself stands for a running download: end() waits its full 10 s
    // on the manual clock and then returns false.
    auto step = rig.session.try_step();
    const auto before = rig.clock.steady_now();
    EXPECT_FALSE(rig.session.end());
    EXPECT_EQ(rig.clock.steady_now() - before, 10s);
    EXPECT_TRUE(velto_import::link_gone().value());
    // The connection still belongs to the step, so end() only marks it as closing. The holder
    // learns of it through closing(), link_is_up() and the shared flag.
    EXPECT_TRUE(step->connection()->closing());
    EXPECT_FALSE(step->connection()->link_is_up());
    // Put back so that tests run later in the same process do not find the flag set.
    velto_import::link_gone().set(false);
}

TEST(RecorderSession, WaitLetGoEndsAtOnceWhenAlreadyYes) {
    base::Watch<bool> signal(true);
    auto reader = signal.receiver();
    // The signal is yes before the wait starts and nothing will change it again, so a wait that
    // looked only for changes would hang here.
    session::wait_let_go(reader, {});
    base::Watch<bool> later(false);
    auto waiting = later.receiver();
    // The value is set from a second thread, since the waiting call blocks this one. The 20 ms are
    // real time.
    std::thread setter([&] {
        std::this_thread::sleep_for(20ms);
        later.set(true);
    });
    session::wait_let_go(waiting, {});
    // The thread refers to later, so it must end before later goes out of scope. Destroying a
    // std::thread that was not joined would also end the process.
    setter.join();
    EXPECT_TRUE(waiting.value());
}

// Each case changes one answer and states the outcome, the log and whether the delete was written.
// The order under test is: ask for standby, listen for 2 s, ask again, and only then send. An
// answer that breaks this before the sending must leave the delete unwritten.
TEST(RecorderSession, DeleteAFileOnlyWhileTheVeltoStandsByThroughout) {
    const std::string del = "APP&D&RECORD&REC_20261219093000.opus";
    struct Case {
        const char* what;
        std::function<void(test::ScriptedRecorderPort&)> script;
        DeleteOutcome want;
        std::vector<std::string> log;  // the connection's step log
        // Whether the delete command itself reached the port. Refused and Unanswered still count
        // as sent: the outcome tells what came back, not what went out.
        bool sent;
    };
    const std::string deleting = "12. Deleting one recording the account holds (the velto is in standby)";
    const std::string not_standby = "STOP: the velto did not say it is in standby: nothing deleted";
    const std::vector<Case> cases = {
        {"done", [&](auto& p) { p.answers[del] = {"MCU&D"}; }, DeleteOutcome::Taken, {deleting}, true},
        {"refused",
         [&](auto& p) { p.answers[del] = {"MCU&D&ERR"}; },
         DeleteOutcome::Refused,
         {deleting, "   the velto refused the delete"},
         true},
        {"no answer", [](auto&) {}, DeleteOutcome::Unanswered, {deleting, "   no answer to the delete in 8 s"}, true},
        {"an answer of another form",
         [&](auto& p) { p.answers[del] = {"MCU&D&1"}; },
         DeleteOutcome::Unanswered,
         {deleting},
         true},
        {"recording",
         [](auto& p) { p.answers["APP&STE"] = {"MCU&STE&1"}; },
         DeleteOutcome::NotInStandby,
         {not_standby},
         false},
        {"no standby answer",
         [](auto& p) { p.answers.erase("APP&STE"); },
         DeleteOutcome::NotInStandby,
         {not_standby},
         false},
        {"a take shows while it listens",
         [](auto& p) {
             // The state question alone would pass, as its first answer is standby. The RT message
             // naming a take with 3 arrives as well and stops the delete, with a line of its own.
             p.answers["APP&STE"] = {"MCU&STE&0", "MCU&RT&REC_20261219100000.opus&3"};
         },
         DeleteOutcome::NotInStandby,
         {"STOP: the velto is busy with a take: nothing deleted"},
         false},
        {"other answers while it listens are dropped",
         [&](auto& p) {
             // A message that says nothing of a take must neither stop the delete nor be taken for
             // its answer, so the outcome is still Taken.
             p.answers["APP&STE"] = {"MCU&STE&0", "MCU&BAT&80"};
             p.answers[del] = {"MCU&D"};
         },
         DeleteOutcome::Taken,
         {deleting},
         true},
        {"the link drops while it listens",
         [](auto& p) { p.lose_after = {"APP&STE"}; },
         DeleteOutcome::NotSent,
         {},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new rig for each case, as a case may replace answers or lose the link, and the next
        // must not inherit that.
        ConnectedOn<> rig;
        // Applied after the connect, so the changed answers meet only the delete and not the setup
        // of the link.
        c.script(rig.port());
        std::vector<std::string> told;
        const auto before = rig.clock.steady_now();
        EXPECT_EQ(rig.session.delete_file(kPerson, "RECORD", "REC_20261219093000.opus",
                                          [&](std::string_view l) { told.emplace_back(l); }),
                  c.want);
        EXPECT_EQ(rig.lines, c.log);
        // The step's lines go to the connection's log in rig.lines. The reporter passed in gets
        // none of them once the delete has the step and the link; the refusals that do use it are
        // in the next test.
        EXPECT_TRUE(told.empty());
        EXPECT_EQ(rig.port().wrote(del), c.sent);
        if (c.sent) {
            // Standby, 2 s of listening, standby again, then the delete.
            const auto writes = rig.port().writes();
            // Only the last three writes are compared, because the connect wrote to the same port
            // before them.
            const std::vector<std::string> tail(writes.end() - 3, writes.end());
            EXPECT_EQ(tail, (std::vector<std::string>{"APP&STE", "APP&STE", del}));
            // A lower bound, since a delete without an answer adds its own 8 s to the 2 s of
            // listening.
            EXPECT_GE(rig.clock.steady_now() - before, 2s);
        }
        // A link found down is given up; one still up stays.
        EXPECT_EQ(rig.session.check_link(kPerson).kind,
                  c.want == DeleteOutcome::NotSent ? LinkCheck::Kind::Gone : LinkCheck::Kind::Linked);
    }
}

TEST(RecorderSession, DeleteSendsNothingWithoutTheStepThePersonsLinkOrASafeName) {
    ConnectedOn<> rig;
    std::vector<std::string> told;
    const auto reporter = [&](std::string_view l) { told.emplace_back(l); };
    // Connecting already wrote to the port, so sent() compares with the count from here and not
    // with zero.
    const auto written = rig.port().writes().size();
    const auto sent = [&] { return rig.port().writes().size() != written; };
    {
        auto step = rig.session.try_step();
        EXPECT_EQ(rig.session.delete_file(kPerson, "RECORD", "a.opus", reporter), DeleteOutcome::NotSent);
    }
    EXPECT_EQ(rig.session.delete_file(kOther, "RECORD", "a.opus", reporter), DeleteOutcome::NotSent);
    EXPECT_EQ(rig.session.delete_file(std::nullopt, "RECORD", "a.opus", reporter), DeleteOutcome::NotSent);
    // An ampersand separates the fields of a command, so this name would be read as two. It is
    // refused, like the empty folder below, without a line to the reporter: six refusals in this
    // test give only four lines.
    EXPECT_EQ(rig.session.delete_file(kPerson, "RECORD", "a&b.opus", reporter), DeleteOutcome::NotSent);
    EXPECT_EQ(rig.session.delete_file(kPerson, "", "a.opus", reporter), DeleteOutcome::NotSent);
    EXPECT_FALSE(sent());
    rig.session.disconnect(kPerson, {});
    EXPECT_EQ(rig.session.delete_file(kPerson, "RECORD", "a.opus", reporter), DeleteOutcome::NotSent);
    EXPECT_EQ(told,
              (std::vector<std::string>{"STOP: another step is still running",
                                        "STOP: this link belongs to someone else, or nobody is signed in: nothing done",
                                        "STOP: this link belongs to someone else, or nobody is signed in: nothing done",
                                        "STOP: not connected"}));
    EXPECT_FALSE(sent());
}

// Covers the change that listening alone would miss. At 1 s, inside the 2 s of listening, the
// scripted answer turns to recording with no message of its own. The second question gets
// "MCU&STE&1" and stops the delete.
TEST(RecorderSession, DeleteAsksForStandbyAgainAfterListening) {
    ConnectedOn<test::EventClock> rig;
    const std::string del = "APP&D&RECORD&a.opus";
    rig.port().answers[del] = {"MCU&D"};
    // The button is pressed while it listens; the recorder says nothing of it until asked.
    rig.clock.at(1s, [&] { rig.port().answers["APP&STE"] = {"MCU&STE&1"}; });
    EXPECT_EQ(rig.session.delete_file(kPerson, "RECORD", "a.opus", {}), DeleteOutcome::NotInStandby);
    EXPECT_EQ(rig.lines, std::vector<std::string>{"STOP: the velto did not say it is in standby: nothing deleted"});
    EXPECT_FALSE(rig.port().wrote(del));
}

TEST(TestConnectSection, HeldWhileAStepRunsBeforeAnyLink) {
    EXPECT_FALSE(test_connect_section::is_linked());
    // Holding the section's step is enough to count as linked, even with no connection made, so
    // others see it as taken from the first moment. The step is released when the test ends.
    auto step = RecorderSession::test_section().try_step();
    EXPECT_TRUE(test_connect_section::is_linked());
}

TEST(RecorderSwitches, FromTheEnvironment) {
    struct Case {
        std::map<std::string, std::string, std::less<>> vars;
        bool defaults_on;
        // The five values in each row below follow this order.
        RecorderSwitches want;  // connect, connect_also, live, import, import_upload
    };
    // With defaults on, only a 0 switches off, with blanks around it ignored; "false" changes
    // nothing. With defaults off, only an exact 1 switches on, so " 1" does not. Import needs
    // connect, and upload needs import: connect at 0 with import at 1 still gives no import. Live
    // does not follow connect.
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
        // The variables come from the case's own map, so what is set on the machine running the
        // tests has no influence.
        platform::MapEnvironment env(c.vars);
        EXPECT_EQ(RecorderSwitches::from_env(c.defaults_on, env), c.want);
    }
}

}  // namespace
}  // namespace velto::core::recorder::session_test
