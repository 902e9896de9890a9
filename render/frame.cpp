// One frame: the moving shadow data refreshed when the scene has moved, the
// bodies, joint spheres and sky drawn into the multisampled target, the
// resolve, the post and text passes, the screenshot and the presentation.
#include <cstdint>

#include "levels/scene.hpp"
#include "physics/invariant.hpp"
#include "platform/platform.hpp"
#include "render/frame_output.hpp"
#include "render/frame_passes.hpp"
#include "render/gl_checks.hpp"
#include "render/gl_enums.hpp"
#include "render/post_pass.hpp"
#include "render/renderer.hpp"
#include "render/shader_program.hpp"
#include "render/storage_buffers.hpp"
#include "render/text_pass.hpp"
#include "runtime/profiler.hpp"

namespace kolvark {

using namespace gl_enums;

namespace {

// Pairs counted per work group when the dispatch size is worked out.
constexpr GLuint LIVE_OCCLUSION_GROUP_SIZE = 64;
// OpenGL guarantees at least this many work groups per axis, so a count within it is valid on any
// conforming driver.
constexpr GLuint MAX_DISPATCH_GROUPS = 65535;

// Looks the locations up once per program and keeps them in the renderer. The test compares
// program names, so a different program triggers a new lookup, while one relinked under the same
// name would keep the old locations. A name of 0 never counts as cached.
void ensure_scene_uniforms(Renderer& renderer, GLuint scene_program) {
  if (renderer.scene_uniform_program == scene_program && scene_program != 0) return;
  SceneUniforms& u = renderer.scene_uniforms;
  u.light_count = require_uniform_location(scene_program, "uLightCount");
  u.light_directions = require_uniform_location(scene_program, "uLightDirections[0]");
  u.light_u = require_uniform_location(scene_program, "uLightU[0]");
  u.light_v = require_uniform_location(scene_program, "uLightV[0]");
  u.light_colors = require_uniform_location(scene_program, "uLightColors[0]");
  u.contour_float_count = require_uniform_location(scene_program, "uContourFloatCount");
  u.object_count = require_uniform_location(scene_program, "uObjectCount");
  u.bump_texture = require_uniform_location(scene_program, "uBumpTexture");
  u.diffuse_texture = require_uniform_location(scene_program, "uDiffuseTexture");
  u.camera_pos = require_uniform_location(scene_program, "uCameraPos");
  // Stored after the lookups, so the remembered name belongs to the locations beside it.
  renderer.scene_uniform_program = scene_program;
  check_gl_error("looking up the scene uniforms");
}

// The records of the moving bodies and joint discs, appended after the
// static ones in the contour buffer (phase "update contours").
void update_contours(Renderer& renderer, const World& world) {
  ScopedPhase timer(Phase::UpdateContours);
  // Has to run first: the sizes, the dynamic records and the loop ranges used below are read from
  // the renderer after this refresh.
  renderer.refresh_contours(world, renderer.light_frames());
  const std::size_t static_floats = renderer.static_contours.size();
  const auto total = static_cast<std::size_t>(renderer.contour_float_count);
  // The static records are sent again only when the buffer grew; otherwise the ones already at its
  // front are kept and just the tail is replaced. With 1200 static and 240 dynamic floats the
  // buffer needs 5760 bytes, and the tail is 960 bytes written at byte 4800.
  if (grow_storage_buffer(renderer.contour_buffer, total * sizeof(float), renderer.contour_buffer_bytes)) {
    upload_storage_buffer(renderer.contour_buffer, 0, static_floats * sizeof(float),
                          renderer.static_contours.data());
  }
  upload_storage_buffer(renderer.contour_buffer, static_floats * sizeof(float),
                        renderer.dynamic_contours.size() * sizeof(float), renderer.dynamic_contours.data());
  const GlFunctions& gl = GL_FUNCTIONS.get();
  gl.glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, renderer.contour_buffer);
  // Sent whole, since the ranges of moving bodies shift with their record counts. No growth step
  // precedes this upload, so the list must fit the buffer's present size.
  upload_storage_buffer(renderer.loop_range_buffer, 0, renderer.loop_ranges.size() * sizeof(std::uint32_t),
                        renderer.loop_ranges.data());
}

// The live pairs, their lists laid out on the CPU and filled on the GPU
// (phase "occlusion pair preparation" with its five inner phases).
void rebuild_live_occlusion(Renderer& renderer, const World& world) {
  ScopedPhase timer(Phase::OcclusionPairPreparation);
  renderer.refresh_live_pairs(world, renderer.light_frames());
  const GlFunctions& gl = GL_FUNCTIONS.get();
  {
    // The enclosing braces end this phase before the dispatch phase starts, so the two times do
    // not overlap.
    ScopedPhase upload(Phase::UploadLiveOcclusion);
    const std::uint64_t list_bytes = renderer.live_occlusion.size() * sizeof(std::uint32_t);
    // The result is ignored, unlike in update_contours: the whole list is uploaded next, so growth
    // leaves nothing to restore. The same holds for the pair buffer below.
    grow_storage_buffer(renderer.live_occlusion_buffer, list_bytes, renderer.live_occlusion_bytes);
    upload_storage_buffer(renderer.live_occlusion_buffer, 0, list_bytes, renderer.live_occlusion.data());
    gl.glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 5, renderer.live_occlusion_buffer);
    const std::uint64_t pair_bytes = renderer.live_pairs.size() * sizeof(LivePair);
    grow_storage_buffer(renderer.live_pairs_buffer, pair_bytes, renderer.live_pairs_bytes);
    upload_storage_buffer(renderer.live_pairs_buffer, 0, pair_bytes, renderer.live_pairs.data());
    gl.glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 8, renderer.live_pairs_buffer);
    check_gl_error("the live occlusion upload");
  }
  ScopedPhase dispatch(Phase::DispatchLiveOcclusion);
  // Built on the first rebuild and kept. The handle is stored after both locations are found, so a
  // nonzero program implies that they are set.
  if (renderer.occlusion_program == 0) {
    const GLuint program =
        build_compute_program({"render/shaders/live_occlusion.glsl", shaders::live_occlusion_glsl});
    renderer.occlusion_object_count_location = require_uniform_location(program, "uObjectCount");
    renderer.occlusion_pair_count_location = require_uniform_location(program, "uPairCount");
    renderer.occlusion_program = program;
    check_gl_error("building the live occlusion program");
  }
  const std::size_t pairs = renderer.live_pairs.size();
  // Without pairs there is nothing to fill, so neither the dispatch nor its barrier is issued.
  if (pairs > 0) {
    // Rounds up so that a last, partly filled group still runs: 64 pairs need 1 group, 65 need 2.
    // The limit below is reached at 65535 x 64 = 4194240 pairs.
    const std::size_t groups = (pairs + LIVE_OCCLUSION_GROUP_SIZE - 1) / LIVE_OCCLUSION_GROUP_SIZE;
    if (groups > MAX_DISPATCH_GROUPS) {
      invariant_failure("live pairs exceed one dispatch");
    }
    gl.glUseProgram(renderer.occlusion_program);
    gl.glUniform1i(renderer.occlusion_object_count_location, static_cast<GLint>(scene_object_count(world)));
    gl.glUniform1i(renderer.occlusion_pair_count_location, static_cast<GLint>(pairs));
    gl.glDispatchCompute(static_cast<GLuint>(groups), 1, 1);
    // Makes the lists written by the compute shader visible to shaders that read storage buffers
    // afterwards. Without it the scene draw could read lists that are not yet filled.
    gl.glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
  }
}

// The bodies with their materials into the multisampled target.
void draw_bodies(Renderer& renderer, GLuint scene_program, GLint camera_uniform, const Matrix4& camera,
                 Vec3 camera_position) {
  const GlFunctions& gl = GL_FUNCTIONS.get();
  const SceneUniforms& u = renderer.scene_uniforms;
  // Must precede the uniform calls, which write to the program in use.
  gl.glUseProgram(scene_program);
  gl.glUniformMatrix4fv(camera_uniform, 1, GL_FALSE, camera.data());
  gl.glUniform1i(u.light_count, static_cast<GLint>(LIGHT_COUNT));
  gl.glUniform3f(u.camera_pos, camera_position.x, camera_position.y, camera_position.z);
  set_vec3_array(u.light_directions, renderer.light_directions);
  set_vec3_array(u.light_u, renderer.light_u);
  set_vec3_array(u.light_v, renderer.light_v);
  set_vec3_array(u.light_colors, LIGHT_COLORS);
  gl.glUniform1i(u.contour_float_count, renderer.contour_float_count);
  gl.glUniform1i(u.object_count, static_cast<GLint>(renderer.object_count));
  // Texture units 0 and 1, matching the units each material's textures are bound to in the loop
  // below.
  gl.glUniform1i(u.bump_texture, 0);
  gl.glUniform1i(u.diffuse_texture, 1);

  const RenderTarget& target = renderer.main_target;
  gl.glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
  gl.glViewport(0, 0, target.width, target.height);
  // Depth is cleared along with colour because the sky, drawn last, fills only the pixels whose
  // depth is still clear.
  gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // Culling applies to the bodies alone; it is switched off after the loop, before the sphere and
  // sky passes.
  gl.glEnable(GL_CULL_FACE);
  gl.glBindVertexArray(renderer.scene_vao);
  for (const DrawItem& item : renderer.draw_items) {
    // Checked before the material is looked up, since indexing past the end of the vector is
    // undefined.
    if (item.material >= renderer.materials.size()) {
      invariant_failure("draw item names no material");
    }
    const Material& material = renderer.materials[item.material];
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glBindTexture(GL_TEXTURE_2D, material.bump_texture);
    gl.glActiveTexture(GL_TEXTURE0 + 1);
    gl.glBindTexture(GL_TEXTURE_2D, material.diffuse_texture);
    // With an element buffer bound, the last argument is a byte offset and not a pointer to
    // memory. Indices are 4 bytes wide, so first_index 300 becomes offset 1200.
    gl.glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(item.index_count), GL_UNSIGNED_INT,
                      reinterpret_cast<const void*>(std::uintptr_t{4} * item.first_index));
  }
  gl.glActiveTexture(GL_TEXTURE0);
  gl.glDisable(GL_CULL_FACE);
}

// NOTE: a driver that queues draws until something reads the target (Mesa's
// llvmpipe does) runs the whole scene pass inside this blit, so a profile
// shows the scene's shading under "resolve MSAA", not "scene draw".
void resolve_main_target(const RenderTarget& target) {
  ScopedPhase timer(Phase::ResolveMsaa);
  // A target with fewer than two samples, or without a resolve framebuffer, is not copied and the
  // framebuffer binding stays as it was.
  if (target.samples >= 2 && target.resolve_framebuffer != 0) {
    const GlFunctions& gl = GL_FUNCTIONS.get();
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, target.framebuffer);
    gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target.resolve_framebuffer);
    // Source and destination rectangles are equal because a multisampled blit may not scale;
    // scaling to the frame size is left to the post pass.
    gl.glBlitFramebuffer(0, 0, target.width, target.height, 0, 0, target.width, target.height, GL_COLOR_BUFFER_BIT,
                         GL_NEAREST);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
  check_gl_error("the MSAA resolve");
}

}  // namespace

// Runs one frame in a fixed order: size, targets and programs, stale shadow data, scene, resolve,
// post, text, screenshot, presentation. The result is the screenshot's error message; it is also
// empty when no screenshot was due or the frame had no area.
std::optional<std::string> Renderer::render_frame(Window& window, GLuint scene_program, GLint camera_uniform,
                                                  const std::array<float, 16>& view, Vec3 camera_position,
                                                  float time, float fade, const PartScene& scene,
                                                  const std::optional<std::string>& screenshot_path,
                                                  std::uint64_t frame_index, std::int32_t capture_frame,
                                                  std::optional<FrameSize> explicit_size, bool swap) {
  FrameSize frame = explicit_size.value_or(FrameSize{});
  if (!explicit_size) {
    const ClientSize client = client_size(window);
    frame = {client.width, client.height};
  }
  // A window without client area, such as a minimised one, ends the call before any target is
  // sized. finish_frame is skipped too, so nothing is presented.
  if (frame.width <= 0 || frame.height <= 0) return std::nullopt;

  std::optional<std::string> screenshot_error;
  {
    ScopedPhase timer(Phase::Render);
    const World& world = scene.world;
    // The scene may be rendered smaller than the frame, so the targets and the aspect use this
    // size, while post, text and screenshot use the frame's.
    const RenderSize render = render_size_for_frame(frame.width, frame.height);
    main_target.ensure(static_cast<std::uint32_t>(render.width), static_cast<std::uint32_t>(render.height),
                       MSAA_SAMPLES);

    ensure_post_programs(*this);
    ensure_scene_uniforms(*this, scene_program);
    ensure_sphere_and_background_programs(*this);

    // Both updates come before the draw because the scene shading reads their buffers. Each is
    // skipped while its flag is 0, so an unmoved scene reuses the data of an earlier frame.
    if (contours_dirty != 0) update_contours(*this, world);
    if (occlusion_dirty != 0) rebuild_live_occlusion(*this, world);

    {
      ScopedPhase draw(Phase::SceneDraw);
      const float aspect = static_cast<float>(render.width) / static_cast<float>(render.height);
      // The view is applied to a point first and the projection second, as the matrices are
      // column-major and multiply(a, b) is a x b.
      const Matrix4 camera = multiply(projection_matrix(aspect), view);
      draw_bodies(*this, scene_program, camera_uniform, camera, camera_position);
      draw_joint_spheres(*this, camera, camera_position, world.joints.size());
      draw_background(*this, view, aspect);
    }
    { ScopedPhase debug(Phase::DebugDraw); }
    resolve_main_target(main_target);
    {
      ScopedPhase post(Phase::PostPass);
      run_post_pass(*this, fade, frame.width, frame.height, render, explicit_size.has_value());
    }
    {
      ScopedPhase text_timer(Phase::TextPass);
      if (font) run_text_pass(text, *font, frame.width, frame.height, time, fade);
    }
    // Taken after the text so that the text is in the picture, and before the swap, which leaves
    // the back buffer's contents undefined.
    screenshot_error = take_screenshot(screenshot_path, frame_index, capture_frame, frame.width, frame.height);
  }
  // Outside the block above, so time spent waiting in the swap is not counted in the render phase.
  finish_frame(window, swap);
  return screenshot_error;
}

}  // namespace kolvark
