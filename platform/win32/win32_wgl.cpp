// WGL: pixel format, context creation, swap control, entry points and
// shared libraries for the Win32 backend.
#include "platform/win32/win32_wgl.hpp"

#include <mutex>

#include "platform/native.hpp"

namespace kolvark::win32 {

namespace {

using CreateContextAttribs = HGLRC(WINAPI*)(HDC, HGLRC, const int*);
using SwapIntervalExt = BOOL(WINAPI*)(int);

// Names for the attribute list in create_core_context, where each one is followed by its value.
constexpr int CONTEXT_MAJOR_VERSION = 0x2091;
constexpr int CONTEXT_MINOR_VERSION = 0x2092;
constexpr int CONTEXT_PROFILE_MASK = 0x9126;
constexpr int CONTEXT_CORE_PROFILE_BIT = 0x1;

// Looked up once, while the legacy context is current: WGL hands out
// extension entry points only then.
CreateContextAttribs load_create_context_attribs_once() {
  static std::once_flag once;
  static CreateContextAttribs entry = nullptr;
  std::call_once(once, [] {
    entry = reinterpret_cast<CreateContextAttribs>(
        reinterpret_cast<void*>(wglGetProcAddress("wglCreateContextAttribsARB")));
  });
  return entry;
}

// Converts in two passes: the first call only measures, the second fills a string of that size.
// The length is explicit, so no terminating NUL ends up in the result. A failed measurement gives
// an empty string.
std::string utf8_of(const wchar_t* text, int length) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
  return out;
}

}  // namespace

// Lets the system allocate the message buffer, which is why it has to be released with LocalFree.
// Inserts are ignored because no arguments are supplied for them. System messages end in a line
// break, which is trimmed so that the suffix follows on the same line. A code without a text, say
// 99999, gives "Unknown error 99999 (os error 99999)".
std::string error_text(DWORD code) {
  wchar_t* buffer = nullptr;
  DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (length > 0 && buffer != nullptr) {
    text = utf8_of(buffer, static_cast<int>(length));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  } else {
    text = "Unknown error " + std::to_string(code);
  }
  if (buffer != nullptr) LocalFree(buffer);
  return text + " (os error " + std::to_string(code) + ")";
}

// Works in two stages, because the function that creates a 4.3 context can be looked up only while
// some context is current. A plain context is made for that lookup and deleted again, and on
// success the core context is left current on the calling thread.
std::variant<HGLRC, std::string> create_core_context(HDC hdc) {
  PIXELFORMATDESCRIPTOR descriptor = {};
  descriptor.nSize = sizeof(PIXELFORMATDESCRIPTOR);
  descriptor.nVersion = 1;
  descriptor.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  descriptor.iPixelType = PFD_TYPE_RGBA;
  descriptor.cColorBits = 32;
  descriptor.cDepthBits = 24;
  descriptor.cStencilBits = 8;
  descriptor.iLayerType = PFD_MAIN_PLANE;

  int format = ChoosePixelFormat(hdc, &descriptor);
  if (format == 0) return "OpenGL pixel format could not be chosen: " + error_text(GetLastError());
  // A context can only be created on a device context that already has a pixel format, and a
  // window's format can be set just once.
  if (!SetPixelFormat(hdc, format, &descriptor))
    return "OpenGL pixel format could not be set: " + error_text(GetLastError());

  HGLRC legacy = wglCreateContext(hdc);
  if (legacy == nullptr) return "OpenGL context could not be created: " + error_text(GetLastError());
  if (!wglMakeCurrent(hdc, legacy)) {
    wglDeleteContext(legacy);
    return std::string("OpenGL context could not be made current");
  }
  CreateContextAttribs create = load_create_context_attribs_once();
  if (create == nullptr) {
    // The legacy context is unbound before it is deleted, here and on the normal path below.
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(legacy);
    return std::string("WGL_ARB_create_context is not available");
  }
  // Name and value pairs closed by a zero: version 4, then 3, then the core profile.
  const int attributes[] = {
      CONTEXT_MAJOR_VERSION, 4, CONTEXT_MINOR_VERSION, 3, CONTEXT_PROFILE_MASK, CONTEXT_CORE_PROFILE_BIT, 0,
  };
  HGLRC core = create(hdc, nullptr, attributes);
  // Saved at once, since the two cleanup calls that follow may overwrite the thread's last error.
  DWORD create_error = GetLastError();
  wglMakeCurrent(nullptr, nullptr);
  wglDeleteContext(legacy);
  if (core == nullptr) {
    return "OpenGL 4.3 core context could not be created (is a 4.3 driver available?): " +
           error_text(create_error);
  }
  if (!wglMakeCurrent(hdc, core)) {
    wglDeleteContext(core);
    return std::string("OpenGL 4.3 context could not be made current");
  }
  return core;
}

// Acts on the current context, so it belongs after create_core_context. An interval of 1 makes
// each swap wait for one vertical refresh, and without the extension the driver's default stays.
void enable_vertical_sync() {
  auto swap_interval =
      reinterpret_cast<SwapIntervalExt>(reinterpret_cast<void*>(wglGetProcAddress("wglSwapIntervalEXT")));
  if (swap_interval != nullptr) swap_interval(1);
}

}  // namespace kolvark::win32

namespace kolvark::native {

// Null when the library cannot be loaded. Each success adds a reference, which the caller gives
// back with FreeLibrary.
void* open_library(const char* name) { return reinterpret_cast<void*>(LoadLibraryA(name)); }

void* library_symbol(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void* context_proc_address(const char* name) { return reinterpret_cast<void*>(wglGetProcAddress(name)); }

}  // namespace kolvark::native
