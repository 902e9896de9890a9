// The OpenGL 4.3 core entry points the program calls, as one table filled
// once after the core context is current, and the library and entry-point
// lookups behind it. Every OpenGL call goes through GL_FUNCTIONS:
//
//   GL_FUNCTIONS->glViewport(0, 0, width, height);
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#if defined(_WIN32)
// On 32-bit Windows the OpenGL entry points pop their own arguments from the stack, so every
// pointer type that calls them must carry this convention; without it the stack would be left
// wrong after a call. The table members and GlGetStringFunction both use it. On 64-bit Windows the
// keyword has no effect.
#define KOLVARK_GL_API __stdcall
#else
#define KOLVARK_GL_API
#endif

namespace kolvark {

using GLenum = unsigned int;
using GLboolean = unsigned char;
using GLbitfield = unsigned int;
using GLbyte = signed char;
using GLubyte = unsigned char;
using GLshort = short;
using GLint = int;
using GLuint = unsigned int;
using GLsizei = int;
using GLfloat = float;
using GLchar = char;
using GLintptr = std::ptrdiff_t;
using GLsizeiptr = std::ptrdiff_t;

// These names are macros in the system GL headers. Including such a header before this one would
// let the preprocessor replace the names and break the declarations, which is why backends meet
// the rest of the platform layer through native.hpp instead.
inline constexpr GLenum GL_NO_ERROR = 0;
inline constexpr GLenum GL_RENDERER = 0x1F01;
inline constexpr GLenum GL_VERSION = 0x1F02;
inline constexpr GLenum GL_MAJOR_VERSION = 0x821B;
inline constexpr GLenum GL_MINOR_VERSION = 0x821C;
inline constexpr GLenum GL_CONTEXT_PROFILE_MASK = 0x9126;
// This is a bit to test inside the value read for GL_CONTEXT_PROFILE_MASK, not a name to query. It
// is a GLint, the type integer queries fill, so the two combine without a sign conversion.
inline constexpr GLint GL_CONTEXT_CORE_PROFILE_BIT = 0x1;

// The table, in slot order: X(return type, name, parameter list).
#define KOLVARK_GL_FUNCTION_LIST(X)                                                                              \
  X(void, glViewport, (GLint x, GLint y, GLsizei width, GLsizei height))                                         \
  X(void, glClearColor, (GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha))                               \
  X(void, glClear, (GLbitfield mask))                                                                            \
  X(void, glEnable, (GLenum cap))                                                                                \
  X(void, glDepthFunc, (GLenum func))                                                                            \
  X(void, glDepthMask, (GLboolean flag))                                                                         \
  X(void, glDisable, (GLenum cap))                                                                               \
  X(void, glBlendFunc, (GLenum sfactor, GLenum dfactor))                                                         \
  X(GLenum, glGetError, ())                                                                                      \
  X(const GLubyte*, glGetString, (GLenum name))                                                                  \
  X(void, glGenBuffers, (GLsizei n, GLuint * buffers))                                                           \
  X(void, glDeleteBuffers, (GLsizei n, const GLuint* buffers))                                                   \
  X(void, glBindBuffer, (GLenum target, GLuint buffer))                                                          \
  X(void, glBufferData, (GLenum target, GLsizeiptr size, const void* data, GLenum usage))                        \
  X(void, glBufferSubData, (GLenum target, GLintptr offset, GLsizeiptr size, const void* data))                  \
  X(void, glBindBufferBase, (GLenum target, GLuint index, GLuint buffer))                                        \
  X(void, glGenVertexArrays, (GLsizei n, GLuint * arrays))                                                       \
  X(void, glDeleteVertexArrays, (GLsizei n, const GLuint* arrays))                                               \
  X(void, glBindVertexArray, (GLuint array))                                                                     \
  X(GLuint, glCreateShader, (GLenum type))                                                                       \
  X(void, glShaderSource, (GLuint shader, GLsizei count, const GLchar* const* string, const GLint* length))      \
  X(void, glCompileShader, (GLuint shader))                                                                      \
  X(void, glGetShaderiv, (GLuint shader, GLenum pname, GLint * params))                                          \
  X(void, glGetShaderInfoLog, (GLuint shader, GLsizei bufSize, GLsizei * length, GLchar * infoLog))              \
  X(GLuint, glCreateProgram, ())                                                                                 \
  X(void, glAttachShader, (GLuint program, GLuint shader))                                                       \
  X(void, glLinkProgram, (GLuint program))                                                                       \
  X(void, glGetProgramiv, (GLuint program, GLenum pname, GLint * params))                                        \
  X(void, glGetProgramInfoLog, (GLuint program, GLsizei bufSize, GLsizei * length, GLchar * infoLog))            \
  X(void, glDeleteShader, (GLuint shader))                                                                       \
  X(void, glDeleteProgram, (GLuint program))                                                                     \
  X(void, glDispatchCompute, (GLuint num_groups_x, GLuint num_groups_y, GLuint num_groups_z))                    \
  X(void, glMemoryBarrier, (GLbitfield barriers))                                                                \
  X(void, glGetBufferSubData, (GLenum target, GLintptr offset, GLsizeiptr size, void* data))                     \
  X(void, glUseProgram, (GLuint program))                                                                        \
  X(GLint, glGetUniformLocation, (GLuint program, const GLchar* name))                                           \
  X(void, glUniformMatrix4fv, (GLint location, GLsizei count, GLboolean transpose, const GLfloat* value))        \
  X(void, glUniform1f, (GLint location, GLfloat v0))                                                             \
  X(void, glUniform1i, (GLint location, GLint v0))                                                               \
  X(void, glUniform2f, (GLint location, GLfloat v0, GLfloat v1))                                                 \
  X(void, glUniform3f, (GLint location, GLfloat v0, GLfloat v1, GLfloat v2))                                     \
  X(void, glGenTextures, (GLsizei n, GLuint * textures))                                                         \
  X(void, glDeleteTextures, (GLsizei n, const GLuint* textures))                                                 \
  X(void, glBindTexture, (GLenum target, GLuint texture))                                                        \
  X(void, glActiveTexture, (GLenum texture))                                                                     \
  X(void, glTexImage2D,                                                                                          \
    (GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height, GLint border,              \
     GLenum format, GLenum type, const void* pixels))                                                            \
  X(void, glTexParameteri, (GLenum target, GLenum pname, GLint param))                                           \
  X(void, glTexParameterfv, (GLenum target, GLenum pname, const GLfloat* params))                                \
  X(void, glTexStorage2D, (GLenum target, GLsizei levels, GLenum internalformat, GLsizei width, GLsizei height)) \
  X(void, glBindImageTexture,                                                                                    \
    (GLuint unit, GLuint texture, GLint level, GLboolean layered, GLint layer, GLenum access, GLenum format))    \
  X(void, glGenerateMipmap, (GLenum target))                                                                     \
  X(void, glGenFramebuffers, (GLsizei n, GLuint * framebuffers))                                                 \
  X(void, glDeleteFramebuffers, (GLsizei n, const GLuint* framebuffers))                                         \
  X(void, glBindFramebuffer, (GLenum target, GLuint framebuffer))                                                \
  X(void, glFramebufferTexture2D,                                                                                \
    (GLenum target, GLenum attachment, GLenum textarget, GLuint texture, GLint level))                           \
  X(void, glFramebufferRenderbuffer,                                                                             \
    (GLenum target, GLenum attachment, GLenum renderbuffertarget, GLuint renderbuffer))                          \
  X(GLenum, glCheckFramebufferStatus, (GLenum target))                                                           \
  X(void, glGenRenderbuffers, (GLsizei n, GLuint * renderbuffers))                                               \
  X(void, glDeleteRenderbuffers, (GLsizei n, const GLuint* renderbuffers))                                       \
  X(void, glBindRenderbuffer, (GLenum target, GLuint renderbuffer))                                              \
  X(void, glRenderbufferStorage, (GLenum target, GLenum internalformat, GLsizei width, GLsizei height))          \
  X(void, glRenderbufferStorageMultisample,                                                                      \
    (GLenum target, GLsizei samples, GLenum internalformat, GLsizei width, GLsizei height))                      \
  X(void, glBlitFramebuffer,                                                                                     \
    (GLint srcX0, GLint srcY0, GLint srcX1, GLint srcY1, GLint dstX0, GLint dstY0, GLint dstX1, GLint dstY1,     \
     GLbitfield mask, GLenum filter))                                                                            \
  X(void, glVertexAttribPointer,                                                                                 \
    (GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride, const void* pointer))          \
  X(void, glVertexAttribIPointer, (GLuint index, GLint size, GLenum type, GLsizei stride, const void* pointer))  \
  X(void, glEnableVertexAttribArray, (GLuint index))                                                             \
  X(void, glDrawElements, (GLenum mode, GLsizei count, GLenum type, const void* indices))                        \
  X(void, glDrawArrays, (GLenum mode, GLint first, GLsizei count))                                               \
  X(void, glReadPixels,                                                                                          \
    (GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, void* pixels))

// Each list entry turns into "+1" and its three arguments are dropped, so a list of three entries
// would read 0 +1 +1 +1 and give 3.
#define KOLVARK_GL_COUNT_ONE(ret, name, params) +1
// The count comes from the list itself and sizes GL_FUNCTION_NAMES. The names, the table members
// and the loading code expand the same list, so a new entry reaches all of them without another
// edit.
inline constexpr std::size_t GL_FUNCTION_COUNT = 0 KOLVARK_GL_FUNCTION_LIST(KOLVARK_GL_COUNT_ONE);
#undef KOLVARK_GL_COUNT_ONE

// The entry-point names in slot order.
extern const std::array<const char*, GL_FUNCTION_COUNT> GL_FUNCTION_NAMES;

// One pointer per entry point, member named like the function; all non-null
// once published.
struct GlFunctions {
// The parameter list arrives with its own parentheses, so glClear becomes void(KOLVARK_GL_API*
// glClear)(GLbitfield mask) = nullptr, and an entry without parameters passes "()".
#define KOLVARK_GL_MEMBER(ret, name, params) ret(KOLVARK_GL_API* name) params = nullptr;
  // load_gl_functions assigns these members by name and casts each looked-up address to the
  // member's own type. Nothing compares that type with the driver's function, so a wrong parameter
  // list in the macro still compiles and shows up only when the function is called.
  KOLVARK_GL_FUNCTION_LIST(KOLVARK_GL_MEMBER)
#undef KOLVARK_GL_MEMBER
};

// The process-wide table: not yet published, or published and complete; it
// never changes afterwards. Reading it before publication stops the run.
class PublishedGlFunctions {
 public:
  // Each GL_FUNCTIONS->glName(...) passes through get(), so it costs one atomic load and one null
  // test, and the pointer handed back is never null.
  const GlFunctions* operator->() const { return &get(); }
  // The acquire load pairs with the release store at the end of load_gl_functions: a thread that
  // sees the pointer also sees every member filled in. A null pointer goes to invariant_failure
  // before it would be dereferenced. Success says nothing about the calling thread having a
  // current context, which OpenGL tracks per thread.
  const GlFunctions& get() const;
  // Asks about the table without the failure that get() raises. Once true it stays true, because
  // the only store to table_ writes a non-null address.
  bool published() const { return table_.load(std::memory_order_acquire) != nullptr; }

 private:
  // Loading is a free function, so it needs friendship to reach table_; other code can only read
  // through the members above.
  friend void load_gl_functions();
  // Points at a static table inside load_gl_functions and does not own it, so there is nothing to
  // delete. The store comes after the last entry point has been checked, so a partly filled table
  // is never visible here.
  std::atomic<const GlFunctions*> table_{nullptr};
};
// The null pointer is set by constant initialization, before any dynamic initializer runs, so even
// code in a static constructor finds a well-defined "not published" state.
extern PublishedGlFunctions GL_FUNCTIONS;

// Looks up every entry point and publishes GL_FUNCTIONS; the 4.3 core context
// must be current. A missing entry point stops the run. Later calls do nothing.
void load_gl_functions();

// The OpenGL libraries tried, in this order, for entry points that the
// context lookup does not give.
extern const std::array<std::string_view, 3> GL_LIBRARY_NAMES;

// An opaque handle of a loaded library.
using LibraryHandle = void*;
// The first library of the list that loads; names holding a NUL are skipped.
std::optional<LibraryHandle> load_first_library(std::span<const std::string_view> names);
// Tries the single name opengl32.dll under std::call_once and remembers the outcome, failure
// included, so a failed load is not retried. gl_get_proc_address calls this for each name it looks
// up and relies on repeat calls being cheap.
std::optional<LibraryHandle> load_opengl32_once();
// Works like load_opengl32_once but over GL_LIBRARY_NAMES, and then sets a flag even if no library
// loaded. gl_get_proc_address reads that flag before touching the stored handle. load_gl_functions
// calls this first so that its own lookups have the fallback; a name looked up earlier goes
// without it.
std::optional<LibraryHandle> load_gl_library_once();

// Entry point of the current context's driver, falling back to the loaded
// OpenGL libraries; null when no source has it.
void* gl_get_proc_address(const char* name);

// Where an entry point may come from. The context lookup reports some
// missing names as small sentinel values instead of null.
struct EntryPointSources {
  // Must be set despite the null default, since find_entry_point calls it unconditionally. Answers
  // of 0, 1, 2, 3 or all bits set count as missing.
  void* (*context_lookup)(const char* name) = nullptr;
  // Matters on Windows, where wglGetProcAddress gives no address for OpenGL 1.1 functions such as
  // glClear; opengl32.dll exports those directly.
  std::optional<LibraryHandle> opengl32;
  // Empty also when that load ran and found no library; either way the source is skipped.
  std::optional<LibraryHandle> gl_library;  // only once its one-time load has run
  // Called only for a handle that is present, so it may stay null when both libraries are empty.
  // Only null means missing here; the small values are not filtered.
  void* (*library_symbol)(LibraryHandle library, const char* name) = nullptr;
};
// Tries the context, then opengl32, then gl_library, and stops at the first hit. If the context
// answers 2, the result is reset to null before the libraries are asked; without that reset, an
// empty opengl32 would let 2 escape as a callable address. It uses only its arguments, no shared
// state.
void* find_entry_point(const char* name, const EntryPointSources& sources);

// The value of glGetString for `name` as UTF-8 text: "<null>" for a null
// string, each invalid byte sequence replaced by U+FFFD.
using GlGetStringFunction = const GLubyte*(KOLVARK_GL_API*)(GLenum name);
// The function is passed in, so this works before GL_FUNCTIONS is published; it is called without
// a null test. The bytes are read up to the first NUL, decoded and encoded again into a string of
// their own, so the result does not depend on the driver's storage. The bytes 41 FF 42 come back
// as 41 EF BF BD 42.
std::string gl_get_string(GlGetStringFunction get_string, GLenum name);

}  // namespace kolvark
