// What each backend provides to the portable part of the platform layer.
// Internal to platform/: other subsystems use platform/platform.hpp. Free of
// OpenGL declarations so that backends can include the system GL headers.
#pragma once

#include <string>

#include "physics/invariant.hpp"

namespace kolvark::native {

// Loads a shared library by its NUL-terminated name; null on failure.
void* open_library(const char* name);
// An exported symbol of a loaded library; null when it has none.
void* library_symbol(void* library, const char* name);
// The context's own entry-point lookup (wglGetProcAddress, glXGetProcAddressARB).
void* context_proc_address(const char* name);

// Translates every waiting window-system message for this thread into words
// on the event queue.
void pump_messages();

}  // namespace kolvark::native
