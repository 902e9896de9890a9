#include "runtime/thread_pool.hpp"

#include <string>
#include <utility>

#include "physics/invariant.hpp"

namespace kolvark {

namespace {

struct WorkerStart {
  Receiver<JobMessage> receiver;
  std::uint64_t worker_index;
};

void worker_thread_body(void* raw) {
  std::unique_ptr<WorkerStart> start(static_cast<WorkerStart*>(raw));
  run_worker_loop(std::move(start->receiver), start->worker_index);
}

}  // namespace

ThreadPool::~ThreadPool() {
  // Dropping the senders closes the channels: each worker finishes what is
  // queued and returns.
  senders.clear();
  for (const NativeThread thread : handles) join_native_thread(thread);
}

ThreadPool ThreadPool::create() { return create(logical_processor_count()); }

ThreadPool ThreadPool::create(std::uint64_t reported_processors) {
  ThreadPool pool;
  pool.worker_count = reported_processors == 0 ? FALLBACK_WORKER_COUNT : reported_processors;
  pool.senders.reserve(static_cast<std::size_t>(pool.worker_count));
  pool.handles.reserve(static_cast<std::size_t>(pool.worker_count));
  for (std::uint64_t i = 0; i < pool.worker_count; ++i) {
    auto [sender, receiver] = make_channel<JobMessage>();
    auto* start = new WorkerStart{std::move(receiver), i};
    const std::string name = "worker-" + std::to_string(i);
    const std::optional<NativeThread> thread =
        start_native_thread(name.c_str(), WORKER_STACK_RESERVE, worker_thread_body, start);
    if (!thread) {
      delete start;
      invariant_failure("cannot start thread " + name);
    }
    pool.senders.push_back(std::move(sender));
    pool.handles.push_back(*thread);
  }
  return pool;
}

OnceThreadPool THREAD_POOL;

ThreadPool& OnceThreadPool::get() {
  // A function-local static is initialised exactly once even when several
  // threads arrive together; it is deliberately never destroyed, since the
  // workers run until the process ends.
  static ThreadPool* const pool = new ThreadPool(ThreadPool::create());
  return *pool;
}

void run_worker_loop(Receiver<JobMessage> receiver, std::uint64_t worker_index) {
  while (std::optional<JobMessage> message = receiver.receive()) {
    message->job->run(worker_index);
    // A reply nobody waits for any more comes back and is dropped here.
    message->reply.send(std::move(message->job));
  }
}

void run_on_every_worker(ThreadPool& pool, const JobRef& job) {
  auto [reply, replies] = make_channel<JobRef>();
  for (const Sender<JobMessage>& sender : pool.senders) sender.send(JobMessage{reply, job});
  for (std::uint64_t i = 0; i < pool.worker_count; ++i) replies.receive();
}

}  // namespace kolvark
