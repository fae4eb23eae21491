#include "core/sync/plan.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace velto::test::sync_plan_test {

using namespace core::sync;

constexpr std::uint64_t kNow = 1'700'000'000'000;
constexpr std::uint64_t kHour = 3'600'000;

struct Listing {
    std::vector<ListedRow> rows;
    SyncState state;
    std::set<std::string, std::less<>> with_copy;

    // A note read before, unchanged, with its copy, read `age` ms before now.
    void known(std::string id, std::uint64_t age) {
        rows.push_back({id, "d-" + id});
        state.notes[id] = {"d-" + id, kNow - age, "x"};
        with_copy.insert(id);
    }
    std::vector<std::string> plan() const {
        SyncConfig config;
        config.now_ms = kNow;
        std::vector<std::string> ids;
        for (const auto& row : plan_fetches(rows, state, config, with_copy)) ids.push_back(row.id);
        return ids;
    }
};

std::string id(std::size_t i) { return fmt::format("n{:02}", i); }

TEST(SyncPlan, NewChangedAndMissingNotesComeFirstInListOrder) {
    Listing empty;
    empty.rows = {{"b", "1"}, {"a", "2"}};
    EXPECT_EQ(empty.plan(), (std::vector<std::string>{"b", "a"}));

    Listing l;
    l.known("fresh", 0);
    l.rows.push_back({"new", "d"});
    l.known("changed", 0);
    l.state.notes["changed"].row = "older";
    l.known("no-copy", 0);
    l.with_copy.erase("no-copy");
    // A row read "in the future" is due before any other due row.
    l.known("old", 2 * kHour);
    l.known("future", 0);
    l.state.notes["future"].read_at_ms = kNow + 1;
    EXPECT_EQ(l.plan(), (std::vector<std::string>{"new", "changed", "no-copy", "future", "old"}));

    // Slow notes come after all others, even when new.
    l.state.slow = {"new"};
    EXPECT_EQ(l.plan(), (std::vector<std::string>{"changed", "no-copy", "future", "old", "new"}));
}

TEST(SyncPlan, RecentNotesAreDueAfterAnHourTheRestAfterSixAndTwentyAtMostPerPass) {
    // Positions 49 and 50 at one hour: only the recent one is due.
    Listing edge;
    for (std::size_t i = 0; i < 49; ++i) edge.known(id(i), 0);
    edge.known("at49", kHour);
    edge.known("at50", kHour);
    EXPECT_EQ(edge.plan(), (std::vector<std::string>{"at49"}));
    edge.state.notes["at50"].read_at_ms = kNow - 6 * kHour;
    edge.state.notes["at49"].read_at_ms = kNow - kHour + 1;
    EXPECT_EQ(edge.plan(), (std::vector<std::string>{"at50"}));

    // 30 stale notes: the 20 read longest ago, ties in list order.
    Listing stale;
    for (std::size_t i = 0; i < 30; ++i) stale.known(id(i), 2 * kHour + (i % 15) * 1000);
    std::vector<std::string> expected;
    for (std::size_t age = 14; expected.size() < 20; --age)
        for (std::size_t i = 0; i < 30 && expected.size() < 20; ++i)
            if (i % 15 == age) expected.push_back(id(i));
    EXPECT_EQ(stale.plan(), expected);
}

}  // namespace velto::test::sync_plan_test
