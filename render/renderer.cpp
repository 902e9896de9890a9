/*
 * Sets up the renderer's long-lived resources and takes them down again in two stages. `create`
 * fills the light frames, materials, font and text batch, and leaves the scene buffers to a later
 * `upload_scene`. `release_gl` deletes the GL objects and sets the names it deletes one by one to
 * zero; `drop_renderer` then gives back the memory. The order matters: the material, font and
 * generator program names live in the lists that `drop_renderer` throws away, so nothing could
 * delete those objects afterwards.
 */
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

  // The font has to be in place before the next lines, which read the advance of its first glyph
  // without testing the optional.
  renderer.font = make_font();
  std::printf("Font    : %dx%d, %dx%d cells, %d glyphs, advance %dpx\n", FONT_ATLAS_WIDTH, FONT_ATLAS_HEIGHT,
              CELL_WIDTH, CELL_HEIGHT, FONT_GLYPH_COUNT, renderer.font->glyphs.front().advance);
  std::printf("Textures: %d at %dx%d, %d mip levels\n", MATERIAL_COUNT, MATERIAL_TEXTURE_SIZE,
              MATERIAL_TEXTURE_SIZE, MATERIAL_MIP_LEVELS);
  // Pushes the lines out at once, since stdout may be fully buffered when it is a pipe or a file.
  std::fflush(stdout);

  renderer.text = TextBatch::create();
  return renderer;
}

void Renderer::release_gl() {
  // The flag goes up before any deletion, so a second call returns here without a GL call.
  if (released != 0) return;
  released = 1;
  text.release_gl();
  const auto delete_program = [](GLuint& program) {
    if (program != 0) GL_FUNCTIONS->glDeleteProgram(program);
    program = 0;
  };
  const auto delete_vertex_array = [](GLuint& vao) {
    if (vao != 0) GL_FUNCTIONS->glDeleteVertexArrays(1, &vao);
    vao = 0;
  };
  release_post_pass(*this);
  // Cleared only after `release_post_pass`, which receives the whole renderer and can still read
  // the levels.
  downsample_levels.clear();
  delete_program(sphere_program);
  delete_program(background_program);
  delete_program(occlusion_program);
  delete_vertex_array(sphere_vao);
  delete_vertex_array(background_vao);
  for (RenderTarget* target : {&main_target, &offscreen_target}) {
    // Each target carries its own flag, so `destroy` is skipped for one that was already released
    // separately.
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
    // Cleared after the loop has used the texture names. From here on `materials.size()` is 0, so
    // `upload_scene` would reject a world with any body, because every kind is then out of range.
    materials.clear();
    if (font) gl.glDeleteTextures(1, &font->texture);
    font.reset();
    for (GLuint program : generator_programs) gl.glDeleteProgram(program);
    generator_programs.clear();
    gl.glDeleteProgram(bump_program);
    bump_program = 0;
  }
  // Deletes the buffers and the vertex array of the current scene; with none uploaded, their names
  // are 0 and are skipped.
  reset_scene();
}

void drop_renderer(Renderer& renderer) {
  // Swapping with an empty temporary hands the storage to the temporary, which frees it at the end
  // of the statement; `clear` would keep the capacity.
  std::vector<SceneVertex>().swap(renderer.scene_vertices);
  std::vector<std::uint32_t>().swap(renderer.scene_indices);
  std::vector<float>().swap(renderer.dynamic_contours);
  std::vector<float>().swap(renderer.static_contours);
  std::vector<DownsampleLevel>().swap(renderer.downsample_levels);
  std::vector<float>().swap(renderer.sphere_data);
  for (std::vector<std::uint32_t>* list :
       {&renderer.loop_ranges, &renderer.receiver_counts, &renderer.static_occlusion, &renderer.live_occlusion,
        &renderer.touched_slots, &renderer.stale_slots, &renderer.slot_reservations, &renderer.grid_candidates,
        &renderer.record_counts}) {
    std::vector<std::uint32_t>().swap(*list);
  }
  std::vector<std::uint64_t>().swap(renderer.joint_sap_entries);
  std::vector<LivePair>().swap(renderer.live_pairs);
  std::vector<ModelMatrix>().swap(renderer.model_matrices);
  std::vector<DrawItem>().swap(renderer.draw_items);
  for (SweepAndPrune& sap : renderer.light_sap) sap = SweepAndPrune{};
  renderer.occlusion_grid = OcclusionGrid{};
  renderer.joint_spheres = JointSpheres{};
  std::vector<Material>().swap(renderer.materials);
  std::vector<GLuint>().swap(renderer.generator_programs);
  std::vector<TextVertex>().swap(renderer.text.vertices);
  renderer.font.reset();
}

}  // namespace kolvark
