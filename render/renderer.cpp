#include "render/renderer.hpp"

#include <cstdio>
#include <utility>

#include "render/gl_checks.hpp"
#include "render/post_pass.hpp"

namespace kolvark {

Renderer Renderer::create() {
  Renderer renderer;
  const LightFrames frames = make_light_frames();
  renderer.light_directions = frames.directions;
  renderer.light_u = frames.u_axes;
  renderer.light_v = frames.v_axes;

  make_materials(renderer);

  renderer.font = make_font();
  std::printf("Font    : %dx%d, %dx%d cells, %d glyphs, advance %dpx\n", FONT_ATLAS_WIDTH,
              FONT_ATLAS_HEIGHT, CELL_WIDTH, CELL_HEIGHT, FONT_GLYPH_COUNT,
              renderer.font->glyphs.front().advance);
  std::printf("Textures: %d at %dx%d, %d mip levels\n", MATERIAL_COUNT, MATERIAL_TEXTURE_SIZE,
              MATERIAL_TEXTURE_SIZE, MATERIAL_MIP_LEVELS);
  std::fflush(stdout);

  renderer.text = TextBatch::create();
  return renderer;
}

void Renderer::release_gl() {
  if (released != 0) return;
  released = 1;
  text.release_gl();
  release_post_pass(*this);
  for (RenderTarget* target : {&main_target, &offscreen_target}) {
    if (target->released) continue;
    target->released = true;
    target->destroy();
  }
  if (textures_released == 0) {
    textures_released = 1;
    const auto& gl = GL_FUNCTIONS.get();
    for (const Material& material : materials) {
      gl.glDeleteTextures(1, &material.diffuse_texture);
      gl.glDeleteTextures(1, &material.bump_texture);
    }
    materials.clear();
    if (font) gl.glDeleteTextures(1, &font->texture);
    font.reset();
    for (GLuint program : generator_programs) gl.glDeleteProgram(program);
    generator_programs.clear();
    gl.glDeleteProgram(bump_program);
    bump_program = 0;
  }
}

void drop_renderer(Renderer& renderer) {
  std::vector<Material>().swap(renderer.materials);
  std::vector<GLuint>().swap(renderer.generator_programs);
  std::vector<TextVertex>().swap(renderer.text.vertices);
  std::vector<DownsampleLevel>().swap(renderer.downsample_levels);
  renderer.font.reset();
}

}  // namespace kolvark
