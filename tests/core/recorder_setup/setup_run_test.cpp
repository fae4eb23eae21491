/*
 * Runs whole set-ups against the rig and checks what each one leaves behind: the outcome and its
 * text, the items in the key store, the requests to the server, the writes to the recorder and the
 * step log. A run goes prepare, accept_typed, finish, and the key store carries state from one run
 * to the next, so several tests run the same rig again to see what a later try does. The rig's
 * random source is fixed, so the key made is kKey and its mark and fingerprint are known
 * beforehand. Rig is on a manual clock; TimedRig is on an event clock, where a script can make the
 * recorder speak or drop the link at a chosen moment.
 */
#include <gtest/gtest.h>

#include "core/recorder/setup_texts.h"
#include "core/recorder_setup/confirm.h"
#include "tests/core/recorder_setup/setup_rig.h"

namespace velto::test::setup_rig {
namespace setup_run_test {

using namespace std::chrono_literals;
using Kind = rs::SetupOutcome::Kind;
using rs::LinkOutcome;
namespace item_name = rk::item_name;

using Rig = BasicSetupRig<base::ManualClock>;
using TimedRig = BasicSetupRig<test::EventClock>;

// Leaves out sleeps under one second, so that a test can compare just the long waits between
// tries.
std::vector<std::chrono::milliseconds> long_sleeps(const base::ManualClock& clock) {
    std::vector<std::chrono::milliseconds> out;
    for (const auto d : clock.sleeps())
        if (d >= 1s) out.push_back(d);
    return out;
}

TEST(SetupRunTest, AFreshRecorderIsReservedSentItsKeyAndConfirmed) {
    Rig rig;
    // Both answers belong to the one key command: the WAIT comes first and the OK ends it.
    rig.script = [](test::ScriptedRecorderPort& p, std::size_t) {
        p.answers[kKeyCommand] = {"MCU&SK&WAIT", "MCU&SK&OK"};
    };
    auto prepared = rig.prepare();
    ASSERT_TRUE(prepared.has_value());
    EXPECT_TRUE(rig.logged(
        "   waiting for the typed confirm: the velto's ID ending B2C3D4E5F6. Nothing has gone to the velto"));
    // No port has been made, so the preparation did not open a link.
    EXPECT_TRUE(rig.ports.empty());
    EXPECT_FALSE(rig.has_item(item_name::pending(kPerson, kId)));  // no key before the typed confirm
    EXPECT_TRUE(rs::accept_typed(*prepared, "  b2c3d4e5f6 "));
    // Read now, because finish() takes the prepared set-up by move; it is compared with the
    // confirm's body below.
    const auto first_reservation = prepared->reservation.reservation.reservation_id;

    const auto result = rs::finish(rig.ctx, rig.picked, std::move(*prepared));
    EXPECT_EQ(result.outcome.kind, Kind::Done) << result.outcome.text;
    EXPECT_EQ(result.mark, rig.key_mark());
    // Done has a reason as well: a finished set-up maps to Card.
    EXPECT_EQ(rs::setup_refusal_reason(result.outcome), LinkOutcome::Card);
    for (const auto* line : {"   MCU&SK&OK after the WAIT", "   reservation extended",
                             "   velto ID A1B2C3D4E5F6 matches", "   confirming with the server (try 1 of 4)"})
        EXPECT_TRUE(rig.logged(line)) << line;
    // The log names the key by its mark; the key itself is redacted.
    EXPECT_TRUE(rig.logged("   sending APP&SK&<redacted> (the pending key, mark " + rig.key_mark() + ")"));
    // The pending item is not removed at the end: pending, accepted mark and confirmed key stand
    // side by side.
    EXPECT_TRUE(rig.has_item(item_name::pending(kPerson, kId)));
    EXPECT_TRUE(rig.has_item(item_name::accepted(kPerson, kId, rig.key_mark())));
    EXPECT_EQ(rig.store->value(*item_name::confirmed(kPerson, kId)), kKey);
    EXPECT_EQ(rig.registered_fingerprint(), rig.fingerprint());
    // The confirm went with the renewed reservation, made after the WAIT and before the ID read-back.
    const auto confirms = rig.service.requests_to("POST", std::string(rs::kConfirmPath));
    ASSERT_EQ(confirms.size(), 1u);
    // The first reservation's ID must be missing from the confirm, which shows that the renewed
    // one was sent. The two reservation requests are the first and its renewal.
    EXPECT_EQ(confirms[0].body.find(first_reservation), std::string::npos);
    EXPECT_EQ(rig.service.requests_to("POST", std::string(rs::kReservationsPath)).size(), 2u);
    const auto writes = rig.ports.at(0)->writes();
    // The whole list is compared, so the key went out once, the ID was asked after it and nothing
    // else was written.
    EXPECT_EQ(writes, (std::vector<std::string>{kKeyCommand, "APP&MAC"}));
    EXPECT_EQ(rig.ports.at(0)->closes.load(), 1);
    rig.expect_no_hex_runs();
}

// The counterpart of the test above: an OK that comes at once leaves one reservation request, the
// one made in the preparation.
TEST(SetupRunTest, WithoutAWaitTheReservationIsNotRenewed) {
    Rig rig;
    const auto result = rig.run();
    EXPECT_EQ(result.outcome.kind, Kind::Done) << result.outcome.text;
    EXPECT_TRUE(rig.logged("   MCU&SK&OK"));
    EXPECT_FALSE(rig.logged("   reservation extended"));
    EXPECT_EQ(rig.service.requests_to("POST", std::string(rs::kReservationsPath)).size(), 1u);
    rig.expect_no_hex_runs();
}

TEST(SetupRunTest, AnOkIsHeardUpTo120SecondsAfterTheWaitAndTheSameKeyGoesNextTime) {
    {
        TimedRig rig;
        rig.script = [&rig](test::ScriptedRecorderPort& p, std::size_t) {
            p.answers[kKeyCommand] = {"MCU&SK&WAIT"};
            // A second WAIT is no verdict and does not end the listening; the OK at 100 s is still
            // inside the 120 s. The events hold p by reference, which works because rig.ports
            // keeps the port alive.
            rig.clock.at(50s, [&p] { p.tell("MCU&SK&WAIT"); });
            rig.clock.at(100s, [&p] { p.tell("MCU&SK&OK"); });
        };
        const auto result = rig.run();
        EXPECT_EQ(result.outcome.kind, Kind::Done) << result.outcome.text;
        EXPECT_TRUE(rig.logged("   MCU&SK&OK after the WAIT"));
        EXPECT_EQ(rig.registered_fingerprint(), rig.fingerprint());
        rig.expect_no_hex_runs();
    }
    TimedRig rig;
    // n is the port's number, so the first run gets the late recorder and the second one that
    // answers at once.
    rig.script = [&rig](test::ScriptedRecorderPort& p, std::size_t n) {
        if (n == 0) {
            p.answers[kKeyCommand] = {"MCU&SK&WAIT"};
            // One second past the limit: the run has to end before this OK can be heard.
            rig.clock.at(121s, [&p] { p.tell("MCU&SK&OK"); });
        } else {
            p.answers[kKeyCommand] = {"MCU&SK&OK"};
        }
    };
    const auto late = rig.run();
    EXPECT_EQ(late.outcome.kind, Kind::Stopped);
    EXPECT_EQ(
        late.outcome.text,
        "no verdict within 120 s of MCU&SK&WAIT: no mark, the key stays pending. Press Set up again: the SAME key "
        "is sent");
    // Without a verdict the key stays pending and no accepted mark is filed, although the recorder
    // may have taken the key. Nothing is confirmed here or at the server.
    EXPECT_TRUE(rig.has_item(item_name::pending(kPerson, kId)));
    EXPECT_FALSE(rig.has_item(item_name::accepted(kPerson, kId, rig.key_mark())));
    EXPECT_FALSE(rig.has_item(item_name::confirmed(kPerson, kId)));
    EXPECT_FALSE(rig.registered_fingerprint());

    // Runs on the same rig, so the preparation finds the pending key and sends it again.
    const auto again = rig.run();
    EXPECT_EQ(again.outcome.kind, Kind::Done) << again.outcome.text;
    EXPECT_TRUE(rig.logged("   sending APP&SK&<redacted> (the pending key, mark " + rig.key_mark() +
                           "): the SAME key as before"));
    // ASSERT, because the next lines index both ports.
    ASSERT_EQ(rig.ports.size(), 2u);
    EXPECT_TRUE(rig.ports[0]->wrote(kKeyCommand));
    EXPECT_TRUE(rig.ports[1]->wrote(kKeyCommand));
    EXPECT_EQ(rig.key_sends(), 2);
    EXPECT_EQ(rig.random.calls, 1);  // one key was made
    EXPECT_EQ(rig.registered_fingerprint(), rig.fingerprint());
    rig.expect_no_hex_runs();
}

TEST(SetupRunTest, ATakeOverRefusedOnceMayTryOnceMoreWithTheSameKey) {
    Rig rig;
    // The register lists the recorder under another account with a take-over allowed, which sends
    // the run down the take-over path.
    rig.register_recorder({{"account", "other"}, {"takeover", true}, {"fingerprint", "0123456789abcdef"}});
    rig.script = [](test::ScriptedRecorderPort& p, std::size_t) { p.answers[kKeyCommand] = {"MCU&SK&ERR"}; };
    const auto first = rig.run();
    EXPECT_EQ(first.outcome.kind, Kind::Stopped);
    // The first ERR without a WAIT is not final: the reason is HoldButton and no refusal mark is
    // stored, so the key may go once more.
    EXPECT_EQ(rs::setup_refusal_reason(first.outcome), LinkOutcome::HoldButton) << first.outcome.text;
    EXPECT_FALSE(rig.has_item(item_name::refused(kPerson, kId, rig.key_mark())));
    // A take-over makes no reservation.
    EXPECT_TRUE(rig.service.requests_to("POST", std::string(rs::kReservationsPath)).empty());

    // The second ERR for the same key is final: the mark is filed. Two sends and a single call of
    // the random source show that both tries used one key.
    const auto second = rig.run();
    EXPECT_EQ(second.outcome.text,
              "MCU&SK&ERR: the velto refused the key. Refusal marked: this key is never sent to it again. It needs a "
              "person");
    EXPECT_EQ(rs::setup_refusal_reason(second.outcome), LinkOutcome::KeyRefused);
    EXPECT_TRUE(rig.has_item(item_name::refused(kPerson, kId, rig.key_mark())));
    EXPECT_EQ(rig.key_sends(), 2);
    EXPECT_EQ(rig.random.calls, 1);

    // The mark stops the third run before the key goes out, so the number of sends stays at 2.
    const auto third = rig.run();
    EXPECT_EQ(third.outcome.text, core::recorder::setup_failure_text({1, 0}));
    EXPECT_EQ(rig.key_sends(), 2);
    rig.expect_no_hex_runs();
}

TEST(SetupRunTest, ATakeOverRefusedAfterAWaitIsMarkedAtOnce) {
    Rig rig;
    rig.register_recorder({{"account", "other"}, {"takeover", true}});
    // After a WAIT there is no second chance: an ERR that follows it is marked in the first run,
    // unlike the plain ERR in the test above.
    rig.script = [](test::ScriptedRecorderPort& p, std::size_t) {
        p.answers[kKeyCommand] = {"MCU&SK&WAIT", "MCU&SK&ERR"};
    };
    const auto result = rig.run();
    EXPECT_EQ(
        result.outcome.text,
        "MCU&SK&ERR after WAIT: the velto refused the key. Refusal marked: this key is never sent to it again. It "
        "needs a person");
    EXPECT_TRUE(rig.has_item(item_name::refused(kPerson, kId, rig.key_mark())));
    // An answer that is neither OK, WAIT nor ERR is a refusal too, without the err note.
    Rig odd;
    // This rig has no registered recorder, so it is a plain set-up and not a take-over.
    odd.script = [](test::ScriptedRecorderPort& p, std::size_t) { p.answers[kKeyCommand] = {"MCU&SK&MAYBE"}; };
    EXPECT_EQ(rs::setup_refusal_reason(odd.run().outcome), LinkOutcome::KeyRefused);
    EXPECT_FALSE(odd.notes->is_refused_key(kPerson, kId, odd.fingerprint()));
}

// The confirm's answers scripted ahead of the register's: the n-th call gets `answers[n]`, later
// calls the register.
void script_confirms(Rig& rig, std::vector<test::ScriptedResponse> answers) {
    // The counter is shared because the handler may be copied when it is stored; each copy then
    // counts the same calls, and no mutable lambda is needed.
    auto calls = std::make_shared<std::size_t>(0);
    rig.service.on("POST", std::string(rs::kConfirmPath), [&rig, answers, calls](const test::RecordedRequest& r) {
        const auto n = (*calls)++;
        if (n < answers.size()) return answers[n];
        // The rig is held by reference, so it has to outlive the service's use of this handler.
        return *rig.recorders.answer(r);
    });
}

TEST(SetupRunTest, ABusyServerIsAskedFourTimesWithinTheBudget) {
    Rig rig;
    // Three busy answers use up three of the four tries and the fourth reaches the register. The
    // waits are 5 s, 10 s and 20 s, 35 s in all and well within the 120-s budget.
    const auto busy = test::ScriptedResponse::json(503, R"({"error":"unavailable"})");
    script_confirms(rig, {busy, busy, busy});
    const auto result = rig.run();
    EXPECT_EQ(result.outcome.kind, Kind::Done) << result.outcome.text;
    EXPECT_EQ(long_sleeps(rig.clock), (std::vector<std::chrono::milliseconds>{5s, 10s, 20s}));
    EXPECT_TRUE(rig.logged("   confirming with the server (try 4 of 4)"));
    EXPECT_EQ(rig.registered_fingerprint(), rig.fingerprint());

    Rig later;
    // The server's own waiting time is followed while it fits: 100 s is slept, but 30 s more would
    // make 130 s, over the 120-s limit, so the run stops without that sleep.
    script_confirms(later, {test::ScriptedResponse::json(429, R"({"retryAfterSeconds":100})"),
                            test::ScriptedResponse::json(429, R"({"retryAfterSeconds":30})")});
    const auto out = later.run();
    EXPECT_EQ(out.outcome.kind, Kind::Stopped);
    EXPECT_NE(out.outcome.text.find("; waiting 30 s more would pass the 120-s limit)"), std::string::npos)
        << out.outcome.text;
    EXPECT_TRUE(out.outcome.text.starts_with("the velto took the key (MCU&SK&OK) but the server did not confirm it ("));
    EXPECT_EQ(rs::setup_refusal_reason(out.outcome), LinkOutcome::Unreachable);
    EXPECT_EQ(long_sleeps(later.clock), (std::vector<std::chrono::milliseconds>{100s}));
    // The recorder has the key by now, so it must stay pending: a later run can still confirm it.
    EXPECT_TRUE(later.has_item(item_name::pending(kPerson, kId)));
    EXPECT_FALSE(later.has_item(item_name::confirmed(kPerson, kId)));
}

TEST(SetupRunTest, TheServersRefusalsOfTheConfirm) {
    Rig mismatch;
    // A mismatch is a failed test and not a busy server, so the confirm is sent once and not tried
    // again.
    script_confirms(mismatch, {test::ScriptedResponse::json(409, R"({"error":"reservation_mismatch"})")});
    const auto test_failed = mismatch.run();
    EXPECT_EQ(test_failed.outcome.kind, Kind::TestFailed);
    EXPECT_EQ(rs::setup_refusal_reason(test_failed.outcome), LinkOutcome::NeedsHelp);
    EXPECT_TRUE(mismatch.logged_part("!!! TEST FAILED: THE SERVER SAYS THIS ISN'T THE VELTO YOU PICKED"));
    EXPECT_EQ(mismatch.service.requests_to("POST", std::string(rs::kConfirmPath)).size(), 1u);

    Rig conflict;
    // The register holds no account for the recorder but answers the confirm with a conflict, so
    // the run gets as far as sending the key before it stops.
    conflict.register_recorder({{"account", ""}, {"confirmConflict", true}});
    const auto marked = conflict.run();
    EXPECT_EQ(
        marked.outcome.text,
        "the server records a different key for this velto (owner_key_mismatch). It is now marked in conflict: no "
        "key is sent to it again from this PC. It needs a person; nothing was confirmed");
    EXPECT_EQ(rs::setup_refusal_reason(marked.outcome), LinkOutcome::NeedsHelp);
    EXPECT_TRUE(conflict.has_item(item_name::conflict(kPerson, kId)));

    Rig unwritable;
    unwritable.register_recorder({{"account", ""}, {"confirmConflict", true}});
    // Only the write of the conflict mark fails; the other items can still be stored.
    unwritable.store->fail_put_of.insert(*item_name::conflict(kPerson, kId));
    const auto run_only = unwritable.run();
    EXPECT_NE(run_only.outcome.text.find("marked in conflict for this run only (the mark could not be written)"),
              std::string::npos);
    // The mark is then held in memory by the rig's ConflictMarks, and the next preparation stops
    // on it with {2, 0} although the store has no such item.
    EXPECT_TRUE(unwritable.conflicts.run_holds({kPerson, kId}));
    EXPECT_EQ(unwritable.prepare_end().outcome.text, core::recorder::setup_failure_text({2, 0}));
}

TEST(SetupRunTest, AConfirmedKeyThatCannotBeFiledStopsAndTheNextPreparationFilesIt) {
    Rig rig;
    // The key is taken by the recorder and confirmed by the server; just the last local write
    // fails.
    rig.store->fail_put_of.insert(*item_name::confirmed(kPerson, kId));
    const auto first = rig.run();
    EXPECT_EQ(first.outcome.kind, Kind::Stopped);
    EXPECT_EQ(first.outcome.text, rs::kConfirmedNotFiledText);
    EXPECT_EQ(rig.registered_fingerprint(), rig.fingerprint());
    // The accepted mark lets the next preparation tell that the recorder already holds this
    // pending key.
    EXPECT_TRUE(rig.has_item(item_name::accepted(kPerson, kId, rig.key_mark())));

    rig.store->fail_put_of.clear();
    const auto ports_before = rig.ports.size();
    auto again = rig.prepare();
    // A preparation that finishes the job has no prepared set-up to return, so its success arrives
    // through error(), with the kind Done.
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().outcome.kind, Kind::Done) << again.error().outcome.text;
    EXPECT_EQ(rig.ports.size(), ports_before);  // no link
    // The one send is the first run's; filing the key needed neither a link nor another send.
    EXPECT_EQ(rig.key_sends(), 1);
    EXPECT_EQ(rig.store->value(*item_name::confirmed(kPerson, kId)), kKey);
    EXPECT_TRUE(rig.logged_part("which the velto accepted: the last confirm's answer was lost"));
    rig.expect_no_hex_runs();
}

TEST(SetupRunTest, TheLinksLimitsStopTheKeyBeforeItGoesOut) {
    Rig small;
    // The key command is 7 + 32 = 39 bytes. A Bluetooth write carries the MTU less 3 bytes, so an
    // MTU of 41 leaves 38, one too few.
    small.script = [](test::ScriptedRecorderPort& p, std::size_t) { p.mtu = 41; };
    const auto payload = small.run();
    EXPECT_EQ(payload.outcome.text, core::recorder::setup_failure_text({15, 0}));
    EXPECT_EQ(small.key_sends(), 0);
    // The size is checked before a key is filed, so this stop leaves nothing pending.
    EXPECT_FALSE(small.has_item(item_name::pending(kPerson, kId)));

    Rig slow;
    // One millisecond over the limit. No answer to the key is scripted, as the key must not go
    // out.
    slow.script = [](test::ScriptedRecorderPort& p, std::size_t) { p.up_before_key = 15001ms; };
    const auto late = slow.run();
    EXPECT_EQ(late.outcome.text, core::recorder::setup_failure_text({16, 0}));
    EXPECT_TRUE(rs::is_fresh_pairing_setup_notice(late.outcome));
    EXPECT_EQ(slow.key_sends(), 0);

    Rig slow_set_up;  // the link's own set-up counts
    slow_set_up.script = [](test::ScriptedRecorderPort& p, std::size_t) { p.set_up_takes = 15001ms; };
    EXPECT_EQ(slow_set_up.run().outcome.text, core::recorder::setup_failure_text({16, 0}));
    EXPECT_EQ(slow_set_up.key_sends(), 0);

    Rig in_time;
    in_time.script = [](test::ScriptedRecorderPort& p, std::size_t) {
        // Exactly 15 s is still in time. This script replaces the rig's default one, so it has to
        // supply the OK itself.
        p.up_before_key = 15000ms;
        p.answers[kKeyCommand] = {"MCU&SK&OK"};
    };
    EXPECT_EQ(in_time.run().outcome.kind, Kind::Done);

    Rig pairing;
    // A link that had to pair first stops as well, and its text must be recognised as the
    // fresh-pairing notice, like that of the slow link.
    pairing.script = [](test::ScriptedRecorderPort& p, std::size_t) { p.paired_first = true; };
    const auto paired = pairing.run();
    EXPECT_TRUE(rs::is_fresh_pairing_setup_notice(paired.outcome)) << paired.outcome.text;
    EXPECT_EQ(pairing.key_sends(), 0);
}

TEST(SetupRunTest, ThePreparationsOwnEnds) {
    {
        Rig rig;
        // The person is checked first: the counter shows that Bluetooth is not even asked about
        // when nobody is signed in.
        rig.ctx.person.reset();
        int asked = 0;
        rig.ctx.bluetooth = [&asked] {
            ++asked;
            return platform::BluetoothReport{2, 0, 0};
        };
        const auto end = rig.prepare_end();
        EXPECT_EQ(end.outcome.text, "nobody is signed in: nothing made, nothing sent");
        EXPECT_EQ(rs::setup_refusal_reason(end.outcome), LinkOutcome::SignedOut);
        EXPECT_EQ(asked, 0);
    }
    {
        Rig rig;
        // Two separate troubles in one report give both sentences, one after the other.
        rig.ctx.bluetooth = [] { return platform::BluetoothReport{2, 1, 1}; };
        const auto end = rig.prepare_end();
        EXPECT_EQ(end.outcome.text,
                  "Bluetooth is off. Windows does not let velto use Bluetooth. Nothing was made or sent.");
        EXPECT_EQ(rs::setup_refusal_reason(end.outcome), LinkOutcome::Bluetooth);
        // This report gives the single "isn't ready" sentence in place of a list of troubles.
        rig.ctx.bluetooth = [] { return platform::BluetoothReport{0, 2, 3}; };
        EXPECT_EQ(rig.prepare_end().outcome.text,
                  "Bluetooth isn't ready. Quit velto and open it again. Nothing was made or sent.");
    }
    {
        Rig rig;
        // 11B2C3D4E5F6 and A1B2C3D4E5F6 differ in the first two digits, and the name shows just
        // the last ten, so it fits both.
        rig.scan.push_back({"11B2C3D4E5F6", "VELTO_B2C3D4E5F6"});
        EXPECT_EQ(rig.prepare_end().outcome.text,
                  "more than one velto in the scan carries the ID tail B2C3D4E5F6: nothing made, nothing sent");
        Rig not_public;
        not_public.picked.address_not_public = true;
        EXPECT_EQ(not_public.prepare_end().outcome.text, core::recorder::setup_failure_text({3, 0}));
        Rig short_tail;
        // Eight digits in place of ten: the tail is too short to stand for the ID and gives the
        // same {3, 0} as a name that does not match.
        short_tail.picked.name = "VELTO_C3D4E5F6";
        EXPECT_EQ(short_tail.prepare_end().outcome.text, core::recorder::setup_failure_text({3, 0}));
    }
    {
        Rig rig;
        // With the same key stored as pending and as confirmed, confirmed wins. The store alone
        // decides this, so no claim check is sent.
        rig.store->set(*item_name::pending(kPerson, kId), kKey);
        rig.store->set(*item_name::confirmed(kPerson, kId), kKey);
        EXPECT_EQ(rig.prepare_end().outcome.text, core::recorder::setup_failure_text({6, 0}));
        EXPECT_TRUE(rig.service.requests_to("POST", std::string(rs::kClaimCheckPath)).empty());
    }
    {
        Rig rig;
        // The log line shows that the store is read before the missing server is noticed.
        rig.ctx.calls.reset();
        const auto end = rig.prepare_end();
        EXPECT_TRUE(rig.logged("   store for A1B2C3D4E5F6: None"));
        EXPECT_EQ(end.outcome.text, "no test server is set: nothing asked, made or sent");
        EXPECT_EQ(rs::setup_refusal_reason(end.outcome), LinkOutcome::Unreachable);
    }
    {
        Rig rig;
        // An install ID of another form ends the preparation as unreadable keys, and the item
        // stays as it was.
        rig.store->set(std::string(rs::kInstallItem), "0123456789");
        const auto end = rig.prepare_end();
        EXPECT_EQ(rs::setup_refusal_reason(end.outcome), LinkOutcome::KeysUnreadable);
        EXPECT_EQ(rig.store->value(std::string(rs::kInstallItem)), "0123456789");
    }
    {
        Rig rig;
        // When the register takes no reservations for a recorder without an account, the person is
        // sent to the phone.
        rig.register_recorder({{"account", ""}, {"reservations", false}});
        const auto end = rig.prepare_end();
        EXPECT_EQ(rs::setup_refusal_reason(end.outcome), LinkOutcome::SetUpOnPhone) << end.outcome.text;
    }
    {
        Rig rig;
        // A recent removal is put in the log and does not stop the preparation.
        rig.register_recorder({{"account", ""}, {"removedRecently", true}});
        EXPECT_TRUE(rig.prepare().has_value());
        EXPECT_TRUE(rig.logged_part("removed from an account in the last 30 days"));
    }
    {
        Rig rig;
        // Another person's key, made and confirmed here, and a claim-check that says "new".
        const std::string other = "fedcba9876543210fedcba9876543210";
        // A key that another person confirmed on this PC stops the run even though the server
        // calls the recorder new.
        rig.store->set(*item_name::pending(other, kId), kKey);
        rig.store->set(*item_name::confirmed(other, kId), kKey);
        const auto end = rig.prepare();
        ASSERT_FALSE(end.has_value());
        EXPECT_EQ(end.error().outcome.text, core::recorder::setup_failure_text({17, 9}));
    }
    {
        Rig rig;
        // Taken by another account, with no take-over registered: the run ends as a handover,
        // before any reservation is asked for.
        rig.register_recorder({{"account", "ann"}, {"fingerprint", "0123456789abcdef"}});
        const auto end = rig.prepare_end();
        EXPECT_EQ(rs::setup_refusal_reason(end.outcome), LinkOutcome::Handover);
        EXPECT_TRUE(rig.service.requests_to("POST", std::string(rs::kReservationsPath)).empty());
    }
}

TEST(SetupRunTest, AShortReservationIsGivenBackAndACancelGivesItBack) {
    Rig rig;
    // 179 s is one below the 180 s a reservation needs, so it is given back at once although the
    // server granted it.
    rig.service.on(
        "POST", std::string(rs::kReservationsPath),
        test::ScriptedResponse::json(
            201,
            R"({"removedRecently":false,"reservationId":"123e4567-e89b-12d3-a456-426614174000","ttlSeconds":179})"));
    // The reservation was scripted and not made by the register, so the answer to its removal is
    // scripted too.
    rig.service.on("DELETE", std::string(rs::kReservationsPath) + "/123e4567-e89b-12d3-a456-426614174000",
                   test::ScriptedResponse::json(200, R"({"removed":true})"));
    const auto end = rig.prepare_end();
    EXPECT_EQ(end.outcome.text, core::recorder::setup_failure_text({13, 2}));
    EXPECT_TRUE(rig.logged("   reservation given back (nothing was stored for this velto)"));

    Rig left;
    auto prepared = left.prepare();
    ASSERT_TRUE(prepared.has_value());
    // Copied before cancel() takes the prepared set-up by move; the DELETE path is checked against
    // it.
    const auto id = prepared->reservation.reservation.reservation_id;
    EXPECT_EQ(rs::cancel(left.ctx, std::move(*prepared)), rs::GiveBack::GivenBack);
    EXPECT_TRUE(left.logged("   cancelled before the typed confirm: nothing made, nothing sent"));
    EXPECT_EQ(left.service.requests_to("DELETE", std::string(rs::kReservationsPath) + "/" + id).size(), 1u);

    // With the person's key stored meanwhile the reservation is kept and nobody is asked.
    Rig kept;
    auto held = kept.prepare();
    ASSERT_TRUE(held.has_value());
    kept.store->set(*item_name::pending(kPerson, kId), kKey);
    EXPECT_EQ(rs::give_back_reservation(kept.ctx, *held), rs::GiveBack::Kept);
    EXPECT_TRUE(kept.service
                    .requests_to("DELETE", std::string(rs::kReservationsPath) + "/" +
                                               held->reservation.reservation.reservation_id)
                    .empty());
}

TEST(SetupRunTest, ThePersonSigningOutStopsTheRunAndKeepsThePendingKey) {
    Rig rig;
    auto prepared = rig.prepare();
    ASSERT_TRUE(prepared.has_value());
    // Set after the preparation, so it runs when finish() opens the link. The preparation still
    // saw the right person, and the change comes between the typed confirm and the sending.
    rig.script = [&rig](test::ScriptedRecorderPort& p, std::size_t) {
        p.answers[kKeyCommand] = {"MCU&SK&OK"};
        rig.signed_in = "fedcba9876543210fedcba9876543210";
    };
    const auto result = rs::finish(rig.ctx, rig.picked, std::move(*prepared));
    EXPECT_EQ(rs::setup_refusal_reason(result.outcome), LinkOutcome::SignedOut) << result.outcome.text;
    EXPECT_EQ(rig.key_sends(), 0);
    // The key was already filed when the change was noticed. It stays for the person who made it,
    // though it was not sent.
    EXPECT_TRUE(rig.has_item(item_name::pending(kPerson, kId)));
}

}  // namespace setup_run_test
}  // namespace velto::test::setup_rig

namespace velto::test::setup_rig {
namespace setup_run_test {

TEST(SetupRunTest, AnotherPersonsUnfinishedKeyNoLongerStopsThePersonOnceTheirKeyIsConfirmed) {
    const std::string other = "fedcba9876543210fedcba9876543210";
    Rig rig;
    // The other person's key was never confirmed, so it does not stop this run; compare the
    // confirmed one above, which gives {17, 9}.
    rig.store->set(*item_name::pending(other, kId), "ffeeddccbbaa99887766554433221100");
    const auto result = rig.run();
    EXPECT_EQ(result.outcome.kind, Kind::Done) << result.outcome.text;
    // The cleared item, filed for this person, records that the other's unfinished key no longer
    // counts against them. That key itself is neither deleted nor changed.
    EXPECT_TRUE(rig.has_item(item_name::cleared(kPerson, kId, other)));
    EXPECT_FALSE(rig.has_item(item_name::takeover(kPerson, kId, other)));  // no take-over
    EXPECT_TRUE(rig.logged_part("another person's unfinished key for this velto on this PC no longer stops"));
    EXPECT_EQ(rig.store->value(*item_name::pending(other, kId)), "ffeeddccbbaa99887766554433221100");
    rig.expect_no_hex_runs();
}

TEST(SetupRunTest, OnlyAConfirmedEntryOfARecorderIdIsPicked) {
    using Listed = rk::key_store::ListedKey;
    EXPECT_EQ(rs::picked_id({Listed::Kind::Confirmed, kId, {}}), kId);
    EXPECT_FALSE(rs::picked_id({Listed::Kind::Pending, kId, {}}));
    EXPECT_FALSE(rs::picked_id({Listed::Kind::Old, kId, {}}));
    // The ID has to be in upper case: the same digits in lower case are refused even for a
    // confirmed entry.
    EXPECT_FALSE(rs::picked_id({Listed::Kind::Confirmed, "a1b2c3d4e5f6", {}}));
}

}  // namespace setup_run_test
}  // namespace velto::test::setup_rig

namespace velto::test::setup_rig {
namespace setup_run_test {

TEST(SetupRunTest, ALinkThatDropsDuringTheWaitKeepsThePendingKeyAndFilesNoMark) {
    TimedRig rig;
    rig.script = [&rig](test::ScriptedRecorderPort& p, std::size_t) {
        p.answers[kKeyCommand] = {"MCU&SK&WAIT"};
        // The drop comes 30 s into the wait, with no verdict given.
        rig.clock.at(30s, [&p] { p.lose(); });
    };
    const auto result = rig.run();
    EXPECT_EQ(
        result.outcome.text,
        "the link dropped during MCU&SK&WAIT: no mark, the key stays pending. Press Set up again: the SAME key is "
        "sent");
    EXPECT_EQ(result.mark, rig.key_mark());
    // The loss ends the run itself; the rest of the 120 s is not waited out.
    EXPECT_LT(rig.clock.elapsed(), 120s);
    EXPECT_TRUE(rig.has_item(item_name::pending(kPerson, kId)));
    // A dropped link says neither yes nor no, so neither mark may be filed: a refusal mark would
    // bar the key for good, and an accepted mark would claim an OK that nobody heard.
    EXPECT_FALSE(rig.has_item(item_name::refused(kPerson, kId, rig.key_mark())));
    EXPECT_FALSE(rig.has_item(item_name::accepted(kPerson, kId, rig.key_mark())));
    rig.expect_no_hex_runs();
}

}  // namespace setup_run_test
}  // namespace velto::test::setup_rig
