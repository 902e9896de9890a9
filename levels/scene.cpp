// Releasing a scene.
#include "levels/scene.hpp"

namespace kolvark {

void drop_part_scene(PartScene& scene) {
  // The debug pass's GL objects outlive the drop: DebugDraw's own release
  // deletes them with the context.
  const std::uint32_t program = scene.debug_draw.program;
  const std::uint32_t vertex_buffer = scene.debug_draw.vertex_buffer;
  const std::uint32_t vertex_array = scene.debug_draw.vertex_array;
  scene = PartScene{};
  scene.debug_draw.program = program;
  scene.debug_draw.vertex_buffer = vertex_buffer;
  scene.debug_draw.vertex_array = vertex_array;
}

}  // namespace kolvark
