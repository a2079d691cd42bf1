#include "system/processors.h"

#include <gtest/gtest.h>
#ifdef __linux__
#include <sched.h>
#endif

#include <thread>

namespace bmp565 {
namespace {

#ifdef __linux__
// The pixel writer starts on its creator's processor and moves off it.
TEST(Processors, AThreadMovesOffAProcessorAndIsFreeToRunAnywhereAfter)
{
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    int two[2], found = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && found < 2; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) two[found++] = cpu;
    if (found < 2) GTEST_SKIP() << "one processor to run on";

    std::thread([&] {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(two[0], &set);
        ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
        ASSERT_EQ(current_processor(), two[0]);
        EXPECT_EQ(move_off_processor(two[1]), -1);  // not where it runs: it stays
        EXPECT_EQ(current_processor(), two[0]);

        // Free to run on both, from the first: moved to the other. The
        // system may move it there itself first; then it is tried again.
        cpu_set_t both = set;
        CPU_SET(two[1], &both);
        int moved_to = -1;
        for (int tries = 0; tries < 100 && moved_to == -1; ++tries) {
            ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
            ASSERT_EQ(sched_setaffinity(0, sizeof both, &both), 0);
            moved_to = move_off_processor(two[0]);
        }
        EXPECT_EQ(moved_to, two[1]);
        cpu_set_t after;
        ASSERT_EQ(sched_getaffinity(0, sizeof after, &after), 0);
        EXPECT_TRUE(CPU_EQUAL(&after, &both));
    }).join();
}
#endif

}  // namespace
}  // namespace bmp565
