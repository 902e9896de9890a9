// The Windows API header as every file of the Win32 backend includes it: lean,
// and without the min and max macros that would break std::min and std::max.
// Internal to platform/win32/ (and the backend's self-check).
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
