#include "audio/synth_source.hpp"

#include <vector>

#include "kolvark_audio_embedded.hpp"

namespace kolvark {

const std::string SYNTH_SHADER_SOURCE = [] {
  std::string s;
  for (std::string_view part : {shaders::synth_prelude_glsl, shaders::synth_song_glsl,
                                shaders::synth_voices_glsl, shaders::synth_mastering_glsl,
                                shaders::synth_main_glsl}) {
    s += part;
    s += '\n';
  }
  return s;
}();

std::string insert_define(std::string_view source, std::string_view name, std::string_view value) {
  std::string definition = "\n#define " + std::string(name) + " " + std::string(value) + "\n";
  std::vector<std::string_view> pieces;
  std::size_t begin = 0;
  while (true) {
    std::size_t end = source.find('\n', begin);
    if (end == std::string_view::npos) {
      pieces.push_back(source.substr(begin));
      break;
    }
    pieces.push_back(source.substr(begin, end - begin));
    begin = end + 1;
  }
  std::size_t version = pieces.size();
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    std::size_t first = pieces[i].find_first_not_of(" \t\r\v\f");
    if (first != std::string_view::npos && pieces[i].substr(first).starts_with("#version")) {
      version = i;
      break;
    }
  }
  if (version == pieces.size()) {
    return "#define " + std::string(name) + " " + std::string(value) + "\n" + std::string(source);
  }
  std::string out;
  for (std::size_t i = 0; i <= version; ++i) {
    if (i > 0) out += '\n';
    out += pieces[i];
  }
  out += definition;
  for (std::size_t i = version + 1; i < pieces.size(); ++i) {
    if (i > version + 1) out += '\n';
    out += pieces[i];
  }
  return out;
}

}  // namespace kolvark
