// Connect with the key check over a scripted port on a test clock: the key choice's rules, the
// guards before the key goes out, the recorder's answers to the key, the ID read-back, and the
// session's own rules around the steps.
#include "core/recorder/connect.h"

#include <gtest/gtest.h>

#include "core/recorder_keys/item_name.h"
#include "tests/core/recorder/recorder_rig.h"

namespace velto::core::recorder::connect_test {
namespace {

using namespace std::chrono_literals;
using namespace test::recorder_rig;
namespace rk = recorder_keys;

// The whole sequence with nothing in its way. The tests below start from this same Rig and spoil
// part of it.
TEST(ConnectSteps, AnOwnedRecorderLinksWithItsKeyAndIsStored) {
    Rig rig;
    const auto outcome = rig.connect();
    ASSERT_EQ(outcome, ConnectOutcome::connected()) << outcome.text;
    EXPECT_TRUE(rig.logged("2. Picked velto navy"));
    EXPECT_TRUE(rig.logged("   a stored key fits velto A1B2C3D4E5F6 (the key is not shown)"));
    EXPECT_TRUE(rig.logged("   claim-check: mine"));
    // The line written to the port carries the key, the logged one a placeholder. The loop below
    // searches every logged line for the key text, so a new log line that prints it fails here.
    EXPECT_TRUE(rig.logged("sending APP&SK&<redacted>"));
    EXPECT_TRUE(rig.logged("   velto ID A1B2C3D4E5F6 matches the key's"));  // the MAC with colons
    EXPECT_TRUE(rig.logged("   firmware 2.3.1"));
    EXPECT_EQ(rig.lines.back(), "Connected. Next: List files.");
    for (const auto& l : rig.lines) EXPECT_EQ(l.find(kKey), std::string::npos) << l;
    // Comparing the whole list fixes both the order and the number of writes: the key, the ID
    // read-back, the time, then the firmware. The time can be matched to the second because the
    // Rig runs on a test clock.
    EXPECT_EQ(rig.port().writes(),
              (std::vector<std::string>{"APP&SK&" + kKey, "APP&MAC", "APP&T&20261219053000", "APP&FW"}));
    // The first link is generation 1. Replacing the link makes that number stale, which the last
    // check of this test relies on.
    EXPECT_EQ(rig.session.generation(), 1u);
    EXPECT_EQ(rig.session.check_link(kPerson), (LinkCheck{LinkCheck::Kind::Linked, kId}));
    EXPECT_TRUE(rig.session.is_linked(kPerson));
    EXPECT_FALSE(rig.session.is_linked(kOther));

    // The same person again: nothing is done; another person replaces the link.
    EXPECT_EQ(rig.connect(), ConnectOutcome::stopped("already connected: disconnect first"));
    // Still one port, so the second connect stopped before it made a link.
    EXPECT_EQ(rig.ports.size(), 1u);
    // The signed-in person has to change together with the argument: a difference between the two
    // stops a connect before the key goes out, as the "person changed" case below shows.
    rig.signed_in = kOther;
    rig.connect(kOther);
    // The old link is closed once when the other person's link replaces it, and work begun under
    // generation 1 can tell that it is out of date.
    EXPECT_EQ(rig.ports[0]->closes.load(), 1);
    EXPECT_FALSE(rig.session.is_current_generation(1));
}

// Every case spoils a precondition that is tested before the link. A check moved to after the link
// would fail here even if it still sent nothing.
TEST(ConnectSteps, StopsBeforeTheLinkSendNothing) {
    struct Case {
        std::string what;
        std::function<void(Rig&)> set;
        std::string text;
    };
    // Of the claim-check's answers "mine" alone goes on. "new", "taken" and an answer with a
    // reason each stop with their own text, and so does having no checker to ask. After a failed
    // claim-check it is up to the person to ask again.
    const std::vector<Case> cases = {
        {"radio off", [](Rig& r) { r.ctx.bluetooth = [] {
                                       return platform::BluetoothReport{2, 1, 0};
                                   }; },
         "Bluetooth is off. Nothing was sent."},
        {"radio disabled", [](Rig& r) { r.ctx.bluetooth = [] {
                                            return platform::BluetoothReport{2, 2, 0};
                                        }; },
         "Bluetooth isn't ready. Quit velto and open it again. Nothing was sent."},
        {"no adapter, access unknown",
         [](Rig& r) { r.ctx.bluetooth = [] {
                          return platform::BluetoothReport{0, 2, 3};
                      }; },
         "Bluetooth isn't ready. Quit velto and open it again. Nothing was sent."},
        {"access denied", [](Rig& r) { r.ctx.bluetooth = [] {
                                           return platform::BluetoothReport{2, 0, 1};
                                       }; },
         "Windows does not let velto use Bluetooth. Nothing was sent."},
        {"look-alike tail",
         [](Rig& r) {
             // The name carries just the last 10 digits of an ID. 00B2C3D4E5F6 and the picked
             // A1B2C3D4E5F6 both end in B2C3D4E5F6, so the tail no longer says which recorder is
             // meant.
             r.ctx.seen.push_back({"00B2C3D4E5F6", "VELTO_B2C3D4E5F6"});
         },
         "more than one velto in the scan carries the ID tail B2C3D4E5F6: move the other veltos away or switch them "
         "off, scan again. Nothing sent"},
        {"no claim checker", [](Rig& r) { r.ctx.claims.reset(); },
         "no test server is set: the claim-check cannot be asked, nothing sent"},
        {"claim new", [](Rig& r) { r.claims->answer = ClaimAnswer::new_one(); },
         "the claim-check says \"new\": this velto is not registered to this account. Only \"mine\" goes on: nothing "
         "sent"},
        {"claim taken", [](Rig& r) { r.claims->answer = ClaimAnswer::taken(); },
         "the claim-check says \"taken\": this velto belongs to another account: nothing sent"},
        {"claim reason", [](Rig& r) { r.claims->answer = ClaimAnswer::because("no answer in time"); },
         "the claim-check gave no usable answer (no answer in time): nothing sent. Nothing is retried by itself; "
         "press \"Ask again\" to ask once more"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        // The change goes in before connect and on a Rig of its own, so no case inherits the state
        // left by another.
        c.set(rig);
        EXPECT_EQ(rig.connect(), ConnectOutcome::stopped(c.text));
        EXPECT_EQ(rig.lines.back(), "STOP: " + c.text);
        EXPECT_TRUE(rig.ports.empty());  // no link was even made
    }
}

// These guards are reached once there is a link, so unlike the cases above one port exists
// afterwards. What must hold is that nothing was written to it, that it was closed and that the
// session does not count as connected.
TEST(ConnectSteps, GuardsOnTheLinkCloseItBeforeTheKey) {
    struct Case {
        std::string what;
        // script changes how the port behaves, set changes the Rig around it. A case fills in one
        // of them and leaves the other empty.
        std::function<void(test::ScriptedRecorderPort&)> script;
        std::function<void(Rig&)> set;
        std::string text;
    };
    // In "small packets" an MTU of 41 leaves 38 bytes for data once the 3-byte ATT header is taken
    // off. The key line needs 39: 7 for "APP&SK&" and 32 for the key. It falls one byte short, so
    // nothing is sent.
    const std::vector<Case> cases = {
        {"another recorder answered",
         [](auto& p) { p.recorder_id = "A1B2C3D4E5F7"; },
         {},
         "the link reached another velto than the one picked: nothing sent, link closed"},
        {"paired first",
         [](auto& p) { p.paired_first = true; },
         {},
         "Windows paired with the velto. Press Connect again (the pairing is kept)."},
        {"small packets",
         [](auto& p) { p.mtu = 41; },
         {},
         "packet size 38 is below the 39-byte key line: NOTHING SENT, link closed, stored key kept"},
        {"15.1 s on the link",
         [](auto& p) { p.up_before_key = 15100ms; },
         {},
         "Too much of the velto's 30 s is gone on this link, so the key was not sent. Press Connect again."},
        {"15.1 s since the link came up, most of it in its set-up",
         [](auto& p) {
             // 15,000 ms of set-up and 100 ms after it make 15.1 s since the link came up.
             // Counting from the end of the set-up would give 0.1 s and let the key go out.
             p.set_up_takes = 15000ms;
             p.up_before_key = 100ms;
         },
         {},
         "Too much of the velto's 30 s is gone on this link, so the key was not sent. Press Connect again."},
        {"person changed",
         {},
         [](Rig& r) { r.signed_in = kOther; },
         "the signed-in person changed while connecting: the key was not sent, link closed, stored key kept"},
        {"pairing failed",
         [](auto& p) { p.connect_error = platform::LinkError::with_text(LinkErrorKind::PairingFailed, "denied"); },
         {},
         "Windows pairing with the velto did not complete: denied. NOTHING SENT, link closed, stored key kept"},
        {"timeout",
         [](auto& p) { p.connect_error = platform::LinkError::of(LinkErrorKind::Timeout); },
         {},
         "the link failed (the link did not come up in time): link closed, stored key kept"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        // Calling an empty std::function throws, so both members are tested before use.
        if (c.script) rig.script = c.script;
        if (c.set) c.set(rig);
        EXPECT_EQ(rig.connect(), ConnectOutcome::stopped(c.text));
        ASSERT_EQ(rig.ports.size(), 1u);
        EXPECT_TRUE(rig.port().writes().empty());
        // At least one close is asked for, not exactly one: closing the same port twice is
        // allowed.
        EXPECT_GE(rig.port().closes.load(), 1);
        EXPECT_EQ(rig.session.check_link(kPerson).kind, LinkCheck::Kind::NotConnected);
    }
    // The outcomes of these two cases are checked above. The log tells more: how long the pairing
    // took, and that a late link leaves no refusal mark, so the same key may still be sent on the
    // next connect.
    Rig paired;
    paired.script = [](auto& p) { p.paired_first = true; };
    paired.connect();
    EXPECT_TRUE(paired.logged("   Windows paired with this PC in 2.3 s"));
    Rig late;
    late.script = [](auto& p) { p.up_before_key = 15100ms; };
    late.connect();
    EXPECT_TRUE(late.logged(
        "   the link has been up 15.1 s (more than 15 s): the key is NOT sent on this link. Link closed, stored key "
        "kept, no mark written"));
    // The limit itself still passes: 15,000 ms is not more than 15 s and goes on, 15,100 ms is
    // more and stops.
    Rig in_time;  // 15.0 s still sends
    in_time.script = [](auto& p) { p.up_before_key = 15000ms; };
    EXPECT_EQ(in_time.connect(), ConnectOutcome::connected());
}

TEST(ConnectSteps, ARefusedKeyIsMarkedAndNeverSentAgain) {
    const std::string refused =
        "MCU&SK&ERR: the velto refused the key. Link closed, stored key kept, no other key sent. It needs help: this "
        "key is not sent to this velto again.";
    // An unknown word after MCU&SK, or none at all, counts as a refusal just as ERR does, so an
    // unclear answer does not let the same key out again.
    for (const std::string answer : {"MCU&SK&ERR", "MCU&SK&XYZ", "MCU&SK"}) {
        SCOPED_TRACE(answer);
        Rig rig;
        // answers maps a written line to the replies that follow it, so this replaces the Rig's
        // usual reply to the key.
        rig.script = [&](auto& p) { p.answers["APP&SK&" + kKey] = {answer}; };
        EXPECT_EQ(rig.connect(), ConnectOutcome::stopped(refused));
        EXPECT_TRUE(rig.refusal_filed());
        EXPECT_TRUE(
            rig.logged("   refusal marked for A1B2C3D4E5F6 (key mark " + mark_of(kKey) + "): never sent again"));
        // The next connect stops at the key choice: no link, no key.
        const auto again = rig.connect();
        // The message names the key by its mark, which is derived from the key, so a person can
        // tell keys apart without seeing one.
        EXPECT_EQ(again.text, "A1B2C3D4E5F6 refused this key before (mark " + mark_of(kKey) +
                                  "): it is never sent again. The velto needs help: nothing sent");
        EXPECT_EQ(rig.ports.size(), 1u);
    }
    // A mark the store will not keep holds for this run and is said.
    Rig unkept;
    unkept.script = [](auto& p) { p.answers["APP&SK&" + kKey] = {"MCU&SK&ERR"}; };
    unkept.store->fail_put = true;
    EXPECT_NE(unkept.connect().text.find(" (the mark could not be written, so it holds for this run only: do not try "
                                         "again)."),
              std::string::npos);
    EXPECT_TRUE(unkept.logged("   the refusal mark could NOT be written: stopping, holding it for this run"));
    // The store takes writes again, yet the next connect still stops. What stops it is the mark
    // held for this run, as the log line above announces.
    unkept.store->fail_put = false;
    EXPECT_NE(unkept.connect().text.find("refused this key before"), std::string::npos);
    EXPECT_EQ(unkept.ports.size(), 1u);
}

// Once MCU&SK&WAIT has come the result is settled: OK, ERR, silence and a lost link all end in
// needs_help with the key marked as refused. What follows changes just the middle of the text.
TEST(ConnectSteps, AnErasingRecorderNeedsHelpWhateverFollows) {
    const std::string head = "TEST FAILED: MCU&SK&WAIT. THE VELTO ERASED ITS RECORDINGS. It did not hold this key";
    const std::string tail = ". NEEDS HELP: no retry, nothing resent, no other key. Link closed. Write this down.";
    struct Case {
        std::string what;
        std::vector<std::string> answers;
        // Drops the link after the scripted answers to the key, instead of leaving it up and
        // silent.
        bool lose = false;
        // The middle of the expected text. It is empty where a clear OK followed, so head and tail
        // meet: "It did not hold this key. NEEDS HELP".
        std::string a;
    };
    const std::vector<Case> cases = {
        {"then OK", {"MCU&SK&WAIT", "MCU&SK&WAIT", "MCU&STE&0", "MCU&SK&OK"}, false, ""},
        {"then ERR", {"MCU&SK&WAIT", "MCU&SK&ERR"}, false, " and the answer after it was not a clear OK"},
        {"then nothing for 120 s", {"MCU&SK&WAIT"}, false, " and the answer after it was not a clear OK"},
        {"then the link drops", {"MCU&SK&WAIT"}, true, " and the link dropped during WAIT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.script = [&](auto& p) {
            // One written line can have several answers. The first case puts a second WAIT and an
            // MCU&STE&0 before the OK, and its text has no "not a clear OK" part, so lines in
            // between must not end the wait.
            p.answers["APP&SK&" + kKey] = c.answers;
            if (c.lose) p.lose_after = {"APP&SK&" + kKey};
        };
        const auto outcome = rig.connect();
        EXPECT_EQ(outcome, ConnectOutcome::needs_help(head + c.a + tail));
        // The mark is written even where OK came in the end, so a later connect stops at the key
        // choice instead of sending this key again.
        EXPECT_TRUE(rig.refusal_filed());
        EXPECT_TRUE(rig.logged("MCU&SK&WAIT: the velto is erasing; waiting (sending nothing) for MCU&SK&OK"));
        EXPECT_EQ(rig.lines.back().substr(0, 22), "!!! TEST FAILED: MCU&S");
        EXPECT_EQ(rig.port().writes().size(), 1u);  // nothing after the key
        EXPECT_EQ(rig.session.check_link(kPerson).kind, LinkCheck::Kind::NotConnected);
    }
}

TEST(ConnectSteps, TheIdReadBackAndTheFirmware) {
    {
        Rig rig;
        // "zz" is not an ID, so this reply counts as unanswered and the question is repeated,
        // three tries in all. The key was accepted by then, yet without a readable ID the connect
        // does not go on.
        rig.script = [](auto& p) { p.answers["APP&MAC"] = {"MCU&MAC&zz"}; };
        EXPECT_EQ(rig.connect(), ConnectOutcome::stopped("the velto's ID (APP&MAC) could not be read after the key: "
                                                         "link closed, stored key kept"));
        for (int n = 1; n <= 3; ++n)
            EXPECT_TRUE(rig.logged("   APP&MAC unanswered (attempt " + std::to_string(n) + "/3)"));
        // Four writes also mean that neither the time nor the firmware request went out.
        EXPECT_EQ(rig.port().writes().size(), 4u);  // the key and three tries
    }
    {
        Rig rig;
        // A well-formed ID, but its last digit is 7 where the key was filed under one ending in 6.
        // The outcome is needs_help rather than stopped, because the read worked and the two IDs
        // disagree.
        rig.script = [](auto& p) { p.answers["APP&MAC"] = {"MCU&MAC&A1B2C3D4E5F7"}; };
        EXPECT_EQ(rig.connect(), ConnectOutcome::needs_help(
                                     "TEST FAILED: ID MISMATCH after MCU&SK&OK: the velto says A1B2C3D4E5F7, the key "
                                     "was filed under A1B2C3D4E5F6. Link closed, stored key kept, nothing more sent."));
        // The logged line is not the outcome text letter for letter: "after" in the outcome is
        // "AFTER" in the log. That is why its first 35 characters are compared with a text of
        // their own.
        EXPECT_EQ(rig.lines.back().substr(0, 35), "!!! TEST FAILED: ID MISMATCH AFTER ");
    }
    {
        Rig rig;  // no firmware answer still connects
        // Without a scripted answer the firmware request stays unanswered. The ID read-back is
        // needed to go on, the firmware is not, so the link made by the earlier steps stands.
        rig.script = [](auto& p) { p.answers.erase("APP&FW"); };
        EXPECT_EQ(rig.connect(), ConnectOutcome::connected());
        EXPECT_EQ(rig.lines.back(), "Connected. Next: List files.");
    }
}

TEST(ChooseKey, TheRulesInOrder) {
    const auto pending = *rk::item_name::pending(kPerson, kId);
    // The Rig starts with kKey stored under this name, as the first case shows by changing nothing
    // and getting that key.
    const auto confirmed = *rk::item_name::confirmed(kPerson, kId);
    struct Case {
        std::string what;
        std::function<void(Rig&)> set;
        std::optional<std::string> text;  // none: the confirmed key is chosen
    };
    // Expected for a pending key without a confirmed one and for a pending key that differs from
    // the confirmed one. In both, this PC cannot tell which key the recorder holds. A pending copy
    // equal to the confirmed key leaves no doubt, so that case goes on.
    const std::string pending_text =
        "this PC holds a pending key for velto A1B2C3D4E5F6 (made, never confirmed, or not the same as the stored "
        "key): it may be the one the velto holds, so nothing is sent. Press Set up a new velto again, or hand the key "
        "over";
    // The name must carry the last 10 digits of the ID. VELTO_C3D4E5F6 carries 8, and
    // VELTO_B2C3D4E5F7 carries 10 but ends in 7 where the address ends in 6. A refusal is filed
    // under a key's mark, so one for kKey2 does not hold back kKey. A stored text that is not a
    // key counts as no key, while one that cannot be read is reported as unreadable.
    const std::vector<Case> cases = {
        {"confirmed alone", {}, std::nullopt},
        {"confirmed and the same pending", [&](Rig& r) { r.store->set(pending, kKey); }, std::nullopt},
        {"confirmed and another pending", [&](Rig& r) { r.store->set(pending, kKey2); }, pending_text},
        {"pending alone",
         [&](Rig& r) {
             // The confirmed key has to go, or this would be the case of two equal keys, which is
             // allowed.
             r.store->erase(confirmed);
             r.store->set(pending, kKey);
         },
         pending_text},
        {"confirmed unreadable", [&](Rig& r) { r.store->fail_get_of.insert(confirmed); },
         "a stored key for this velto cannot be read: nothing sent, key kept"},
        {"confirmed not a key", [&](Rig& r) { r.store->set(confirmed, "not a key"); },
         "this PC holds no key for velto A1B2C3D4E5F6: nothing sent. This page never makes a key."},
        {"listing fails", [](Rig& r) { r.store->fail_list = true; }, "the key store could not be listed: nothing sent"},
        {"refused for everyone",
         [](Rig& r) { r.store->set(*rk::item_name::refused_for_everyone(kId, mark_of(kKey)), "1"); },
         "A1B2C3D4E5F6 refused this key before (mark " + mark_of(kKey) +
             "): it is never sent again. The velto needs help: nothing sent"},
        {"refused for another key only",
         [](Rig& r) { r.store->set(*rk::item_name::refused(kPerson, kId, mark_of(kKey2)), "1"); }, std::nullopt},
        {"in conflict", [](Rig& r) { r.store->set(*rk::item_name::conflict(kPerson, kId), "1"); },
         "A1B2C3D4E5F6 is marked in conflict (two different keys, or the marks cannot be read): nothing sent"},
        {"old item", [](Rig& r) { r.store->set(kId, kKey); },
         "this PC holds an old key for velto A1B2C3D4E5F6 that belongs to no person (it was filed before keys were "
         "kept per person): it is never used and nothing is sent"},
        {"another person's unfinished key", [](Rig& r) { r.store->set(*rk::item_name::pending(kOther, kId), kKey2); },
         "this PC holds a key for velto A1B2C3D4E5F6 that another person on it set up and never confirmed: it may be "
         "the one the velto holds, so nothing is sent. Hand the key over from the phone instead"},
        {"nobody signed in", [](Rig& r) { r.signed_in.reset(); },
         "nobody is signed in: no key can be picked, nothing sent"},
        {"a short tail", [](Rig& r) { r.ctx.picked.name = "VELTO_C3D4E5F6"; },
         "the Bluetooth name carries no 10-character velto ID: no key can be picked, nothing sent"},
        {"a random address", [](Rig& r) { r.ctx.picked.address_not_public = true; },
         "the Bluetooth address is not a public one that equals the velto's full ID, so no key is picked from the "
         "name alone: nothing sent"},
        {"a tail of another ID", [](Rig& r) { r.ctx.picked.name = "VELTO_B2C3D4E5F7"; },
         "the public Bluetooth address is not the ID in the velto's name: nothing sent"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        if (c.set) c.set(rig);
        // Called directly, without connect: no link and no claim-check take part, so the error
        // text comes from the key choice alone.
        const auto chosen = session::choose_key(rig.ctx.picked, rig.signed_in, *rig.store, rig.conflicts, rig.refusals);
        if (!c.text) {
            ASSERT_TRUE(chosen.has_value()) << chosen.error();
            EXPECT_EQ(chosen->key_text, kKey);
            EXPECT_EQ(chosen->recorder_id, kId);
            EXPECT_EQ(chosen->mark, mark_of(kKey));
        } else {
            ASSERT_FALSE(chosen.has_value());
            EXPECT_EQ(chosen.error(), *c.text);
        }
    }
}

// Doubt counts as refused. A malformed part, a missing person or a failed read answers true, so a
// caller that asks before sending holds the key back.
TEST(KeyIsRefused, MalformedPartsAndFailedReadsCountAsRefused) {
    Rig rig;
    const auto mark = mark_of(kKey);
    EXPECT_FALSE(session::key_is_refused(rig.refusals, kPerson, "a1b2c3d4e5f6", mark));  // upper-cased first
    // Ten digits are two short of a full ID.
    EXPECT_TRUE(session::key_is_refused(rig.refusals, kPerson, "A1B2C3D4E5", mark));
    EXPECT_TRUE(session::key_is_refused(rig.refusals, kPerson, kId, "ABCD"));
    EXPECT_TRUE(session::key_is_refused(rig.refusals, std::nullopt, kId, mark));
    EXPECT_TRUE(session::key_is_refused(rig.refusals, "not a person", kId, mark));
    // No mark is filed yet, so true can come from the failed read alone. Reads work again before a
    // mark is added, so that the next true comes from the mark.
    rig.store->fail_get = true;
    EXPECT_TRUE(session::key_is_refused(rig.refusals, kPerson, kId, mark));
    rig.store->fail_get = false;
    // The mark is bound to the key: for the same person and recorder, kKey2 is still not refused.
    rig.refusals.add(kPerson, kId, mark);
    EXPECT_TRUE(session::key_is_refused(rig.refusals, kPerson, kId, mark));
    EXPECT_FALSE(session::key_is_refused(rig.refusals, kPerson, kId, mark_of(kKey2)));
}

TEST(ConnectSteps, LinkFailureTexts) {
    // Both errors about size share one text, which leaves out the numbers they carry (20 here, 40
    // and 39 below). The text that names a size belongs to the "small packets" case above.
    EXPECT_EQ(session::link_failure_text(LinkError::packet_too_small(20)),
              "packet size is below the 39-byte key line: NOTHING SENT, link closed, stored key kept");
    EXPECT_EQ(session::link_failure_text(LinkError::command_too_long(40, 39)),
              "packet size is below the 39-byte key line: NOTHING SENT, link closed, stored key kept");
    // The words in brackets follow the kind of error: "the link dropped" here, "the link did not
    // come up in time" for the Timeout case above.
    EXPECT_EQ(session::link_failure_text(LinkError::of(LinkErrorKind::Dropped)),
              "the link failed (the link dropped): link closed, stored key kept");
}

TEST(ConnectSteps, AnotherStepRunningStopsAtOnce) {
    Rig rig;
    // step stays in scope to the end of the test, so the session is still busy when connect asks
    // for a step of its own.
    auto step = rig.session.try_step();
    ASSERT_TRUE(step);
    EXPECT_EQ(rig.connect(), ConnectOutcome::stopped("another step is still running"));
    // A single logged line shows that connect gave up before its first numbered step.
    EXPECT_EQ(rig.lines, std::vector<std::string>{"STOP: another step is still running"});
    EXPECT_EQ(rig.clock.sleeps().size(), 0u);  // no wait at all
}

}  // namespace
}  // namespace velto::core::recorder::connect_test
