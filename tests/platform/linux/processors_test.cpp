// The processors a process may use follow its affinity, as `taskset` or a container sets it.
#include <gtest/gtest.h>
#include <sched.h>

#include <thread>

#include "platform/processors.h"

namespace velto::platform::processors_test {
namespace {

TEST(UsableProcessors, FollowTheAffinityNotTheMachine) {
    EXPECT_GE(usable_processors(), 1u);
    EXPECT_LE(usable_processors(), std::thread::hardware_concurrency());
    unsigned held = 0;
    std::thread([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
        held = usable_processors();
    }).join();
    EXPECT_EQ(held, 1u);
}

}  // namespace
}  // namespace velto::platform::processors_test
