#include <string>
#include <vector>

#include "platform/process_io.hpp"
#include "runtime/command_line.hpp"
#include "runtime/entry_point.hpp"

int main(int argc, char** argv) {
  kolvark::prepare_standard_streams();
#if defined(_WIN32)
  // argv holds the words in the ANSI code page; the process command line,
  // split by the C runtime's own rules, keeps every character.
  (void)argc;
  (void)argv;
  const std::vector<std::string> words = kolvark::split_command_line(kolvark::process_command_line_utf8());
#else
  const std::vector<std::string> words(argv, argv + argc);
#endif
  return kolvark::run_program(words);
}
