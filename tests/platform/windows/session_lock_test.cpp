#include "platform/session_lock.h"
#include "platform/session_state.h"
#include "platform/sleep_counters.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/windows/session_lock.h"

namespace velto::platform {
namespace {

// A made-up extended session answer: level, then the level-1 record with its flags third.
std::vector<std::byte> answer(std::size_t size, std::uint32_t level, std::int32_t flags) {
    std::vector<std::byte> bytes(size);
    if (size >= 20) {
        std::memcpy(bytes.data(), &level, sizeof level);
        std::memcpy(bytes.data() + 8 + 8, &flags, sizeof flags);  // after the padding, id and state
    }
    return bytes;
}

TEST(WindowsSessionLock, OnlyAFullLevelOneAnswerWithTheLockFlagCountsAsLocked) {
    struct Case {
        std::size_t size;
        std::uint32_t level;
        std::int32_t flags;
        bool locked;
    } cases[] = {
        {232, 1, 0, true},  {240, 1, 0, true},  {232, 1, 1, false},
        {231, 1, 0, false}, {232, 2, 0, false}, {232, 1, -1, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(detail::answer_says_locked(answer(c.size, c.level, c.flags)), c.locked)
            << c.size << " bytes, level " << c.level << ", flags " << c.flags;
}

TEST(WindowsSessionLock, OnlyAFullLevelOneAnswerInTheDisconnectedStateCountsAsDisconnected) {
    // The state is the second field of the level-1 record, after the level's padding and the id.
    const auto with_state = [](std::size_t size, std::uint32_t level, std::int32_t state) {
        auto bytes = answer(size, level, 1);
        if (size >= 16) std::memcpy(bytes.data() + 8 + 4, &state, sizeof state);
        return bytes;
    };
    constexpr std::int32_t kDisconnected = 4, kActive = 0;
    EXPECT_TRUE(detail::answer_says_disconnected(with_state(232, 1, kDisconnected)));
    EXPECT_FALSE(detail::answer_says_disconnected(with_state(232, 1, kActive)));
    EXPECT_FALSE(detail::answer_says_disconnected(with_state(231, 1, kDisconnected)));
    EXPECT_FALSE(detail::answer_says_disconnected(with_state(232, 2, kDisconnected)));
}

TEST(WindowsSessionLock, TheLiveQueriesAnswerWithoutFailing) {
    // Wine has no lock screen and fails the extended query: the session is neither locked nor
    // disconnected.
    EXPECT_FALSE(session_locked());
    EXPECT_FALSE(session_disconnected());
}

TEST(WindowsSleepCounters, BothCountersMoveAndTheOneThatStopsInSleepNeverPassesTheOther) {
    const auto before = sleep_counters();
    ASSERT_TRUE(before.without_sleep_ms.has_value());
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    const auto after = sleep_counters();
    ASSERT_TRUE(after.without_sleep_ms.has_value());
    EXPECT_GE(after.with_sleep_ms - before.with_sleep_ms, 50u);
    EXPECT_GE(*after.without_sleep_ms - *before.without_sleep_ms, 50u);
    // Timer granularity aside, the unbiased counter never moves further than the tick count.
    EXPECT_LE(*after.without_sleep_ms - *before.without_sleep_ms, after.with_sleep_ms - before.with_sleep_ms + 32);
    EXPECT_TRUE(steady_clock_counts_sleep());
}

}  // namespace
}  // namespace velto::platform
