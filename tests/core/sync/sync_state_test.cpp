/*
 * Pins the text form of a sync state in both directions. The first test builds a state in memory,
 * compares the written text character by character, then reads it back and writes it again to show
 * that nothing is lost on the way. The second test gives hand-written text to the reader alone:
 * first forms it must accept, then forms for which it must return an empty result.
 */
#include "core/sync/sync_state.h"

#include <gtest/gtest.h>

namespace velto::test::sync_state_test {

using namespace core::sync;

constexpr const char* kDigest = "0000000000000000000000000000000000000000000000000000000000000000";

TEST(SyncStateRecord, WritesOneCanonicalTextAndReadsItBack) {
    SyncState state;
    // "b" goes in before "a" but is written after it, so notes come out sorted by key. The quote
    // and backslash in the key also force escaping.
    state.notes["b\"\\"] = {"r2", 5, "locked"};
    state.notes["a"] = {"r1", 1'700'000'000'000, kDigest};
    state.list_pages = {"/v1/recordings?limit=100&cursor=x", "/v1/recordings"};
    // "a" is given twice and written once, so the order and number of insertions leave no trace in
    // the text.
    state.slow = {"b\"\\", "a", "a"};
    // Unlike notes, rows keep the order they are given in: "z" stays ahead of "a". The locked
    // value is JSON itself and is written as an escaped string, not as a nested object.
    state.walk = Walk{"/v1/recordings?limit=100&cursor=y",
                      {"/v1/recordings"},
                      {{"z", "r9"}, {"a", "r1"}},
                      7,
                      {{"z", R"({"reason":"free_history"})"}}};
    const std::string text = state_text(state);
    EXPECT_EQ(text,
              std::string(R"({"notes":{"a":{"row":"r1","read_at_ms":1700000000000,"detail":")") + kDigest +
                  R"("},"b\"\\":{"row":"r2","read_at_ms":5,"detail":"locked"}},)"
                  R"("list_pages":["/v1/recordings","/v1/recordings?limit=100&cursor=x"],"slow":["a","b\"\\"],)"
                  R"("walk":{"next":"/v1/recordings?limit=100&cursor=y","pages":["/v1/recordings"],)"
                  R"("rows":[["z","r9"],["a","r1"]],"started_ms":7,"locked":{"z":"{\"reason\":\"free_history\"}"}}})");
    const auto back = read_state(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(state_text(*back), text);
    EXPECT_EQ(back->notes.at("b\"\\").detail, "locked");

    EXPECT_EQ(state_text(SyncState{}), R"({"notes":{},"list_pages":[],"slow":[],"walk":null})");
}

TEST(SyncStateRecord, ReadsWhatTheRecordMayLeaveOutAndNothingBroken) {
    // Left out: slow, walk, a walk's locked; arrays in member order; unknown members; white space.
    const auto lenient =
        read_state(R"( {"list_pages":[],"extra":1,"notes":{"a":["r",1,"d"]},"walk":["/v1/recordings",[],[],3]} )");
    // The lines below dereference the result, so the test has to stop here if reading failed.
    ASSERT_TRUE(lenient);
    EXPECT_EQ(lenient->notes.at("a"), (NoteState{"r", 1, "d"}));
    ASSERT_TRUE(lenient->walk);
    EXPECT_TRUE(lenient->walk->locked.empty());
    EXPECT_TRUE(read_state(R"({"notes":{},"list_pages":[],"walk":null})"));

    // 18446744073709551616 is 2^64, one more than an unsigned 64-bit integer can hold, so it must
    // be refused, not wrapped to 0.
    const char* unreadable[] = {
        R"({"notes":{},"list_pages":[],"walk":{"pages":[],"rows":[],"started_ms":1}})",  // no next
        R"({"notes":{"a":{"row":"r","read_at_ms":1}},"list_pages":[]})",                 // no detail
        R"({"notes":{"a":{"row":"r","read_at_ms":-1,"detail":"d"}},"list_pages":[]})",
        R"({"notes":{"a":{"row":"r","read_at_ms":1.5,"detail":"d"}},"list_pages":[]})",
        R"({"notes":{"a":{"row":"r","read_at_ms":18446744073709551616,"detail":"d"}},"list_pages":[]})",
        R"({"notes":{},"list_pages":[],"notes":{}})",
        R"({"notes":{},"list_pages":[]} x)",
        R"({"list_pages":[]})",
        R"({"notes":{},"list_pages":"/v1/recordings"})",
        "",
    };
    for (const char* text : unreadable) EXPECT_FALSE(read_state(text)) << text;
}

}  // namespace velto::test::sync_state_test
