// World steps sharing their independent work with the worker pool.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "physics/step_workers.hpp"
#include "runtime/thread_pool.hpp"

namespace kolvark {

// StepWorkers on a pool: a run asks workers that have no earlier request
// waiting to join in and takes items on the calling thread meanwhile, so a
// step run from inside a pool job finishes alone when every worker is busy.
// A run asks at most processors - 1 workers, `processors` being how many
// threads of the process can run at once (0: no limit): more helpers would
// only take turns with the caller on the same processors. Several threads
// may run steps through one object at once.
class PoolStepWorkers final : public StepWorkers {
 public:
  PoolStepWorkers(ThreadPool& pool, std::uint64_t processors);

  std::uint64_t lane_count() const override { return helper_limit_ + 1; }
  void run(StepTask& task, std::uint64_t count) override;

 private:
  ThreadPool* pool_;
  std::uint64_t helper_limit_;
  // Per worker: a request has been sent to it and has not started yet.
  std::shared_ptr<std::atomic<bool>[]> requested_;
  // Where workers send a finished request; nobody receives, so it is dropped.
  Sender<JobRef> reply_;
};

// The process's StepWorkers, on THREAD_POOL, limited to the processors the
// process may run on.
StepWorkers& thread_pool_step_workers();

}  // namespace kolvark
