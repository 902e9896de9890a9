// A warm world step allocates nothing: every buffer of the step is kept and
// cleared, not freed.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "physics/world.hpp"
#include "runtime/profiler.hpp"
#include "tests/physics/physics_scenes.hpp"

namespace {
std::atomic<bool> g_counting{false};
std::atomic<std::size_t> g_allocations{0};
}  // namespace

// The replacements pair malloc with free; GCC cannot see that across the
// replaced operators.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  if (g_counting.load()) {
    g_allocations.fetch_add(1);
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) {
    return p;
  }
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (g_counting.load()) {
    g_allocations.fetch_add(1);
  }
  return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }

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
    g_allocations = 0;
    g_counting = true;
    for (int s = 0; s < 60; ++s) world.step(debug);
    g_counting = false;
    EXPECT_EQ(g_allocations.load(), 0u);
  }
}

}  // namespace
}  // namespace kolvark
