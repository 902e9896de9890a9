/*
 * Checks the UTF-8 to UTF-16 conversion and the clean-up of driver strings, both of which put
 * U+FFFD in place of malformed bytes. A table of cases drives the first test, and a stub with
 * glGetString's shape feeds the second, so no OpenGL context is needed.
 */
#include <gtest/gtest.h>

#include "platform/platform.hpp"

namespace kolvark {
namespace {

TEST(Utf8ToWide, ConvertsEveryPlaneAndReplacesBrokenSequences) {
  struct Case {
    std::string utf8;
    std::u16string wide;
  };
  // Surrogate example: U+1F600 less 0x10000 is 0xF600, whose upper ten bits 0x3D give D83D and
  // lower ten bits 0x200 give DE00.
  const Case cases[] = {
      {"", u""},
      {"kolvark_window", u"kolvark_window"},
      {"Lucida Console", u"Lucida Console"},
      {"\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},
      {"\xE2\x82\xAC", u"\u20AC"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},  // needs a surrogate pair
      {"a\xFF"
       "b",
       u"a\uFFFDb"},
      {"\xC3", u"\uFFFD"},  // cut short at the end
      {"\xE2\x82"
       "x",
       u"\uFFFDx"},                                       // one replacement for the whole stump
      {"\xC0\xAF", u"\uFFFD\uFFFD"},                      // overlong form
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
  };
  for (const Case& c : cases) {
    std::u16string wide = utf8_to_wide(c.utf8);
    EXPECT_EQ(wide, c.wide) << c.utf8;
    EXPECT_EQ(wide.c_str()[wide.size()], u'\0');
  }
}

const GLubyte* string_of(GLenum name) {
  switch (name) {
    case GL_VERSION: return reinterpret_cast<const GLubyte*>("4.5 (Core Profile) Mesa 22.3.6");
    // FE and FF never occur in UTF-8, so each becomes its own EF BF BD.
    case GL_RENDERER: return reinterpret_cast<const GLubyte*>("caf\xC3\xA9 \xFE\xFF gpu");
    default: return nullptr;
  }
}

TEST(GlGetString, DecodesDriverBytesAndNamesNull) {
  EXPECT_EQ(gl_get_string(string_of, GL_VERSION), "4.5 (Core Profile) Mesa 22.3.6");
  EXPECT_EQ(gl_get_string(string_of, GL_RENDERER), "caf\xC3\xA9 \xEF\xBF\xBD\xEF\xBF\xBD gpu");
  EXPECT_EQ(gl_get_string(string_of, 0x1F00), "<null>");
}

}  // namespace
}  // namespace kolvark
