// The processor counts the worker pool and the shared world steps size
// themselves by.
#include "platform/threads.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace kolvark {
namespace {

TEST(ProcessorCounts, UsableProcessorsAreSomeOfTheSystems) {
  const std::uint64_t usable = usable_processor_count();
  EXPECT_GT(usable, 0u);
  EXPECT_LE(usable, logical_processor_count());
}

#if defined(__linux__)
// A thread restricted to one processor, as taskset restricts a process, may
// run on that one only.
TEST(ProcessorCounts, UsableProcessorsFollowARestrictedAffinity) {
  std::uint64_t seen = 0;
  std::thread restricted([&seen] {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    int first = 0;
    while (!CPU_ISSET(first, &allowed)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    seen = usable_processor_count();
  });
  restricted.join();
  EXPECT_EQ(seen, 1u);
}
#endif

}  // namespace
}  // namespace kolvark
