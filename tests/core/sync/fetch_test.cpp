/*
 * Checks how one request of a sync pass is turned into an outcome: a body, a note that is locked
 * or gone, a plain failure, or a stop for the whole pass. The tests script the loopback service,
 * the store's owner and the go_on check, then call get, which uses them as they stand at that
 * moment. The test clock records pauses instead of waiting them out.
 */
#include "core/sync/fetch.h"

#include <gtest/gtest.h>

#include "tests/core/sync/sync_rig.h"

namespace velto::test::sync_fetch_test {

using namespace core::sync;
using Kind = FetchOutcome::Kind;
using Stop = SyncOutcome::Kind;

class SyncFetch : public ::testing::Test, protected sync_rig::SyncRig {
protected:
    FetchOutcome get(const std::string& path) {
        return fetch_path(*bridge, runtime, sync_rig::kAnn, "token", path, SyncConfig{}, go_on);
    }
};

TEST_F(SyncFetch, SortsEveryAnswerIntoWhatThePassDoesNext) {
    const struct {
        ScriptedResponse answer;
        Kind kind;
        Stop stop = Stop::Stopped;
    } cases[] = {
        {ScriptedResponse::json(200, R"({"a":1})"), Kind::Fetched},
        {ScriptedResponse::json(204, ""), Kind::Fetched},
        {ScriptedResponse::json(401, "{}"), Kind::Stop, Stop::SessionOver},
        {ScriptedResponse::json(403, R"({"error":"note_locked_free_history"})"), Kind::Locked},
        {ScriptedResponse::json(403, R"({"error":"forbidden"})"), Kind::Failed},
        {ScriptedResponse::json(404, R"({"error":"not_found"})"), Kind::Gone},
        {ScriptedResponse::json(410, "{}"), Kind::Gone},
        {ScriptedResponse::json(404, R"({"statusCode":404})"), Kind::Failed},
        {ScriptedResponse::json(404, "not found"), Kind::Failed},
        {ScriptedResponse::json(429, "{}"), Kind::Stop, Stop::RateLimited},
        {ScriptedResponse::json(500, "{}"), Kind::Failed},
        {ScriptedResponse::json(302, "{}"), Kind::Failed},
    };
    // A 404 counts as gone only with the service's own "not_found" error. Any other 404 is a
    // failure, because a pass removes the copies of a note it takes for gone.
    for (const auto& c : cases) {
        notes.service.on("GET", "/v1/me", c.answer);
        const auto got = get("/v1/me");
        EXPECT_EQ(got.kind, c.kind) << c.answer.status << " " << c.answer.body;
        if (c.kind == Kind::Stop) {
            EXPECT_EQ(got.stop.kind, c.stop) << c.answer.status;
        }
        if (c.kind == Kind::Fetched || c.kind == Kind::Locked) {
            EXPECT_EQ(got.body, c.answer.body);
        }
    }
    // Paths the bridge will not carry are never sent.
    notes.service.clear_requests();
    for (const char* path : {"/v2/me", "//elsewhere.test/v1/me", "v1/me", "/v1/../admin"})
        EXPECT_EQ(get(path).kind, Kind::Failed) << path;
    EXPECT_TRUE(notes.service.requests().empty());
}

TEST_F(SyncFetch, StopsBeforeSendingWhenThePassMayNotGoOn) {
    go_on = [] { return false; };
    EXPECT_EQ(get("/v1/me").stop, SyncOutcome::of(Stop::Stopped));
    go_on = [] { return true; };
    store.store->drop_owner();
    EXPECT_EQ(get("/v1/me").stop, SyncOutcome::of(Stop::Stopped));
    store.open_for("bob");
    EXPECT_EQ(get("/v1/me").stop, SyncOutcome::of(Stop::Stopped));
    EXPECT_TRUE(notes.service.requests().empty());

    // An unreachable service stops the pass as offline, and so does every request for 20 s after.
    store.open_for(sync_rig::kAnn);
    notes.service.stop();
    EXPECT_EQ(get("/v1/me").stop, SyncOutcome::of(Stop::Offline));
    EXPECT_EQ(get("/v1/me").stop, SyncOutcome::of(Stop::Offline));
    // Each request waited its pause first.
    EXPECT_EQ(clock.sleeps().size(), 5u);
    // Five sleeps for five calls, so the three that sent nothing paused too; at 500 ms each,
    // requests go at two a second at most.
    EXPECT_EQ(clock.sleeps().back(), std::chrono::milliseconds(500));
}

TEST_F(SyncFetch, TheMeteredReadingIsKeptThirtySeconds) {
    int readings = 0;
    bool metered = true;
    // The second lambda counts a reading, then returns the flag, so the test can tell a fresh
    // reading from a kept one.
    const auto check = may_continue(
        sync_rig::kAnn, [] { return std::optional<std::string>(sync_rig::kAnn); }, [&] { return ++readings, metered; },
        clock);
    EXPECT_TRUE(check());
    clock.advance(std::chrono::milliseconds(29'999));
    EXPECT_TRUE(check());
    // The check starts out holding "not metered", so it has not asked yet although metered is
    // true; the first reading comes at 30'000 ms.
    EXPECT_EQ(readings, 0);
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(check());
    metered = false;
    // The reading taken at 30 s still holds, so the change to unmetered is seen only 30 s later.
    EXPECT_FALSE(check());
    clock.advance(std::chrono::seconds(30));
    EXPECT_TRUE(check());
    EXPECT_EQ(readings, 2);
}

}  // namespace velto::test::sync_fetch_test
