/*
 * Paints the material textures with compute passes whose order matters: the generators write level
 * 0, the bump pass rewrites the bump textures in place, and the downsample passes then derive the
 * smaller levels from the finished level 0. Memory barriers between the passes make each one's
 * image writes visible to the next. The generator and bump programs stay in the renderer, while
 * the two downsample programs are deleted after use.
 */
#include "render/materials.hpp"

#include <array>
#include <string>

#include "kolvark_render_embedded.hpp"
#include "render/gl_checks.hpp"
#include "render/gl_enums.hpp"
#include "render/renderer.hpp"
#include "render/shader_program.hpp"

namespace kolvark {
namespace {

using namespace gl_enums;

constexpr GLuint LOCAL_SIZE = 8;
// Rounds up so that a partial group still covers the edge: (2048 + 7) / 8 = 256 groups per side.
// This holds only while the shaders' work groups are 8 x 8.
constexpr GLuint GROUPS_PER_SIDE = (MATERIAL_TEXTURE_SIZE + LOCAL_SIZE - 1) / LOCAL_SIZE;

struct Generator {
  std::string_view file;
  std::string_view body;
};
// The order here is the material index, since programs and materials are appended in the same
// order; SKY_MATERIAL depends on it.
const std::array<Generator, MATERIAL_COUNT> GENERATORS = {{
    {"render/shaders/material_white_stone.glsl", shaders::material_white_stone_glsl},
    {"render/shaders/material_earth_rock.glsl", shaders::material_earth_rock_glsl},
    {"render/shaders/material_painted.glsl", shaders::material_painted_glsl},
    {"render/shaders/material_night_sky.glsl", shaders::material_night_sky_glsl},
}};

// A generator's program: the shared prelude (version, images), the hash and
// the noise, then the generator's own main.
GLuint build_generator_program(const Generator& generator) {
  std::string source;
  for (std::string_view part :
       {shaders::material_prelude_glsl, shaders::mix_hash_glsl, shaders::material_noise_glsl, generator.body}) {
    source += part;
    // The newline keeps the last line of one part from running into the first line of the next,
    // which could break a preprocessor directive.
    source += '\n';
  }
  return build_compute_program(ShaderSource{generator.file, source});
}

GLuint make_material_texture(GLenum format) {
  const auto& gl = GL_FUNCTIONS.get();
  GLuint texture = 0;
  gl.glGenTextures(1, &texture);
  gl.glBindTexture(GL_TEXTURE_2D, texture);
  // Allocates every level at once with a fixed format. The image bindings below need these levels
  // to exist, and 2048 halves to 1 in 12 levels.
  gl.glTexStorage2D(GL_TEXTURE_2D, MATERIAL_MIP_LEVELS, format, MATERIAL_TEXTURE_SIZE, MATERIAL_TEXTURE_SIZE);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  gl.glBindTexture(GL_TEXTURE_2D, 0);
  return texture;
}

GLuint build_downsample_program(const char* format) {
  // GLSL wants #version ahead of everything else, so the define follows it. The format is fixed
  // when the shader is compiled, hence one program for each texture format.
  std::string source = "#version 430 core\n#define FORMAT " + std::string(format) + "\n";
  source += shaders::material_downsample_glsl;
  return build_compute_program(ShaderSource{"render/shaders/material_downsample.glsl", source});
}

// Fills levels 1 and up of a material texture, each from the one above with a
// 2x2 box filter.
// NOTE: a compute pass rather than glGenerateMipmap: Mesa's software
// rasterizer builds mipmaps through blits that run mostly on one thread and
// cost several times as much at start-up as this pass over all cores.
void generate_mipmaps(GLuint program, GLuint texture, GLenum format) {
  const auto& gl = GL_FUNCTIONS.get();
  gl.glUseProgram(program);
  for (GLint level = 1; level < MATERIAL_MIP_LEVELS; ++level) {
    // Level 1 is 1024 texels wide and takes 128 groups; level 11 is 1 texel and still takes one
    // group through the rounding up.
    const auto side = static_cast<GLuint>(MATERIAL_TEXTURE_SIZE >> level);
    gl.glBindImageTexture(0, texture, level - 1, GL_FALSE, 0, GL_READ_ONLY, format);
    gl.glBindImageTexture(1, texture, level, GL_FALSE, 0, GL_WRITE_ONLY, format);
    const GLuint groups = (side + LOCAL_SIZE - 1) / LOCAL_SIZE;
    gl.glDispatchCompute(groups, groups, 1);
    // The next round reads the level just written, so its writes must be visible first.
    gl.glMemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);
  }
  gl.glBindImageTexture(0, 0, 0, GL_FALSE, 0, GL_READ_ONLY, format);
  gl.glBindImageTexture(1, 0, 0, GL_FALSE, 0, GL_WRITE_ONLY, format);
}

}  // namespace

void make_materials(Renderer& renderer) {
  const auto& gl = GL_FUNCTIONS.get();
  for (const Generator& generator : GENERATORS) {
    renderer.generator_programs.push_back(build_generator_program(generator));
  }
  renderer.bump_program = build_compute_program(
      ShaderSource{"render/shaders/material_bump_to_normal.glsl", shaders::material_bump_to_normal_glsl});
  renderer.bump_strength_location = require_uniform_location(renderer.bump_program, "uStrength");
  check_gl_error("building the material programs");

  // Each generator paints level 0 of both textures in one dispatch.
  for (GLuint program : renderer.generator_programs) {
    Material material;
    material.diffuse_texture = make_material_texture(GL_RGBA8);
    material.bump_texture = make_material_texture(GL_RGBA16F);
    gl.glUseProgram(program);
    gl.glBindImageTexture(0, material.diffuse_texture, 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_RGBA8);
    gl.glBindImageTexture(1, material.bump_texture, 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_RGBA16F);
    gl.glDispatchCompute(GROUPS_PER_SIDE, GROUPS_PER_SIDE, 1);
    gl.glBindImageTexture(0, 0, 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_RGBA8);
    gl.glBindImageTexture(1, 0, 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_RGBA16F);
    renderer.materials.push_back(material);
  }
  // One barrier after the loop is enough, because each generator writes only its own two textures.
  gl.glMemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);

  // Heights to tangent-space normals, in place.
  for (const Material& material : renderer.materials) {
    // The program must be current before glUniform1f, which sets uniforms of the program in use.
    gl.glUseProgram(renderer.bump_program);
    gl.glUniform1f(renderer.bump_strength_location, BUMP_STRENGTH);
    gl.glBindImageTexture(0, material.bump_texture, 0, GL_FALSE, 0, GL_READ_WRITE, GL_RGBA16F);
    const auto groups = static_cast<GLuint>((material.size + 7) / 8);
    gl.glDispatchCompute(groups, groups, 1);
    gl.glBindImageTexture(0, 0, 0, GL_FALSE, 0, GL_READ_WRITE, GL_RGBA16F);
  }
  // The downsample passes read level 0 through image units, which the image access bit covers; the
  // fetch bit covers sampling.
  gl.glMemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT | GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);

  const GLuint downsample_rgba8 = build_downsample_program("rgba8");
  const GLuint downsample_rgba16f = build_downsample_program("rgba16f");
  for (const Material& material : renderer.materials) {
    generate_mipmaps(downsample_rgba8, material.diffuse_texture, GL_RGBA8);
    generate_mipmaps(downsample_rgba16f, material.bump_texture, GL_RGBA16F);
  }
  gl.glMemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT);
  gl.glDeleteProgram(downsample_rgba8);
  gl.glDeleteProgram(downsample_rgba16f);
  // The sky wraps around the azimuth but not over the poles.
  gl.glBindTexture(GL_TEXTURE_2D, renderer.materials[SKY_MATERIAL].diffuse_texture);
  // Clamping v keeps filtering at the top edge from blending in texels of the bottom edge; u keeps
  // GL_REPEAT.
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  gl.glBindTexture(GL_TEXTURE_2D, 0);
  gl.glUseProgram(0);
  check_gl_error("painting the material textures");
}

}  // namespace kolvark
