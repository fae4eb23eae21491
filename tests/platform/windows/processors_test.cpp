// The processors a process may use, read from its affinity mask.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "platform/processors.h"

namespace velto::platform::windows_processors_test {
namespace {

TEST(UsableProcessors, TheAffinityMaskCountsAtLeastOne) {
    const auto usable = usable_processors();
    EXPECT_GE(usable, 1u);
    EXPECT_LE(usable, std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace
}  // namespace velto::platform::windows_processors_test
