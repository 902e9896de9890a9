// The profiler's phase timers and counters as the physics feeds them.
//
// The profiler core lives with the runtime; its one source file is also
// compiled into the physics library, so the physics links without the rest
// of the runtime.
#pragma once

#include "runtime/profiler.hpp"
