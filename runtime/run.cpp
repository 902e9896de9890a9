#include "runtime/run.hpp"

#include "runtime/command_line.hpp"

namespace kolvark {

std::optional<std::string> run(std::span<const std::string> words, unsigned /*level*/) {
  RunOptionsResult options = parse_run_options(words);
  if (!options.options) return std::move(options.error);
  // TODO: window, context, music, renderer, part preparation and the loops.
  return "This build has no interactive mode yet.";
}

}  // namespace kolvark
