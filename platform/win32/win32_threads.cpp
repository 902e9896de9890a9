// Threads on Windows: CreateThread with the stack size taken as a reservation,
// named through SetThreadDescription where the system has it (Windows 10 1607
// and later; looked up at run time so that older systems still start).
#include "platform/threads.hpp"

#include <string>

#include "platform/platform.hpp"
#include "platform/win32/win32_system.hpp"

namespace kolvark {

namespace {

using SetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE, PCWSTR);

// Looks the function up on the first call and keeps the answer, null included. The static's
// initialisation is thread-safe, so several threads may start others at once. GetModuleHandleW
// adds no reference, so there is nothing to free.
SetThreadDescriptionFunction set_thread_description() {
  static const SetThreadDescriptionFunction function = [] {
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr) return SetThreadDescriptionFunction{nullptr};
    return reinterpret_cast<SetThreadDescriptionFunction>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")));
  }();
  return function;
}

struct Start {
  void (*body)(void*);
  void* argument;
};

// Owns the Start block once the thread runs. It copies the block and frees it before calling the
// body, so a body that never returns holds no allocation.
DWORD WINAPI thread_start(LPVOID raw) {
  const Start start = *static_cast<Start*>(raw);
  delete static_cast<Start*>(raw);
  start.body(start.argument);
  return 0;
}

}  // namespace

std::uint64_t logical_processor_count() {
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors;
}

std::uint64_t usable_processor_count() {
  DWORD_PTR process_mask = 0;
  DWORD_PTR system_mask = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask) != 0 && process_mask != 0) {
    std::uint64_t count = 0;
    for (DWORD_PTR rest = process_mask; rest != 0; rest &= rest - 1) ++count;
    return count;
  }
  return logical_processor_count();
}

std::optional<NativeThread> start_native_thread(const char* name, std::size_t stack_reserve, void (*body)(void*),
                                                void* argument) {
  Start* start = new Start{body, argument};
  // The thread starts suspended so that it is named before its body runs.
  HANDLE thread = CreateThread(nullptr, stack_reserve, thread_start, start,
                               CREATE_SUSPENDED | STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) {
    delete start;
    return std::nullopt;
  }
  if (const SetThreadDescriptionFunction describe = set_thread_description()) {
    const std::u16string wide = utf8_to_wide(name);
    describe(thread, reinterpret_cast<PCWSTR>(wide.c_str()));
  }
  ResumeThread(thread);
  return NativeThread{reinterpret_cast<std::uintptr_t>(thread)};
}

// Blocks until the body has returned, then closes the handle, so each thread may be joined only
// once.
void join_native_thread(NativeThread native) {
  HANDLE thread = reinterpret_cast<HANDLE>(native.handle);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
}

}  // namespace kolvark
