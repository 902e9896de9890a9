// Splicing a preprocessor definition into GLSL source after its version line.
#include <gtest/gtest.h>

#include <string>

#include "audio/synth_source.hpp"

namespace kolvark {
namespace {

// GLSL allows only comments and whitespace before the version directive, so a definition spliced
// in at the very top would make a versioned shader invalid.
TEST(SynthSource, DefinitionGoesRightAfterTheFirstVersionLine) {
  struct Case {
    const char* what;
    const char* source;
    const char* want;
  };
  // A source ending in "#version 430" with no newline must gain one before the define, or both
  // directives would share a line. Without a version line, the define goes first.
  const Case cases[] = {
      {"version first", "#version 430\nvoid main() {}\n", "#version 430\n#define BASS_KERNEL 1\nvoid main() {}\n"},
      {"comment before the version", "// synth\n  #version 430\nx\n",
       "// synth\n  #version 430\n#define BASS_KERNEL 1\nx\n"},
      {"only the first version line counts", "#version 430\n#version 450\n",
       "#version 430\n#define BASS_KERNEL 1\n#version 450\n"},
      {"version on the last line", "#version 430", "#version 430\n#define BASS_KERNEL 1\n"},
      {"no version line", "void main() {}\n", "#define BASS_KERNEL 1\nvoid main() {}\n"},
  };
  for (const Case& c : cases) {
    // EXPECT lets the remaining cases run after a mismatch, and the label tells which one failed.
    EXPECT_EQ(insert_define(c.source, "BASS_KERNEL", "1"), c.want) << c.what;
  }
}

}  // namespace
}  // namespace kolvark
