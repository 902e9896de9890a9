#include "runtime/pool_step_workers.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "levels/scene.hpp"
#include "runtime/profiler.hpp"
#include "runtime/state_digest.hpp"

namespace kolvark {
namespace {

// Counts how often each item ran and checks that no lane is used by two
// threads at once or lies out of range.
class CountingTask final : public StepTask {
 public:
  CountingTask(std::uint64_t items, std::uint64_t lanes) : runs(items), lanes_busy(lanes) {}

  void run_item(std::uint64_t item, std::uint64_t lane) override {
    if (lane >= lanes_busy.size()) {
      lane_out_of_range.store(true);
      return;
    }
    if (lanes_busy[lane].exchange(true)) lane_shared.store(true);
    runs[item].fetch_add(1);
    lanes_busy[lane].store(false);
  }

  std::vector<std::atomic<int>> runs;
  std::vector<std::atomic<bool>> lanes_busy;
  std::atomic<bool> lane_out_of_range{false};
  std::atomic<bool> lane_shared{false};
};

void expect_each_item_once(const CountingTask& task) {
  EXPECT_FALSE(task.lane_out_of_range.load());
  EXPECT_FALSE(task.lane_shared.load());
  for (std::size_t i = 0; i < task.runs.size(); ++i) EXPECT_EQ(task.runs[i].load(), 1) << "item " << i;
}

TEST(PoolStepWorkers, RunsEveryItemOnceOnDistinctLanes) {
  // Workers, processors the process may run on (0: unknown), lanes a run uses.
  struct Case {
    std::uint64_t workers, processors, lanes;
  };
  for (const Case c :
       {Case{1, 2, 2}, Case{2, 0, 3}, Case{16, 17, 17}, Case{16, 64, 17}, Case{16, 4, 4}, Case{16, 1, 1}}) {
    ThreadPool pool = ThreadPool::create(c.workers);
    PoolStepWorkers step_workers(pool, c.processors);
    ASSERT_EQ(step_workers.lane_count(), c.lanes);
    // Back-to-back runs: requests from an earlier run may still be queued.
    for (const std::uint64_t count : {0u, 1u, 3u, 1000u, 5u, 4000u}) {
      SCOPED_TRACE(testing::Message() << c.workers << " workers, " << c.processors << " processors, " << count
                                      << " items");
      CountingTask task(count, step_workers.lane_count());
      step_workers.run(task, count);
      expect_each_item_once(task);
    }
  }
}

// Runs a step's worth of items from inside a pool job on every worker at
// once, so that no worker is free to help.
class NestedRunJob final : public Job {
 public:
  NestedRunJob(PoolStepWorkers& step_workers, std::uint64_t workers) : step_workers_(step_workers) {
    for (std::uint64_t i = 0; i < workers; ++i) tasks.push_back(std::make_unique<CountingTask>(500, workers + 1));
  }
  void run(std::uint64_t worker_index) override { step_workers_.run(*tasks[worker_index], 500); }

  std::vector<std::unique_ptr<CountingTask>> tasks;

 private:
  PoolStepWorkers& step_workers_;
};

TEST(PoolStepWorkers, RunFromInsidePoolJobsFinishesWithBusyWorkers) {
  ThreadPool pool = ThreadPool::create(4);
  PoolStepWorkers step_workers(pool, 5);
  auto job = std::make_shared<NestedRunJob>(step_workers, 4);
  run_on_every_worker(pool, job);
  for (const auto& task : job->tasks) expect_each_item_once(*task);
}

constexpr std::uint64_t STEPS = 300;

struct SteppedLevel {
  std::vector<std::uint64_t> digests;  // after each step
  std::uint64_t contact_points = 0;
};

// Steps a fresh copy of the level with the given workers (nullptr: one
// thread), sharing pairs and batches of islands out whenever there are any.
SteppedLevel step_level(std::uint8_t level, StepWorkers* workers) {
  PartScene scene;
  LEVEL_BUILDERS[level](scene, Viewpoint{});
  scene.world.scratch.workers = workers;
  scene.world.scratch.min_parallel_pairs = 1;
  scene.world.scratch.solver.min_parallel_rows = 1;
  scene.world.scratch.solver.min_shared_batch_rows = 1;
  SteppedLevel stepped;
  CONTACT_POINTS_TOTAL.store(0);
  for (std::uint64_t s = 0; s < STEPS; ++s) {
    scene.world.step(scene.debug_draw);
    ++scene.tick;
    stepped.digests.push_back(compute_state_digest(scene));
  }
  stepped.contact_points = CONTACT_POINTS_TOTAL.load();
  drop_part_scene(scene);
  return stepped;
}

// One case per level, so that the levels can run side by side.
class SharedSteps : public testing::TestWithParam<std::size_t> {};

TEST_P(SharedSteps, EveryWorkerCountGivesTheSameBits) {
  const auto level = static_cast<std::uint8_t>(GetParam());
  ThreadPool pools[] = {ThreadPool::create(1), ThreadPool::create(2), ThreadPool::create(16)};
  const SteppedLevel serial = step_level(level, nullptr);
  for (ThreadPool& pool : pools) {
    SCOPED_TRACE(testing::Message() << pool.worker_count << " workers");
    PoolStepWorkers step_workers(pool, pool.worker_count + 1);
    const SteppedLevel shared = step_level(level, &step_workers);
    EXPECT_EQ(shared.contact_points, serial.contact_points);
    ASSERT_EQ(shared.digests.size(), serial.digests.size());
    for (std::size_t s = 0; s < serial.digests.size(); ++s) {
      ASSERT_EQ(shared.digests[s], serial.digests[s]) << "first differing step " << s;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, SharedSteps, testing::Range<std::size_t>(0, LEVEL_COUNT));

}  // namespace
}  // namespace kolvark
