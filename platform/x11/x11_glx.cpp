// GLX: framebuffer configuration, the 4.3 core context, swap control, entry
// points and shared libraries for the X11 backend.
#include "platform/x11/x11_glx.hpp"

#include <dlfcn.h>

#include <cstring>
#include <mutex>

#include "platform/native.hpp"

// System GL headers come last: they define GL_* macros that would clash with
// the table's own constants.
#include <GL/glx.h>

namespace kolvark::x11 {

namespace {

// Xlib hands an error handler no user data, so the handler and the live ErrorTrap share this
// variable. A second trap inside the first would clear the outer one's code.
int first_error_code = 0;

// Keeps the first error, since later ones are often only its consequences. Xlib ignores the return
// value; what matters is that the handler returns and the process goes on.
int record_error(Display*, XErrorEvent* event) {
  if (first_error_code == 0) first_error_code = event->error_code;
  return 0;
}

// Matches whole space-separated names. A plain substring search would find GLX_EXT_swap_control
// inside GLX_EXT_swap_control_tear and report an extension the server may not have.
bool has_extension(Display* display, int screen, const char* name) {
  const char* list = glXQueryExtensionsString(display, screen);
  if (list == nullptr) return false;
  std::size_t length = std::strlen(name);
  // The step moves past a partial hit; without it strstr would find the same place again and the
  // loop would not end.
  for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += length) {
    bool starts = p == list || p[-1] == ' ';
    bool ends = p[length] == ' ' || p[length] == '\0';
    if (starts && ends) return true;
  }
  return false;
}

using CreateContextAttribs = GLXContext (*)(Display*, GLXFBConfig, GLXContext, Bool, const int*);

// The context-attributes entry point, looked up once per process.
CreateContextAttribs load_create_context_attribs_once() {
  // A null result is kept too, so a failed lookup is not tried again.
  static std::once_flag once;
  static CreateContextAttribs entry = nullptr;
  std::call_once(once, [] {
    entry = reinterpret_cast<CreateContextAttribs>(native::context_proc_address("glXCreateContextAttribsARB"));
  });
  return entry;
}

constexpr int CONTEXT_MAJOR_VERSION = 0x2091;
constexpr int CONTEXT_MINOR_VERSION = 0x2092;
constexpr int CONTEXT_PROFILE_MASK = 0x9126;
constexpr int CONTEXT_CORE_PROFILE_BIT = 0x1;

}  // namespace

// The sync comes first so that errors of earlier requests reach the previous handler and are not
// blamed on the trapped ones.
ErrorTrap::ErrorTrap(Display* display) : display_(display) {
  XSync(display_, False);
  first_error_code = 0;
  previous_ = XSetErrorHandler(record_error);
}

// Errors still on their way must arrive before the old handler returns, or that handler would
// receive them.
ErrorTrap::~ErrorTrap() {
  XSync(display_, False);
  XSetErrorHandler(previous_);
}

// Requests are buffered and their errors arrive later, so a code of 0 means success only after
// this round trip. The code is not cleared: a second call returns the same first error.
int ErrorTrap::sync() {
  XSync(display_, False);
  return first_error_code;
}

std::string error_text(Display* display, int code) {
  char text[256] = {};
  XGetErrorText(display, code, text, sizeof text);
  return std::string(text) + " (os error " + std::to_string(code) + ")";
}

std::variant<FramebufferChoice, std::string> choose_framebuffer(Display* display, int screen) {
  int major = 0, minor = 0;
  // Framebuffer configurations came with GLX 1.3: version 1.2 is refused, 1.4 and 2.0 pass.
  if (!glXQueryVersion(display, &major, &minor) || major < 1 || (major == 1 && minor < 3))
    return std::string("OpenGL pixel format could not be chosen: the X server offers no GLX 1.3");
  // Name and value pairs, closed by None. The colour, depth and stencil sizes are minimums, so the
  // chosen configuration may have more.
  const int attributes[] = {
      GLX_X_RENDERABLE,
      True,
      GLX_DRAWABLE_TYPE,
      GLX_WINDOW_BIT,
      GLX_RENDER_TYPE,
      GLX_RGBA_BIT,
      GLX_X_VISUAL_TYPE,
      GLX_TRUE_COLOR,
      GLX_RED_SIZE,
      8,
      GLX_GREEN_SIZE,
      8,
      GLX_BLUE_SIZE,
      8,
      GLX_DEPTH_SIZE,
      24,
      GLX_STENCIL_SIZE,
      8,
      GLX_DOUBLEBUFFER,
      True,
      None,
  };
  int count = 0;
  GLXFBConfig* configs = glXChooseFBConfig(display, screen, attributes, &count);
  if (configs == nullptr || count == 0) {
    if (configs != nullptr) XFree(configs);
    return std::string(
        "OpenGL pixel format could not be chosen: no GLX framebuffer configuration has RGB "
        "8-8-8, depth 24, stencil 8 and double buffering");
  }
  // Only the array is freed; the configuration is a handle that outlives it.
  GLXFBConfig config = configs[0];
  XFree(configs);
  XVisualInfo* visual = glXGetVisualFromFBConfig(display, config);
  if (visual == nullptr)
    return std::string("OpenGL pixel format could not be set: the GLX framebuffer configuration has no X visual");
  return FramebufferChoice{static_cast<void*>(config), visual};
}

std::variant<void*, std::string> create_core_context(Display* display, int screen, void* config) {
  CreateContextAttribs create = load_create_context_attribs_once();
  // The lookup can return a non-null pointer for a function the driver does not support, so the
  // extension list must confirm it.
  if (create == nullptr || !has_extension(display, screen, "GLX_ARB_create_context"))
    return std::string("GLX_ARB_create_context is not available");
  const int attributes[] = {
      CONTEXT_MAJOR_VERSION, 4, CONTEXT_MINOR_VERSION, 3, CONTEXT_PROFILE_MASK, CONTEXT_CORE_PROFILE_BIT, 0,
  };
  // A refused version or profile can arrive as an X error, which the default handler would answer
  // by ending the process.
  ErrorTrap trap(display);
  GLXContext context = create(display, static_cast<GLXFBConfig>(config), nullptr, True, attributes);
  int error = trap.sync();
  // Either sign alone means failure: a handle may exist although the server reported an error, and
  // it is then destroyed here.
  if (context == nullptr || error != 0) {
    if (context != nullptr) glXDestroyContext(display, context);
    std::string reason = error != 0 ? error_text(display, error)
                                    : std::string("glXCreateContextAttribsARB returned no context");
    return "OpenGL 4.3 core context could not be created (is a 4.3 driver available?): " + reason;
  }
  return static_cast<void*>(context);
}

bool make_current(Display* display, ::Window window, void* context) {
  ErrorTrap trap(display);
  bool made = glXMakeCurrent(display, window, static_cast<GLXContext>(context));
  return trap.sync() == 0 && made;
}

void make_no_context_current(Display* display) { glXMakeCurrent(display, None, nullptr); }

void destroy_context(Display* display, void* context) {
  glXDestroyContext(display, static_cast<GLXContext>(context));
}

// Tries the EXT function first, as it names its window. The MESA and SGI functions take only an
// interval and act on the current context, so Window::create attaches the context before this
// call. The trap swallows any X error, so a refusal does not stop window creation.
void enable_vertical_sync(Display* display, int screen, ::Window window) {
  ErrorTrap trap(display);
  if (has_extension(display, screen, "GLX_EXT_swap_control")) {
    using SwapIntervalExt = void (*)(Display*, GLXDrawable, int);
    if (auto f = reinterpret_cast<SwapIntervalExt>(native::context_proc_address("glXSwapIntervalEXT"))) {
      f(display, window, 1);
      return;
    }
  }
  using SwapIntervalInt = int (*)(int);
  for (const char* extension : {"GLX_MESA_swap_control", "GLX_SGI_swap_control"}) {
    if (!has_extension(display, screen, extension)) continue;
    // Index 4 is the first letter after "GLX_": M for MESA, S for SGI.
    const char* name = extension[4] == 'M' ? "glXSwapIntervalMESA" : "glXSwapIntervalSGI";
    if (auto f = reinterpret_cast<SwapIntervalInt>(native::context_proc_address(name))) {
      f(1);
      return;
    }
  }
}

void swap_buffers(Display* display, ::Window window) { glXSwapBuffers(display, window); }

}  // namespace kolvark::x11

namespace kolvark::native {

// RTLD_NOW makes an unresolved function fail here with null instead of at its first call;
// RTLD_LOCAL keeps the library's symbols from resolving those of libraries loaded later.
void* open_library(const char* name) { return dlopen(name, RTLD_NOW | RTLD_LOCAL); }

void* library_symbol(void* library, const char* name) { return dlsym(library, name); }

void* context_proc_address(const char* name) {
  return reinterpret_cast<void*>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)));
}

}  // namespace kolvark::native
