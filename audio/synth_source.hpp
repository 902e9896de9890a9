// The synthesizer's GLSL source and the preprocessor definitions spliced into it.
#pragma once

#include <string>
#include <string_view>

namespace kolvark {

// The whole compute program, assembled from its embedded files (prelude, song, voices,
// mastering, entry point).
extern const std::string SYNTH_SHADER_SOURCE;
// The files it is assembled from, as compile failures name them.
inline constexpr std::string_view SYNTH_SHADER_FILES = "audio/synth_*.glsl with render/shaders/mix_hash.glsl";

// Inserts "#define <name> <value>" on its own line right after the first "#version" line
// (see version_line_end); a source without one gets the definition in front.
std::string insert_define(std::string_view source, std::string_view name, std::string_view value);

}  // namespace kolvark
