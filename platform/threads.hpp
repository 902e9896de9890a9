// Threads with a reserved stack size and a name the system shows, and the
// processor count: what the runtime's worker pool needs from the system
// (Win32 threads on Windows, POSIX threads elsewhere).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace kolvark {

// The number of logical processors the system reports; 0 when it reports none.
std::uint64_t logical_processor_count();

// The number of logical processors this process may run on (fewer than the
// system has when its affinity is restricted, as under taskset); the system's
// count where it keeps no affinity, and 0 when it reports none.
std::uint64_t usable_processor_count();

// A started thread; join_native_thread waits for it and releases it.
struct NativeThread {
  std::uintptr_t handle = 0;  // pthread_t or HANDLE
};

// Starts body(argument) on a new thread with `stack_reserve` bytes of stack
// reserved, named `name` where the system keeps thread names (at most 15
// bytes are kept on Linux). Nothing when the thread could not be started.
std::optional<NativeThread> start_native_thread(const char* name, std::size_t stack_reserve, void (*body)(void*),
                                                void* argument);

// Waits until the thread has returned, then releases its handle.
void join_native_thread(NativeThread thread);

}  // namespace kolvark
