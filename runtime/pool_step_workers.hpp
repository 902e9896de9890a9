// World steps sharing their independent work with the worker pool.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "physics/step_workers.hpp"
#include "runtime/thread_pool.hpp"

namespace kolvark {

// StepWorkers on a pool: a run asks every worker that has no earlier request
// waiting to join in and takes items on the calling thread meanwhile, so a
// step run from inside a pool job finishes alone when every worker is busy.
// Several threads may run steps through one object at once.
class PoolStepWorkers final : public StepWorkers {
 public:
  explicit PoolStepWorkers(ThreadPool& pool);

  std::uint64_t lane_count() const override { return pool_->worker_count + 1; }
  void run(StepTask& task, std::uint64_t count) override;

 private:
  ThreadPool* pool_;
  // Per worker: a request has been sent to it and has not started yet.
  std::shared_ptr<std::atomic<bool>[]> requested_;
  // Where workers send a finished request; nobody receives, so it is dropped.
  Sender<JobRef> reply_;
};

// The process's StepWorkers, on THREAD_POOL.
StepWorkers& thread_pool_step_workers();

}  // namespace kolvark
