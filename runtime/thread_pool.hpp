// The worker pool: one named worker thread per logical processor, each fed by
// its own unbounded channel of job messages. A job runs on every worker it is
// sent to, with that worker's index, and goes back to the submitter on the
// reply channel named in the message; one reply per worker tells the
// submitter that every worker is done with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/threads.hpp"
#include "runtime/channel.hpp"

namespace kolvark {

// Stack reserved for each worker thread.
inline constexpr std::size_t WORKER_STACK_RESERVE = std::size_t{2} << 20;
// Workers of a system that reports no processors.
inline constexpr std::uint64_t FALLBACK_WORKER_COUNT = 4;

// Work that several workers may run at once; the job's own data decides how
// they share it. Held through a shared counted reference; the destructor
// releases the job's data with the last reference.
class Job {
 public:
  virtual ~Job() = default;
  // Runs on a worker with its 0-based index.
  virtual void run(std::uint64_t worker_index) = 0;
};

using JobRef = std::shared_ptr<Job>;

// One job for one worker, and where to send the job back when it has run.
struct JobMessage {
  Sender<JobRef> reply;
  JobRef job;
};

struct ThreadPool {
  std::vector<Sender<JobMessage>> senders;  // element i feeds worker i
  std::vector<NativeThread> handles;
  std::uint64_t worker_count = 0;

  ThreadPool() = default;
  ThreadPool(ThreadPool&&) noexcept = default;
  ThreadPool& operator=(ThreadPool&&) = delete;
  // Closes every channel and waits for the workers to return. The process's
  // pool is never destroyed; only pools made for a test are.
  ~ThreadPool();

  // A pool with one worker per logical processor.
  static ThreadPool create();
  // A pool for a system that reports `reported_processors` (4 workers for 0).
  static ThreadPool create(std::uint64_t reported_processors);
};

// The process's pool, created by the first `get` (concurrent first calls
// create it once) and never destroyed:
//
//   run_on_every_worker(THREAD_POOL.get(), job);
class OnceThreadPool {
 public:
  ThreadPool& get();
  ThreadPool* operator->() { return &get(); }
};
extern OnceThreadPool THREAD_POOL;

// A worker's life: runs each job that arrives with `worker_index` and sends
// it back on the message's reply channel (dropping it when nobody listens);
// returns when the channel is closed and empty.
void run_worker_loop(Receiver<JobMessage> receiver, std::uint64_t worker_index);

// Sends the job to every worker of the pool and waits for all replies:
// when this returns no worker holds or runs the job any more.
void run_on_every_worker(ThreadPool& pool, const JobRef& job);

}  // namespace kolvark
