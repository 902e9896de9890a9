// WGL side of the Win32 backend: pixel format, the legacy and the 4.3 core
// context, swapping, and the system's error texts. Internal to
// platform/win32/.
#pragma once

#include "platform/win32/win32_system.hpp"

#include <string>
#include <variant>

namespace kolvark::win32 {

// The system's text for an error code, then " (os error N)".
std::string error_text(DWORD code);

// Sets the pixel format on the device context and creates the 4.3 core
// context through a legacy one. On failure the contexts made so far are gone
// and the message is returned; the device context and window are the
// caller's to release.
std::variant<HGLRC, std::string> create_core_context(HDC hdc);

// Turns on vertical sync when the driver offers wglSwapIntervalEXT.
void enable_vertical_sync();

}  // namespace kolvark::win32
