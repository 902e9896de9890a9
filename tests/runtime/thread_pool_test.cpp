/*
 * Exercises the channel and the worker pool built on it with real threads. A job goes to each
 * worker through that worker's own sender, and the reply channel closes once the last reply sender
 * is gone, which is how a submitter learns that all workers are done. RecordingJob notes the runs,
 * thread and overlap per worker, while thread names read from /proc show how many workers exist.
 */
#include "runtime/thread_pool.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace kolvark {
namespace {

// Names of this process's threads, as the system shows them.
std::vector<std::string> thread_names() {
  std::vector<std::string> names;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    // A thread may end between the directory listing and this read; its name is then left out.
    if (std::getline(comm, name)) names.push_back(name);
  }
  return names;
}

// Records which workers ran it, and on which thread.
class RecordingJob final : public Job {
 public:
  explicit RecordingJob(std::size_t workers) : runs(workers), threads(workers) {}

  void run(std::uint64_t worker_index) override {
    runs[worker_index].fetch_add(1);
    threads[worker_index] = std::this_thread::get_id();
    // Several workers inside the job at once is allowed; count the overlap.
    const int inside = active.fetch_add(1) + 1;
    // A failed exchange reloads seen, so the loop ends once the stored maximum is at least inside.
    // With inside 3 and seen 2, another worker storing 4 makes seen 4 and nothing is written.
    int seen = most_active.load();
    while (inside > seen && !most_active.compare_exchange_weak(seen, inside)) {
    }
    // Holds the worker inside the job long enough for others to enter; the most_active check
    // relies on this overlap.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    active.fetch_sub(1);
  }

  std::vector<std::atomic<int>> runs;
  std::vector<std::thread::id> threads;  // written by worker i only, read after its reply
  std::atomic<int> active{0};
  std::atomic<int> most_active{0};
};

TEST(Channel, DeliversInOrderAndReportsClosure) {
  auto [sender, receiver] = make_channel<int>();
  {
    const Sender<int> second = sender;
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(second.send(i));
  }
  // The original sender moves into the thread's lambda and second died with its block, so after
  // the join no sender is left to keep the channel open.
  std::thread late([s = std::move(sender)] { EXPECT_FALSE(s.send(5)); });
  for (int i = 0; i <= 5; ++i) {
    const std::optional<int> message = receiver.receive();
    ASSERT_TRUE(message);
    EXPECT_EQ(*message, i);
  }
  late.join();
  // Every sender is gone and nothing is queued: closed.
  EXPECT_FALSE(receiver.receive());
}

TEST(Channel, SendingWithoutReceiverHandsTheMessageBack) {
  auto [sender, receiver] = make_channel<std::unique_ptr<int>>();
  { const Receiver<std::unique_ptr<int>> gone = std::move(receiver); }
  const std::optional<std::unique_ptr<int>> back = sender.send(std::make_unique<int>(7));
  ASSERT_TRUE(back);
  EXPECT_EQ(**back, 7);
}

TEST(ThreadPool, NoReportedProcessorsGivesFourNamedWorkers) {
  ThreadPool pool = ThreadPool::create(0);
  EXPECT_EQ(pool.worker_count, 4u);
  EXPECT_EQ(pool.senders.size(), 4u);
  EXPECT_EQ(pool.handles.size(), 4u);
  // Read straight after create, so the workers must already carry their names when it returns.
  const std::vector<std::string> names = thread_names();
  for (const char* name : {"worker-0", "worker-1", "worker-2", "worker-3"}) {
    EXPECT_EQ(std::count(names.begin(), names.end(), name), 1) << name;
  }
  EXPECT_EQ(std::count(names.begin(), names.end(), "worker-4"), 0);
}

TEST(ThreadPool, JobRunsOncePerWorkerAndEveryWorkerReplies) {
  ThreadPool pool = ThreadPool::create(6);
  auto job = std::make_shared<RecordingJob>(6);

  // The submission by hand, to count the replies.
  auto [reply, replies] = make_channel<JobRef>();
  for (const Sender<JobMessage>& sender : pool.senders) sender.send(JobMessage{reply, job});
  // Drops the test's own sender. While it lived the channel would stay open, and the loop below
  // would wait forever after the sixth reply.
  reply = Sender<JobRef>{};
  int reply_count = 0;
  while (std::optional<JobRef> back = replies.receive()) {
    EXPECT_EQ(back->get(), job.get());
    ++reply_count;
  }
  // The loop ends when the last worker has dropped its reply sender.
  EXPECT_EQ(reply_count, 6);
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(job->runs[i].load(), 1) << "worker " << i;
  EXPECT_GT(job->most_active.load(), 1) << "the workers ran the job one after another";
  EXPECT_EQ(job.use_count(), 1) << "a worker kept a reference to the job";
}

TEST(ThreadPool, SecondSubmissionReusesTheWorkers) {
  ThreadPool pool = ThreadPool::create(3);
  auto first = std::make_shared<RecordingJob>(3);
  auto second = std::make_shared<RecordingJob>(3);
  run_on_every_worker(pool, first);
  run_on_every_worker(pool, second);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(second->runs[i].load(), 1);
    // threads is not atomic, so this read needs run_on_every_worker to return only after the jobs
    // have finished.
    EXPECT_EQ(first->threads[i], second->threads[i]) << "worker " << i;
    EXPECT_NE(first->threads[i], std::this_thread::get_id());
  }
  EXPECT_NE(first->threads[0], first->threads[1]);
}

TEST(ThreadPool, ConcurrentFirstCallsCreateOnePool) {
  std::array<ThreadPool*, 8> seen{};
  std::vector<std::thread> callers;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    // Each caller writes only its own element, and the joins come before the reads, so seen needs
    // no lock.
    callers.emplace_back([&seen, i] { seen[i] = &THREAD_POOL.get(); });
  }
  for (std::thread& caller : callers) caller.join();
  for (ThreadPool* pool : seen) EXPECT_EQ(pool, seen[0]);

  const std::vector<std::string> names = thread_names();
  // The count covers the whole process, so worker threads left over from an earlier test's pool
  // would raise it above 1.
  EXPECT_EQ(std::count(names.begin(), names.end(), "worker-0"), 1);
  const std::string last = "worker-" + std::to_string(seen[0]->worker_count - 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), last), 1);
  EXPECT_EQ(seen[0]->worker_count, std::max<std::uint64_t>(std::thread::hardware_concurrency(), 1));
}

}  // namespace
}  // namespace kolvark
