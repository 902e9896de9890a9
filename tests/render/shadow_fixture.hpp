// Building the soft-shadow inputs of a test: light frames, contour records, occlusion lists,
// and their upload to a program that includes the lighting header.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "lighting_reference.hpp"
#include "platform/platform.hpp"
#include "render/gl_enums.hpp"

namespace kolvark::test {

using reference::LightFrame;
using reference::V3;

inline V3 normalized(V3 v) { return v * (1.0f / std::sqrt(reference::dot(v, v))); }

// The frame of a light in the given direction, its u axis horizontal.
inline LightFrame frame_toward(V3 direction) {
  V3 d = normalized(direction);
  V3 u = normalized(reference::cross(V3{0, 0, 1}, d));
  return {d, u, reference::cross(d, u)};
}

// A world point in the light's space: (u, v, depth).
inline V3 to_light(const LightFrame& frame, V3 world) {
  return {reference::dot(frame.u, world), reference::dot(frame.v, world), reference::dot(frame.direction, world)};
}

// Contour records as the contour extraction and the sphere writer store them.
struct Records {
  std::vector<float> data;

  // A loop of (u, v, depth) vertices, turned counter-clockwise in (u, v) as every loop record
  // is, on a body spanning the given depths; returns its offset.
  std::int32_t loop(std::vector<V3> vertices, float min_depth, float max_depth) {
    float area = 0.0f;
    for (std::size_t i = 0; i < vertices.size(); ++i) {
      const V3& a = vertices[i];
      const V3& b = vertices[(i + 1) % vertices.size()];
      area += a.x * b.y - b.x * a.y;
    }
    if (area < 0.0f) vertices = {vertices.rbegin(), vertices.rend()};
    auto offset = static_cast<std::int32_t>(data.size());
    float box[4] = {vertices[0].x, vertices[0].y, vertices[0].x, vertices[0].y};
    for (const V3& v : vertices) {
      box[0] = std::min(box[0], v.x);
      box[1] = std::min(box[1], v.y);
      box[2] = std::max(box[2], v.x);
      box[3] = std::max(box[3], v.y);
    }
    data.insert(data.end(),
                {static_cast<float>(vertices.size()), 0.0f, min_depth, max_depth, box[0], box[1], box[2], box[3]});
    for (const V3& v : vertices) data.insert(data.end(), {v.x, v.y, v.z});
    return offset;
  }

  // A flat loop of world points seen from the light, on a body of just those points.
  std::int32_t flat_loop(const LightFrame& frame, const std::vector<V3>& world) {
    std::vector<V3> vertices;
    float min_depth = 1e30f, max_depth = -1e30f;
    for (const V3& w : world) {
      vertices.push_back(to_light(frame, w));
      min_depth = std::min(min_depth, vertices.back().z);
      max_depth = std::max(max_depth, vertices.back().z);
    }
    return loop(vertices, min_depth, max_depth);
  }

  // A sphere's disc at light-space centre (u, v, depth) with radius r.
  std::int32_t disc(float u, float v, float depth, float r) {
    auto offset = static_cast<std::int32_t>(data.size());
    data.insert(data.end(), {1.0f, 0.0f, depth - r, depth + r, u - r, v - r, u + r, v + r, u, v, depth, r});
    return offset;
  }

  // A record with a count that casts no shadow, padded like a disc.
  std::int32_t shadowless(float count) {
    auto offset = static_cast<std::int32_t>(data.size());
    data.insert(data.end(), {count, 0.0f, -10.0f, 10.0f, -10.0f, -10.0f, 10.0f, 10.0f, 0.0f, 0.0f, 0.0f, 5.0f});
    return offset;
  }
};

// Occlusion lists: every slot's header first, then each slot's entries.
struct OcclusionLists {
  std::size_t object_count;
  std::vector<std::uint32_t> words;

  OcclusionLists(std::size_t lights, std::size_t objects)
      : object_count(objects), words(2 * lights * objects, 0u) {}

  void set(std::size_t light, std::size_t object, const std::vector<std::int64_t>& offsets) {
    std::size_t h = 2 * (light * object_count + object);
    words[h] = static_cast<std::uint32_t>(words.size());
    words[h + 1] = static_cast<std::uint32_t>(offsets.size());
    for (std::int64_t offset : offsets) words.push_back(static_cast<std::uint32_t>(offset));
  }
};

// A storage buffer holding the bytes, bound to the binding.
inline GLuint storage_buffer(GLuint binding, const void* data, std::size_t bytes) {
  using namespace gl_enums;
  const auto& gl = GL_FUNCTIONS.get();
  GLuint buffer = 0;
  gl.glGenBuffers(1, &buffer);
  gl.glBindBuffer(GL_SHADER_STORAGE_BUFFER, buffer);
  gl.glBufferData(GL_SHADER_STORAGE_BUFFER, static_cast<GLsizeiptr>(bytes), data, GL_DYNAMIC_DRAW);
  gl.glBindBufferBase(GL_SHADER_STORAGE_BUFFER, binding, buffer);
  return buffer;
}

// The lighting header's uniforms and buffers for the inputs, set on the program (made
// current); the three buffers it creates are returned for deleting.
struct ShadowBuffers {
  GLuint names[3] = {};
  void release() {
    GL_FUNCTIONS->glDeleteBuffers(3, names);
    std::fill(std::begin(names), std::end(names), 0u);
  }
};
inline ShadowBuffers upload_shadows(GLuint program, const reference::ShadowInputs& in) {
  const auto& gl = GL_FUNCTIONS.get();
  gl.glUseProgram(program);
  auto location = [&](const std::string& name) {
    GLint at = gl.glGetUniformLocation(program, name.c_str());
    EXPECT_GE(at, 0) << name;
    return at;
  };
  // Programs that loop over no lights (such as probes) may lose uLightCount; -1 is ignored.
  gl.glUniform1i(gl.glGetUniformLocation(program, "uLightCount"), static_cast<GLint>(in.lights.size()));
  gl.glUniform1i(location("uContourFloatCount"), in.contour_float_count);
  gl.glUniform1i(location("uObjectCount"), in.object_count);
  for (std::size_t i = 0; i < in.lights.size(); ++i) {
    auto set = [&](const char* name, V3 v) {
      gl.glUniform3f(location(std::string(name) + "[" + std::to_string(i) + "]"), v.x, v.y, v.z);
    };
    set("uLightDirections", in.lights[i].direction);
    set("uLightU", in.lights[i].u);
    set("uLightV", in.lights[i].v);
  }
  // A buffer may not be empty; the float count keeps the padding unread.
  std::vector<float> contours = in.contour_data;
  contours.push_back(0.0f);
  ShadowBuffers buffers;
  buffers.names[0] = storage_buffer(1, contours.data(), contours.size() * 4);
  buffers.names[1] = storage_buffer(4, in.static_occlusion.data(), in.static_occlusion.size() * 4);
  buffers.names[2] = storage_buffer(5, in.live_occlusion.data(), in.live_occlusion.size() * 4);
  return buffers;
}

}  // namespace kolvark::test
