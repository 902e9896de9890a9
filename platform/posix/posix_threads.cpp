// Threads on POSIX systems: pthreads with an explicit stack size, named
// through pthread_setname_np (visible in /proc/self/task/*/comm on Linux).
#include "platform/threads.hpp"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <cstring>

namespace kolvark {

static_assert(sizeof(pthread_t) <= sizeof(std::uintptr_t));

std::uint64_t logical_processor_count() {
  const long count = sysconf(_SC_NPROCESSORS_ONLN);
  return count > 0 ? static_cast<std::uint64_t>(count) : 0;
}

std::uint64_t usable_processor_count() {
#ifdef __linux__
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    const int count = CPU_COUNT(&allowed);
    if (count > 0) return static_cast<std::uint64_t>(count);
  }
#endif
  return logical_processor_count();
}

std::optional<NativeThread> start_native_thread(const char* name, std::size_t stack_reserve, void (*body)(void*),
                                                void* argument) {
  struct Start {
    void (*body)(void*);
    void* argument;
  };
  // The start record travels to the thread, which frees it before running
  // the body; when creation fails it is freed here.
  Start* start = new Start{body, argument};
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) {
    delete start;
    return std::nullopt;
  }
  pthread_attr_setstacksize(&attributes, stack_reserve);
  pthread_t thread{};
  const int error = pthread_create(
      &thread, &attributes,
      [](void* raw) -> void* {
        const Start start = *static_cast<Start*>(raw);
        delete static_cast<Start*>(raw);
        start.body(start.argument);
        return nullptr;
      },
      start);
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    delete start;
    return std::nullopt;
  }
  // Linux keeps 15 bytes of a thread name; a longer name would be refused.
  char short_name[16] = {};
  std::strncpy(short_name, name, sizeof short_name - 1);
  pthread_setname_np(thread, short_name);

  NativeThread native;
  std::memcpy(&native.handle, &thread, sizeof thread);
  return native;
}

void join_native_thread(NativeThread native) {
  pthread_t thread{};
  std::memcpy(&thread, &native.handle, sizeof thread);
  pthread_join(thread, nullptr);
}

}  // namespace kolvark
