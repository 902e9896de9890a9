// Threads a world step may share its independent work with. The physics
// only sees this interface; the runtime provides one on its worker pool.
#pragma once

#include <cstdint>

namespace kolvark {

// Work of `count` independent items, each run once by some lane.
class StepTask {
 public:
  virtual ~StepTask() = default;
  // Runs one item. Two threads never run with the same lane at once, so a
  // lane may own scratch buffers.
  virtual void run_item(std::uint64_t item, std::uint64_t lane) = 0;
};

// Runs the items of a task on the calling thread and possibly others.
class StepWorkers {
 public:
  virtual ~StepWorkers() = default;
  // Most lanes one `run` uses (the caller's included); lanes are below it.
  virtual std::uint64_t lane_count() const = 0;
  // Runs items [0, count) of the task, each exactly once, and returns when
  // every one has returned. The caller takes items too (as lane 0), so a
  // run makes progress even when no other thread is free.
  virtual void run(StepTask& task, std::uint64_t count) = 0;
};

}  // namespace kolvark
