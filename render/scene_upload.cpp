// The GPU side of the scene copy: the vertex, index and storage buffers of
// one world, rebuilt per upload, and the per-tick refresh of the matrices
// and joint spheres.
#include <algorithm>
#include <bit>
#include <cstddef>

#include "physics/invariant.hpp"
#include "render/gl_checks.hpp"
#include "render/gl_enums.hpp"
#include "render/renderer.hpp"
#include "render/storage_buffers.hpp"

namespace kolvark {

using namespace gl_enums;

namespace {

// Vertex attribute layout of SceneVertex: location, float count, byte offset.
struct SceneAttribute {
  GLuint location;
  GLint size;
  std::size_t offset;
};
// Location 0, the object index, is missing here because it is an integer and needs a different
// attribute call.
constexpr SceneAttribute SCENE_FLOAT_ATTRIBUTES[] = {
    {1, 3, offsetof(SceneVertex, position)}, {2, 3, offsetof(SceneVertex, normal)},
    {3, 3, offsetof(SceneVertex, colour)},   {4, 3, offsetof(SceneVertex, tangent)},
    {5, 2, offsetof(SceneVertex, uv)},
};

void delete_buffer(GLuint& buffer) {
  if (buffer != 0) {
    GL_FUNCTIONS->glDeleteBuffers(1, &buffer);
    // Zeroing the caller's name through the reference makes a repeated delete do nothing.
    buffer = 0;
  }
}

// Creates the scene's vertex array with its vertex and index buffers.
void upload_geometry(Renderer& renderer) {
  const GlFunctions& gl = GL_FUNCTIONS.get();
  gl.glGenVertexArrays(1, &renderer.scene_vao);
  // Bound before the index buffer, because the vertex array records the element array binding and
  // the attribute pointers set while it is current.
  gl.glBindVertexArray(renderer.scene_vao);
  gl.glGenBuffers(1, &renderer.scene_vbo);
  gl.glBindBuffer(GL_ARRAY_BUFFER, renderer.scene_vbo);
  gl.glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(renderer.scene_vertices.size() * sizeof(SceneVertex)),
                  renderer.scene_vertices.data(), GL_STATIC_DRAW);
  gl.glGenBuffers(1, &renderer.scene_ibo);
  gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, renderer.scene_ibo);
  gl.glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                  static_cast<GLsizeiptr>(renderer.scene_indices.size() * sizeof(std::uint32_t)),
                  renderer.scene_indices.data(), GL_STATIC_DRAW);
  constexpr GLsizei stride = sizeof(SceneVertex);
  static_assert(offsetof(SceneVertex, object) == 0 && stride == 60);
  gl.glVertexAttribIPointer(0, 1, GL_UNSIGNED_INT, stride, nullptr);
  gl.glEnableVertexAttribArray(0);
  for (const SceneAttribute& attribute : SCENE_FLOAT_ATTRIBUTES) {
    gl.glVertexAttribPointer(attribute.location, attribute.size, GL_FLOAT, GL_FALSE, stride,
                             reinterpret_cast<const void*>(attribute.offset));
    gl.glEnableVertexAttribArray(attribute.location);
  }
}

}  // namespace

void Renderer::upload_scene(const World& world) {
  // Deletes the previous scene's buffers first, as the creations below overwrite their names. It
  // also zeroes `body_count`, so the count is set after it.
  reset_scene();
  body_count = world.bodies.size();
  build_scene_geometry(world, materials.size(), scene_vertices, scene_indices, draw_items);
  // Identity matrices stand in until `update_transforms` writes the real ones at the end.
  model_matrices.assign(body_count, ModelMatrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  // Sets `object_count` and every shadow list the buffers below are sized
  // from and filled with.
  upload_shadows(world);

  const GlFunctions& gl = GL_FUNCTIONS.get();
  upload_geometry(*this);
  model_buffer = create_storage_buffer(0, body_count * sizeof(ModelMatrix));
  // Created empty; its real size is set below from the static contours.
  contour_buffer = create_storage_buffer(1, 0);

  static_occlusion_bytes = 4;
  static_occlusion_buffer = create_storage_buffer(4, static_occlusion_bytes);
  // One 32-bit word per object, so 10 objects take 40 bytes. The minimum of one word keeps the
  // buffer from being empty when the world has no objects.
  live_occlusion_bytes = 4 * std::max<std::uint64_t>(object_count, 1);
  live_occlusion_buffer = create_storage_buffer(5, live_occlusion_bytes);
  live_pairs_bytes = 1;
  live_pairs_buffer = create_storage_buffer(8, live_pairs_bytes);
  loop_range_buffer = create_storage_buffer(6, loop_ranges.size() * sizeof(std::uint32_t));

  contour_buffer_bytes = static_contours.size() * sizeof(float);
  respecify_storage_buffer(contour_buffer, 1, contour_buffer_bytes, static_contours.data());
  upload_storage_buffer(loop_range_buffer, 0, loop_ranges.size() * sizeof(std::uint32_t), loop_ranges.data());

  const std::uint64_t list_bytes = static_occlusion.size() * sizeof(std::uint32_t);
  // Rounds the capacity up to a power of two: 100 words are 400 bytes and get 512. An empty list
  // counts as 1 byte, so the size is never zero.
  static_occlusion_bytes = std::bit_ceil(std::max<std::uint64_t>(list_bytes, 1));
  // Allocated without data and filled separately, because the list holds only `list_bytes` bytes
  // and a copy of the rounded size would read past its end.
  respecify_storage_buffer(static_occlusion_buffer, 4, static_occlusion_bytes, nullptr);
  upload_storage_buffer(static_occlusion_buffer, 0, list_bytes, static_occlusion.data());
  gl.glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 4, static_occlusion_buffer);
  check_gl_error("the static occlusion lists");

  // Fixes the size of the sphere buffer: 3 joints give 12 floats or 48 bytes, and a world without
  // joints still gets one zero sphere, 16 bytes.
  sphere_data.assign(4 * std::max<std::size_t>(world.joints.size(), 1), 0.0f);
  sphere_buffer = create_storage_buffer(7, sphere_data.size() * sizeof(float));
  // The vertex array is unbound before anything else, so later buffer bindings cannot change its
  // recorded index buffer.
  gl.glBindVertexArray(0);
  gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
  check_gl_error("the scene upload");

  // Comes last because it writes into the matrix and sphere buffers created above and compares the
  // world with `body_count`.
  update_transforms(world);
}

void Renderer::update_transforms(const World& world) {
  // The matrix buffer was sized for `body_count` matrices. More would not fit, and fewer would
  // leave old transforms behind.
  if (world.bodies.size() != body_count) {
    invariant_failure("transforms of a world with another body count than the uploaded one");
  }
  build_model_matrices(world, model_matrices);
  build_sphere_data(world, sphere_data);
  upload_storage_buffer(model_buffer, 0, model_matrices.size() * sizeof(ModelMatrix), model_matrices.data());
  // Without joints the rebuilt list is empty, and the zero sphere from `upload_scene` stays in the
  // buffer.
  if (!sphere_data.empty()) {
    upload_storage_buffer(sphere_buffer, 0, sphere_data.size() * sizeof(float), sphere_data.data());
  }
  // Only sets the mark; no shadow list is rebuilt in this function.
  mark_shadows_stale();
}

void Renderer::reset_scene() {
  // Names that are 0 are skipped, so this can run before the first upload and again after a
  // release.
  for (GLuint* buffer : {&contour_buffer, &sphere_buffer, &static_occlusion_buffer, &live_occlusion_buffer,
                         &live_pairs_buffer, &loop_range_buffer, &model_buffer, &scene_ibo, &scene_vbo}) {
    delete_buffer(*buffer);
  }
  if (scene_vao != 0) {
    GL_FUNCTIONS->glDeleteVertexArrays(1, &scene_vao);
    scene_vao = 0;
  }
  reset_shadows();
  sphere_data.clear();
  model_matrices.clear();
  draw_items.clear();
  contour_buffer_bytes = 0;
  static_occlusion_bytes = 0;
  live_occlusion_bytes = 0;
  live_pairs_bytes = 0;
  // With the count at 0, `update_transforms` rejects any world that has bodies until the next
  // upload.
  body_count = 0;
}

}  // namespace kolvark
