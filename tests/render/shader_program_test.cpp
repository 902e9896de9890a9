// Splicing the lighting header, and info-log reading through fake getters: no GL context
// needed.
#include "render/shader_program.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "render/gl_enums.hpp"

namespace kolvark {
namespace {

using namespace gl_enums;

// What the fake driver reports: the length it claims and the bytes it writes.
std::string g_log_bytes;
// Kept apart from the size of g_log_bytes so that a case can claim a length that disagrees with
// the bytes, such as -3 with "junk" waiting.
GLint g_claimed_length = 0;
// -1 means fake_log was not called; the test puts it back before each case.
GLsizei g_requested_size = -1;

// Any query other than the log length gets -7, so a reader asking for the wrong value sees a
// negative length and the cases that expect text fail.
void KOLVARK_GL_API fake_parameter(GLuint, GLenum name, GLint* value) {
  *value = name == GL_INFO_LOG_LENGTH ? g_claimed_length : -7;
}

void KOLVARK_GL_API fake_log(GLuint, GLsizei size, GLsizei* length, GLchar* log) {
  g_requested_size = size;
  // Copies no more than the caller has room for, and adds no NUL of its own: a case that wants one
  // carries it in its bytes.
  std::size_t n = std::min(static_cast<std::size_t>(size), g_log_bytes.size());
  std::memcpy(log, g_log_bytes.data(), n);
  if (length != nullptr) *length = static_cast<GLsizei>(n);
}

TEST(ReadInfoLog, ConvertsTheDriversBytesToText) {
  struct Case {
    const char* what;
    std::string bytes;
    GLint claimed;
    std::string want;
  };
  // The NUL cases give std::string an explicit length, because construction from a plain literal
  // stops at the first NUL. "0:1: error" is 10 bytes, and the line feed and NUL make up the 12
  // claimed. The lone byte 0xff is not valid UTF-8 and becomes the three bytes of U+FFFD.
  const Case cases[] = {
      {"no log", "", 0, ""},
      {"negative length", "junk", -3, ""},
      {"terminating NUL removed", std::string("0:1: error\n\0", 12), 12, "0:1: error\n"},
      {"several trailing NULs removed", std::string("x\0\0\0", 4), 4, "x"},
      {"invalid UTF-8 replaced", "bad \xff byte", 10, "bad \xEF\xBF\xBD byte"},
      {"valid UTF-8 kept", "caf\xC3\xA9", 5, "caf\xC3\xA9"},
  };
  for (const Case& c : cases) {
    g_log_bytes = c.bytes;
    g_claimed_length = c.claimed;
    g_requested_size = -1;
    EXPECT_EQ(read_info_log(5, fake_parameter, fake_log), c.want) << c.what;
    // A positive claim must be requested in full, 12 for 12; for zero or a negative one the log
    // must not be fetched at all, which leaves -1.
    GLsizei want_requested = c.claimed > 0 ? c.claimed : -1;
    EXPECT_EQ(g_requested_size, want_requested) << c.what << ": size of the log fetched";
  }
}

TEST(InsertLightingHeader, GoesRightAfterTheFirstVersionLine) {
  const std::string H(LIGHTING_HEADER);
  struct Case {
    const char* what;
    std::string source;
    std::string want;
  };
  // GLSL allows only white space and comments before #version, so the header has to follow that
  // line. The inserted piece is a line feed, the header and another line feed: "#version 430\ny"
  // turns into the version line, a blank line, the header, then y. A last line without a line feed
  // gains one first, and with no version line the header leads the source.
  const Case cases[] = {
      {"version first, trailing line feed kept", "#version 430 core\nvoid main() {}\n",
       "#version 430 core\n\n" + H + "\nvoid main() {}\n"},
      {"comment line before the version", "// scene\n#version 430 core\nx",
       "// scene\n#version 430 core\n\n" + H + "\nx"},
      {"version indented with spaces", "\n   #version 430 core\nx\n", "\n   #version 430 core\n\n" + H + "\nx\n"},
      {"version indented with a tab and an ideographic space", "\t\xE3\x80\x80#version 430\ny",
       "\t\xE3\x80\x80#version 430\n\n" + H + "\ny"},
      {"only the first version line counts", "#version 430\n#version 450\n",
       "#version 430\n\n" + H + "\n#version 450\n"},
      {"version on the last line", "#version 430", "#version 430\n\n" + H + "\n"},
      {"no version line", "void main() {}\n", H + "\nvoid main() {}\n"},
      {"a version word later in a line does not count", "x #version 430\n", H + "\nx #version 430\n"},
      {"empty source", "", H + "\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(insert_lighting_header(c.source), c.want) << c.what;
}

TEST(InsertLightingHeader, TheHeaderHasNoVersionLineOfItsOwn) {
  EXPECT_FALSE(version_line_end(LIGHTING_HEADER).has_value());
  // An empty header would pass the check above and hollow out the insertion cases, so a known
  // function must be present.
  EXPECT_NE(LIGHTING_HEADER.find("float light_visibility("), std::string_view::npos);
}

}  // namespace
}  // namespace kolvark
