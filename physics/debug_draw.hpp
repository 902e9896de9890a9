// Debug vertex lists of a scene, emptied by every world step.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace kolvark {

// One debug vertex in the GPU vertex format (24 bytes).
struct DebugVertex {
  float x = 0.0f, y = 0.0f, z = 0.0f;  // offset 0
  float r = 0.0f, g = 0.0f, b = 0.0f;  // offset 12
};
static_assert(sizeof(DebugVertex) == 24);

// Three vertex lists and the GL objects of the debug pass. The GL handles
// belong to the context that made them: a copy starts without any, so that
// only the original releases them.
struct DebugDraw {
  std::vector<DebugVertex> triangles;
  std::vector<DebugVertex> lines;
  std::vector<DebugVertex> overlay_lines;
  std::uint32_t program = 0;
  std::uint32_t vertex_buffer = 0;
  std::uint32_t vertex_array = 0;

  DebugDraw() = default;
  DebugDraw(const DebugDraw& other)
      : triangles(other.triangles), lines(other.lines), overlay_lines(other.overlay_lines) {}
  DebugDraw& operator=(const DebugDraw& other) {
    triangles = other.triangles;
    lines = other.lines;
    overlay_lines = other.overlay_lines;
    return *this;
  }
  // A move hands the GL objects over; a move assignment swaps them, so that
  // no handle is lost or owned twice.
  DebugDraw(DebugDraw&& other) noexcept
      : triangles(std::move(other.triangles)),
        lines(std::move(other.lines)),
        overlay_lines(std::move(other.overlay_lines)),
        program(std::exchange(other.program, 0u)),
        vertex_buffer(std::exchange(other.vertex_buffer, 0u)),
        vertex_array(std::exchange(other.vertex_array, 0u)) {}
  DebugDraw& operator=(DebugDraw&& other) noexcept {
    triangles = std::move(other.triangles);
    lines = std::move(other.lines);
    overlay_lines = std::move(other.overlay_lines);
    std::swap(program, other.program);
    std::swap(vertex_buffer, other.vertex_buffer);
    std::swap(vertex_array, other.vertex_array);
    return *this;
  }

  // Empties the three lists; their capacity stays.
  void clear_lists() {
    triangles.clear();
    lines.clear();
    overlay_lines.clear();
  }
};

}  // namespace kolvark
