#include "runtime/pool_step_workers.hpp"

#include <algorithm>
#include <thread>
#include <utility>

namespace kolvark {

namespace {

// One run's shared state. Workers whose request arrives late find no item
// left and touch nothing but this object, which their request keeps alive;
// the task itself is reached only through a claimed item, and the caller
// waits for every claimed item, so the task outlives every use of it.
class StepRun final : public Job {
 public:
  StepRun(StepTask& task, std::uint64_t count, std::shared_ptr<std::atomic<bool>[]> requested)
      : task_(&task), count_(count), requested_(std::move(requested)) {}

  void run(std::uint64_t worker_index) override {
    requested_[worker_index].store(false, std::memory_order_relaxed);
    std::uint64_t item = next_item_.fetch_add(1, std::memory_order_relaxed);
    if (item >= count_) return;
    // Lane 0 is the caller's; each worker that gets an item takes the next.
    const std::uint64_t lane = next_lane_.fetch_add(1, std::memory_order_relaxed);
    for (; item < count_; item = next_item_.fetch_add(1, std::memory_order_relaxed)) {
      task_->run_item(item, lane);
      finish_item();
    }
  }

  // Takes items on the calling thread as lane 0, then waits for the items
  // workers claimed.
  void run_on_caller() {
    for (std::uint64_t item = next_item_.fetch_add(1, std::memory_order_relaxed); item < count_;
         item = next_item_.fetch_add(1, std::memory_order_relaxed)) {
      task_->run_item(item, 0);
      finish_item();
    }
    // Acquire pairs with each item's release: everything the items wrote is
    // visible once the count is complete. The items left are at most one per
    // worker (a few pairs, or one batch of islands), so the caller yields
    // rather than sleeps: a sleeping caller may wait long to be woken on a
    // busy machine.
    while (finished_.load(std::memory_order_acquire) < count_) std::this_thread::yield();
  }

 private:
  void finish_item() { finished_.fetch_add(1, std::memory_order_release); }

  StepTask* task_;
  std::uint64_t count_;
  std::shared_ptr<std::atomic<bool>[]> requested_;
  std::atomic<std::uint64_t> next_item_{0};
  std::atomic<std::uint64_t> next_lane_{1};
  std::atomic<std::uint64_t> finished_{0};
};

}  // namespace

PoolStepWorkers::PoolStepWorkers(ThreadPool& pool, std::uint64_t processors)
    : pool_(&pool),
      helper_limit_(processors == 0 ? pool.worker_count : std::min(pool.worker_count, processors - 1)),
      requested_(new std::atomic<bool>[static_cast<std::size_t>(pool.worker_count)] {}) {
  reply_ = make_channel<JobRef>().first;
}

void PoolStepWorkers::run(StepTask& task, std::uint64_t count) {
  if (count == 0) return;
  const auto step_run = std::make_shared<StepRun>(task, count, requested_);
  // Helpers beyond the items would only wake up to find nothing left.
  std::uint64_t helpers = std::min(count - 1, helper_limit_);
  for (std::uint64_t i = 0; i < pool_->worker_count && helpers > 0; ++i) {
    if (requested_[i].exchange(true, std::memory_order_relaxed)) continue;
    pool_->senders[i].send(JobMessage{reply_, step_run});
    --helpers;
  }
  step_run->run_on_caller();
}

StepWorkers& thread_pool_step_workers() {
  // Never destroyed, like the pool it uses.
  static PoolStepWorkers* const workers = new PoolStepWorkers(THREAD_POOL.get(), usable_processor_count());
  return *workers;
}

}  // namespace kolvark
