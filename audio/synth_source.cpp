/*
 * Assembles the synthesizer's GLSL from embedded parts and splices definitions into it.
 */
#include "audio/synth_source.hpp"

#include <optional>

#include "kolvark_audio_embedded.hpp"
#include "kolvark_render_embedded.hpp"
#include "render/shader_program.hpp"

namespace kolvark {

// The parts are joined in dependency order, each followed by a newline so that its last line
// cannot run into the next part.
const std::string SYNTH_SHADER_SOURCE = [] {
  std::string s;
  for (std::string_view part :
       {shaders::synth_prelude_glsl, shaders::mix_hash_glsl, shaders::synth_song_glsl, shaders::synth_voices_glsl,
        shaders::synth_mastering_glsl, shaders::synth_main_glsl}) {
    s += part;
    s += '\n';
  }
  return s;
}();

std::string insert_define(std::string_view source, std::string_view name, std::string_view value) {
  std::string definition = "#define " + std::string(name) + " " + std::string(value) + "\n";
  std::optional<std::size_t> line_end = version_line_end(source);
  if (!line_end) return definition + std::string(source);
  // The newline is written back by hand, so a version line that ends the source without one still
  // gets the definition on its own line.
  std::string out(source.substr(0, *line_end));
  out += '\n';
  out += definition;
  if (*line_end < source.size()) out += source.substr(*line_end + 1);
  return out;
}

}  // namespace kolvark
