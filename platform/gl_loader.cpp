// The OpenGL entry-point table and the library and entry-point lookups that
// fill it.
#include <cstdint>
#include <mutex>

#include "physics/invariant.hpp"
#include "platform/gl_functions.hpp"
#include "platform/native.hpp"

namespace kolvark {

const std::array<const char*, GL_FUNCTION_COUNT> GL_FUNCTION_NAMES = {
#define KOLVARK_GL_NAME(ret, name, params) #name,
    KOLVARK_GL_FUNCTION_LIST(KOLVARK_GL_NAME)
#undef KOLVARK_GL_NAME
};

const std::array<std::string_view, 3> GL_LIBRARY_NAMES = {
    "libGL.so.1",
    "libGL.so",
    "opengl32.dll",
};

PublishedGlFunctions GL_FUNCTIONS;

const GlFunctions& PublishedGlFunctions::get() const {
  const GlFunctions* table = table_.load(std::memory_order_acquire);
  if (table == nullptr) invariant_failure("OpenGL called before its entry points were loaded");
  return *table;
}

std::optional<LibraryHandle> load_first_library(std::span<const std::string_view> names) {
  for (std::string_view name : names) {
    if (name.find('\0') != std::string_view::npos) continue;
    std::string terminated(name);
    if (LibraryHandle handle = native::open_library(terminated.c_str())) return handle;
  }
  return std::nullopt;
}

namespace {

// One-time values: computed by the first caller, read-only afterwards; a
// concurrent caller waits for the first one's result.
std::once_flag opengl32_once;
std::optional<LibraryHandle> opengl32_module;
std::once_flag gl_library_once;
std::atomic<bool> gl_library_loaded{false};
std::optional<LibraryHandle> gl_library_module;

// Some drivers answer an unknown name with one of these small values
// instead of null.
bool is_missing_entry_point(void* p) {
  auto value = reinterpret_cast<std::uintptr_t>(p);
  return value <= 3 || value == ~std::uintptr_t{0};
}

}  // namespace

std::optional<LibraryHandle> load_opengl32_once() {
  std::call_once(opengl32_once, [] {
    constexpr std::string_view names[] = {"opengl32.dll"};
    opengl32_module = load_first_library(names);
  });
  return opengl32_module;
}

std::optional<LibraryHandle> load_gl_library_once() {
  std::call_once(gl_library_once, [] {
    gl_library_module = load_first_library(GL_LIBRARY_NAMES);
    gl_library_loaded.store(true, std::memory_order_release);
  });
  return gl_library_module;
}

void* find_entry_point(const char* name, const EntryPointSources& sources) {
  void* p = sources.context_lookup(name);
  if (is_missing_entry_point(p)) {
    p = nullptr;
    if (sources.opengl32) p = sources.library_symbol(*sources.opengl32, name);
  }
  if (p == nullptr && sources.gl_library) p = sources.library_symbol(*sources.gl_library, name);
  return p;
}

void* gl_get_proc_address(const char* name) {
  EntryPointSources sources;
  sources.context_lookup = native::context_proc_address;
  sources.library_symbol = native::library_symbol;
  sources.opengl32 = load_opengl32_once();
  // The GL library fallback is used only once its load has run; looking up
  // a name never triggers that load itself.
  if (gl_library_loaded.load(std::memory_order_acquire)) sources.gl_library = gl_library_module;
  return find_entry_point(name, sources);
}

void load_gl_functions() {
  static std::once_flag once;
  static GlFunctions table;
  std::call_once(once, [] {
    load_gl_library_once();
#define KOLVARK_GL_LOAD(ret, name, params)                                         \
  table.name = reinterpret_cast<decltype(table.name)>(gl_get_proc_address(#name)); \
  if (table.name == nullptr) invariant_failure("OpenGL 4.3 core entry point " #name " is missing from the driver");
    KOLVARK_GL_FUNCTION_LIST(KOLVARK_GL_LOAD)
#undef KOLVARK_GL_LOAD
    GL_FUNCTIONS.table_.store(&table, std::memory_order_release);
  });
}

}  // namespace kolvark
