#include <string>
#include <vector>

#include "runtime/entry_point.hpp"

int main(int argc, char** argv) {
  // NOTE: on Windows the words must come from the process command line split
  // by split_command_line (after conversion to UTF-8), not from argv, whose
  // text is in the ANSI code page.
  std::vector<std::string> words(argv, argv + argc);
  return kolvark::run_program(words);
}
