/*
 * Runs the notes sync loop against a fake world on a manual clock, so minutes of waiting pass at
 * once. World fills the hooks of NotesSyncParts with lambdas over its own fields, and run() drives
 * run_notes_sync for a fixed number of looks; a test then compares the recorded calls, waits and
 * configs. The lambdas hold `this`, so a World has to stay where it was built. The start wait and
 * each look's wait move the same clock, so the expected times build on each other.
 */
#include "app/local_web/notes_sync.h"

#include <gtest/gtest.h>

#include "app/offline/notes_sync_wake.h"
#include "tests/support/log_capture.h"

namespace velto::test::notes_sync_test {

using namespace app::local_web;
using core::sync::SyncOutcome;
using Kind = SyncOutcome::Kind;
using namespace std::chrono_literals;

// The task's world: Ann signed in with a token, her read store open, a connection and a pass whose
// answers the test picks; every look's wait and every outside call recorded.
struct World {
    core::base::ManualClock clock;
    std::optional<std::string> person = "ann";
    std::optional<std::string> owner = "ann";
    // When false, a reopen is still recorded but the owner stays as it was, which is how the loop
    // sees a store that will not open.
    bool reopen_opens = true;
    bool metered = false;
    std::vector<SyncOutcome> outcomes;  // one per pass; Done once they run out
    std::vector<std::string> calls;
    std::vector<std::chrono::milliseconds> waits;
    std::vector<core::sync::SyncConfig> configs;
    NotesSyncParts parts;

    World() {
        parts.signed_in = [this] { return person; };
        parts.token_for = [this](const std::string& p) { return std::optional<std::string>("token-of-" + p); };
        parts.store_owner = [this] { return owner; };
        parts.reopen_store = [this] {
            calls.push_back("reopen");
            if (reopen_opens) owner = person;
        };
        parts.metered = [this] { return metered; };
        parts.run_pass = [this](const std::string& token, const core::sync::MayContinue& go_on,
                                const core::sync::SyncConfig& config) {
            // Asks go_on once and writes a refusal into the recorded text. The expected lists have
            // no such suffix, so the passes they name were all allowed to go on.
            calls.push_back("pass with " + token + (go_on() ? "" : " (may not go on)"));
            configs.push_back(config);
            if (outcomes.empty()) return SyncOutcome::done(1, 1);
            const auto next = outcomes.front();
            outcomes.erase(outcomes.begin());
            return next;
        };
        parts.language = [] { return std::string("de"); };
        parts.report_online = [this] { calls.push_back("online"); };
        parts.report_offline = [this](std::string_view detail) { calls.push_back("offline " + std::string(detail)); };
        parts.sign_out_check = [this](const std::string& token) { calls.push_back("check " + token); };
        parts.wait = [this](std::chrono::milliseconds d) {
            waits.push_back(d);
            // Moves the clock by what was waited; without this the passes would not show the waits
            // in their now_ms.
            clock.advance(d);
        };
        parts.uptime_ms = [] { return std::uint64_t{42}; };
    }
    void run(std::size_t looks) {
        std::size_t n = 0;
        // The condition counts its own calls: with looks = 5 it is true for n from 0 to 4 and
        // false at the sixth call, which ends the loop.
        run_notes_sync(parts, clock, [&] { return n++ < looks; });
    }
};

TEST(NotesSyncTask, WaitsFiveSecondsThenPassesAndSpacesThemByTheirOutcome) {
    World w;
    w.outcomes = {SyncOutcome::done(3, 12), SyncOutcome::of(Kind::Offline), SyncOutcome::of(Kind::RateLimited),
                  SyncOutcome::of(Kind::SessionOver), SyncOutcome::of(Kind::Stopped)};
    LogCapture log;
    w.run(5);
    // The start wait is a sleep on the clock, while the waits between looks go through parts.wait,
    // so the two land in separate lists.
    EXPECT_EQ(w.clock.sleeps(), (std::vector<std::chrono::milliseconds>{5s}));
    // In the order of the outcomes: Done 300 s, Offline 60 s, RateLimited 300 s, SessionOver 60 s,
    // Stopped 60 s.
    EXPECT_EQ(w.waits, (std::vector<std::chrono::milliseconds>{300s, 60s, 300s, 60s, 60s}));
    // Done reports online; Offline and RateLimited both report offline, told apart by the detail.
    // SessionOver hands the same token to the sign-out check, and Stopped reports nothing.
    EXPECT_EQ(w.calls,
              (std::vector<std::string>{"pass with token-of-ann", "online", "pass with token-of-ann",
                                        "offline sync_offline", "pass with token-of-ann", "offline HTTP 429",
                                        "pass with token-of-ann", "check token-of-ann", "pass with token-of-ann"}));
    EXPECT_TRUE(log.contains("notes sync: Done { notes: 3, read: 12 }"));
    EXPECT_TRUE(log.contains("notes sync: RateLimited"));
    // Each pass gets the language and the wall-clock time of its start.
    ASSERT_EQ(w.configs.size(), 5u);
    EXPECT_EQ(w.configs[0].language, "de");
    // The first pass starts after the 5 s start wait and the second 300 s later, hence 300'000 ms
    // between the two times.
    EXPECT_EQ(w.configs[0].now_ms, 1'700'000'005'000u);
    EXPECT_EQ(w.configs[1].now_ms, 1'700'000'305'000u);
    EXPECT_EQ(w.configs[0].pause, 500ms);
    // The fixed answer of uptime_ms shows that the loop stored its uptime here.
    EXPECT_EQ(app::offline::notes_sync_last_wait_ms().load(), 42u);
}

TEST(NotesSyncTask, LooksWithoutARequestWhileNobodyOrNoStoreOrAMeteredConnection) {
    World w;
    w.person.reset();
    w.run(2);
    EXPECT_EQ(w.waits, (std::vector<std::chrono::milliseconds>{60s, 60s}));
    EXPECT_TRUE(w.calls.empty());

    // Another person's store is reopened for Ann; when it will not open, nothing is read.
    World other;
    other.owner = "bob";
    other.reopen_opens = false;
    LogCapture log;
    other.run(1);
    EXPECT_EQ(other.calls, (std::vector<std::string>{"reopen"}));
    EXPECT_EQ(other.waits, (std::vector<std::chrono::milliseconds>{60s}));
    EXPECT_TRUE(log.contains("notes sync: the offline copy is not open, nothing read"));
    other.reopen_opens = true;
    // Now the reopen makes Ann the owner, so the same look goes on to a pass. No outcome is
    // queued, so the pass answers Done and "online" comes last.
    other.run(1);
    EXPECT_EQ(other.calls.back(), "online");

    World metered;
    metered.metered = true;
    metered.run(1);
    EXPECT_TRUE(metered.calls.empty());
    // A metered look waits as long as one after a finished pass, not the 60 s of a look that finds
    // nobody signed in.
    EXPECT_EQ(metered.waits, (std::vector<std::chrono::milliseconds>{300s}));
    EXPECT_TRUE(log.contains("notes sync: metered connection, only opened notes are kept"));
}

}  // namespace velto::test::notes_sync_test
