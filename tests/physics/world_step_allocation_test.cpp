// A warm world step allocates nothing: every buffer of the step is kept and
// cleared, not freed.
#include <gtest/gtest.h>

#include "physics/world.hpp"
#include "runtime/profiler.hpp"
#include "tests/physics/physics_scenes.hpp"
#include "tests/support/allocation_counter.hpp"

namespace kolvark {
namespace {

TEST(WorldStepAllocation, WarmStepsAllocateNothing) {
  for (const bool profiling : {false, true}) {
    SCOPED_TRACE(profiling);
    if (profiling) start_profiling();
    World world = test::box_pile(3, 2);
    const std::size_t joint = world.add_hinge_joint(1, 2, world.bodies[1].position, {0, 0, 1});
    world.joints[joint].servo_enabled = 1;
    DebugDraw debug;
    for (int s = 0; s < 600; ++s) world.step(debug);
    test::AllocationCount counting;
    for (int s = 0; s < 60; ++s) world.step(debug);
    EXPECT_EQ(counting.allocations(), 0u);
  }
}

}  // namespace
}  // namespace kolvark
