/*
 * Checks OpenGL entry-point lookup against fake sources, the choice of the first library that
 * loads, and the layout of the function table. The lookup test fills three shared maps, and
 * find_entry_point reaches them through the fakes held in EntryPointSources; the addresses are
 * only compared, never called. The death test needs a process in which nothing has published the
 * table yet. After the namespaces, a static_assert per listed function compares its slot with the
 * system prototype, so a mismatch stops the build instead of failing a test.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <type_traits>

#include "platform/platform.hpp"

namespace kolvark {
namespace {

// Fake entry-point sources: the context lookup answers from one map, each
// library from its own.
std::map<std::string, std::uintptr_t> context_answers;
std::map<std::string, std::uintptr_t> opengl32_exports;
std::map<std::string, std::uintptr_t> gl_library_exports;
// Only the addresses of these two matter: they act as distinct library handles, and the zeros are
// never read.
int opengl32_tag = 0;
int gl_library_tag = 0;

void* fake_context_lookup(const char* name) {
  auto it = context_answers.find(name);
  return it == context_answers.end() ? nullptr : reinterpret_cast<void*>(it->second);
}

void* fake_symbol(LibraryHandle library, const char* name) {
  // Every handle other than &opengl32_tag reads the GL library's map, so a third fake library
  // would need its own branch.
  auto& exports = library == &opengl32_tag ? opengl32_exports : gl_library_exports;
  auto it = exports.find(name);
  return it == exports.end() ? nullptr : reinterpret_cast<void*>(it->second);
}

TEST(FindEntryPoint, FallsBackToLibrariesForMissingAndSentinelAnswers) {
  context_answers = {{"glGenBuffers", 0x5000},          {"glOne", 1},  {"glTwo", 2},   {"glThree", 3},
                     {"glAllOnes", ~std::uintptr_t{0}}, {"glFour", 4}, {"glOnlyGl", 0}};
  opengl32_exports = {{"glViewport", 0x1000}, {"glGenBuffers", 0x1001}, {"glOne", 0x1002}, {"glTwo", 0x1003},
                      {"glThree", 0x1004},    {"glAllOnes", 0x1005},    {"glFour", 0x1006}};
  gl_library_exports = {{"glViewport", 0x2000}, {"glOnlyGl", 0x2001}, {"glOne", 0x2002}};

  EntryPointSources all;
  all.context_lookup = fake_context_lookup;
  all.library_symbol = fake_symbol;
  all.opengl32 = &opengl32_tag;
  all.gl_library = &gl_library_tag;
  EntryPointSources no_opengl32 = all;
  no_opengl32.opengl32.reset();
  EntryPointSources gl_library_not_loaded = all;
  gl_library_not_loaded.gl_library.reset();

  struct Case {
    const char* name;
    const EntryPointSources* sources;
    std::uintptr_t expected;
  };
  // For glOne the context answers 1, a sentinel, so opengl32's 0x1002 must win over the GL
  // library's 0x2002; with opengl32 reset, 0x2002 is expected.
  const Case cases[] = {
      {"glGenBuffers", &all, 0x5000},  // the driver's answer wins
      {"glViewport", &all, 0x1000},    // 1.1 function: from opengl32
      {"glOne", &all, 0x1002},         // sentinels count as missing
      {"glTwo", &all, 0x1003},
      {"glThree", &all, 0x1004},
      {"glAllOnes", &all, 0x1005},
      {"glFour", &all, 4},         // 4 is a real address
      {"glOnlyGl", &all, 0x2001},  // then the GL library
      {"glViewport", &no_opengl32, 0x2000},
      {"glOne", &no_opengl32, 0x2002},
      {"glOnlyGl", &gl_library_not_loaded, 0},
      {"glNowhere", &all, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(find_entry_point(c.name, *c.sources)), c.expected) << c.name;
  }
}

TEST(LoadFirstLibrary, SkipsNamesThatFailOrHoldNul) {
  using namespace std::string_literals;
  const std::string_view none_load[] = {"libkolvark-does-not-exist.so", "opengl32.dll"};
  EXPECT_FALSE(load_first_library(none_load).has_value());

  // "libc.so.6\0x" names a library that exists, but a name holding a NUL is
  // never handed to the loader cut short.
  const std::string with_nul = "libc.so.6\0x"s;
  // The s suffix keeps all 11 characters; built from a plain pointer, the string would end at the
  // NUL and name a library that loads.
  const std::string_view only_nul[] = {with_nul};
  EXPECT_FALSE(load_first_library(only_nul).has_value());

  const std::string_view later_loads[] = {with_nul, "libkolvark-does-not-exist.so", "libc.so.6"};
  EXPECT_TRUE(load_first_library(later_loads).has_value());
}

TEST(GlFunctionTable, NamesEverySlotInOrder) {
  // ASSERT, because the indexes below, up to 68, are valid only with this count.
  ASSERT_EQ(GL_FUNCTION_COUNT, 69u);
  EXPECT_STREQ(GL_FUNCTION_NAMES[0], "glViewport");
  EXPECT_STREQ(GL_FUNCTION_NAMES[9], "glGetString");
  EXPECT_STREQ(GL_FUNCTION_NAMES[31], "glDispatchCompute");
  EXPECT_STREQ(GL_FUNCTION_NAMES[48], "glTexStorage2D");
  EXPECT_STREQ(GL_FUNCTION_NAMES[68], "glReadPixels");
  // Equal sizes mean no padding or extra members, which the window checks rely on when they walk
  // the table as an array of void*.
  EXPECT_EQ(sizeof(GlFunctions), GL_FUNCTION_COUNT * sizeof(void*));
  EXPECT_EQ(GL_LIBRARY_NAMES[0], "libGL.so.1");
  EXPECT_EQ(GL_LIBRARY_NAMES[2], "opengl32.dll");
}

TEST(GlFunctionTable, ReadingBeforePublicationStopsTheRun) {
  ASSERT_FALSE(GL_FUNCTIONS.published());
  EXPECT_DEATH(GL_FUNCTIONS->glGetError(), "OpenGL called before its entry points were loaded");
}

}  // namespace
}  // namespace kolvark

// Every slot's type must match the prototype the system's OpenGL header
// gives the function. Included last: its macros would shadow the table's
// constants.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

// ret and params go unused: the list passes three arguments, but decltype takes the whole type
// from the name.
#define KOLVARK_CHECK_SIGNATURE(ret, name, params)                                       \
  static_assert(std::is_same_v<decltype(kolvark::GlFunctions::name), decltype(&::name)>, \
                #name " has the wrong signature");
KOLVARK_GL_FUNCTION_LIST(KOLVARK_CHECK_SIGNATURE)
#undef KOLVARK_CHECK_SIGNATURE
