// Replaces the global allocation functions of a test executable so that a test
// can show that warm code makes no heap allocation:
//
//   AllocationCount counting;
//   warm_call();
//   EXPECT_EQ(counting.allocations(), 0u);
//
// Include this header from exactly one source file of a test executable.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace kolvark::test {

inline std::atomic<bool> g_counting_allocations{false};
inline std::atomic<std::size_t> g_allocations{0};

// Counts allocations (from any thread) from construction to destruction.
class AllocationCount {
 public:
  AllocationCount() {
    g_allocations = 0;
    g_counting_allocations = true;
  }
  ~AllocationCount() { g_counting_allocations = false; }
  AllocationCount(const AllocationCount&) = delete;
  AllocationCount& operator=(const AllocationCount&) = delete;

  std::size_t allocations() const { return g_allocations.load(); }
};

inline void* counted_malloc(std::size_t size) {
  if (g_counting_allocations.load(std::memory_order_relaxed)) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
  }
  return std::malloc(size == 0 ? 1 : size);
}

}  // namespace kolvark::test

// The replacements pair malloc with free; GCC cannot see that across the
// replaced operators.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  if (void* p = kolvark::test::counted_malloc(size)) {
    return p;
  }
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = kolvark::test::counted_malloc(size)) {
    return p;
  }
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return kolvark::test::counted_malloc(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return kolvark::test::counted_malloc(size);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
