#include "runtime/entry_point.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string_view>

#include "platform/process_io.hpp"
#include "runtime/benchmark.hpp"
#include "runtime/command_line.hpp"
#include "runtime/run.hpp"

namespace kolvark {

namespace {

// Every message leaves the program the same way: the text and one newline
// on standard error, exit code 1.
int fail(std::string_view message) {
  std::string line(message);
  line += '\n';
  std::fflush(stdout);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  return 1;
}

// A run that ends without a message has still failed when its output did
// not all reach standard output.
int exit_code(const std::optional<std::string>& message) {
  if (message) return fail(*message);
  const std::optional<std::string> output = finish_standard_output();
  return output ? fail(*output) : 0;
}

}  // namespace

int run_program(std::span<const std::string> words) {
  const LevelResult level = parse_level_option(words);
  if (level.error) return fail(*level.error);

  if (std::find(words.begin(), words.end(), "--benchmark") != words.end()) {
    return exit_code(run_benchmark(level.level));
  }
  if (find_option_value(words, "--save-font")) return fail(SAVE_FONT_REFUSAL);
  return exit_code(run(words, level.level));
}

}  // namespace kolvark
