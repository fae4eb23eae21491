#include "platform/session_lock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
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

TEST(WindowsSessionLock, TheLiveQueryAnswersWithoutFailing) {
    // Wine has no lock screen: whatever it answers for the extended class, the session is not locked.
    EXPECT_FALSE(session_locked());
}

}  // namespace
}  // namespace velto::platform
