/*
 * Reads one GL error flag, which glGetError also clears, and passes a set one to invariant_failure
 * as text such as "0x0502".
 */
#include "render/gl_checks.hpp"
#include "physics/invariant.hpp"

#include <cstdio>
#include <string>

#include "platform/gl_functions.hpp"
#include "platform/native.hpp"

namespace kolvark {

void check_gl_error(const char* step) {
  GLenum error = GL_FUNCTIONS->glGetError();
  if (error == GL_NO_ERROR) return;
  char code[16];
  std::snprintf(code, sizeof code, "0x%04X", error);
  invariant_failure(std::string("OpenGL error ") + code + " after " + step);
}

}  // namespace kolvark
