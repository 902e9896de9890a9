// Checks on built bodies shared by the level tests: outward, convex faces and
// bit-exact comparison of two bodies.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "physics/rigid_body.hpp"

namespace kolvark::testing {

struct D3 {
  double x, y, z;
};
inline D3 d3(Vec3 v) { return {double(v.x), double(v.y), double(v.z)}; }

// Six times the signed volume enclosed by the faces (positive when every face
// winds counter-clockwise seen from outside).
inline double signed_volume6(const RigidBody& body) {
  double sum = 0.0;
  std::size_t at = 0;
  while (at < body.faces.size()) {
    const auto n = static_cast<std::size_t>(body.faces[at]);
    const auto v = [&](std::size_t k) {
      return d3(body.vertices[static_cast<std::size_t>(body.faces[at + 1 + k])]);
    };
    for (std::size_t k = 1; k + 1 < n; ++k) {
      const D3 a = v(0), b = v(k), c = v(k + 1);
      sum += a.x * (b.y * c.z - b.z * c.y) - a.y * (b.x * c.z - b.z * c.x) + a.z * (b.x * c.y - b.y * c.x);
    }
    at += n + 1;
  }
  return sum;
}

// True when every vertex lies on the inner side (within tol) of the plane of
// every face: the hull is convex and its faces point outward.
inline bool is_convex_outward(const RigidBody& body, double tol = 1e-4) {
  std::size_t at = 0;
  while (at < body.faces.size()) {
    const auto n = static_cast<std::size_t>(body.faces[at]);
    const auto v = [&](std::size_t k) {
      return d3(body.vertices[static_cast<std::size_t>(body.faces[at + 1 + k])]);
    };
    // Newell normal of the face.
    double nx = 0, ny = 0, nz = 0;
    for (std::size_t k = 0; k < n; ++k) {
      const D3 p = v(k), q = v((k + 1) % n);
      nx += (p.y - q.y) * (p.z + q.z);
      ny += (p.z - q.z) * (p.x + q.x);
      nz += (p.x - q.x) * (p.y + q.y);
    }
    const double len = std::sqrt(nx * nx + ny * ny + nz * nz);
    if (len == 0.0) return false;
    const D3 o = v(0);
    for (const Vec3& vertex : body.vertices) {
      const D3 w = d3(vertex);
      const double d = nx * (w.x - o.x) + ny * (w.y - o.y) + nz * (w.z - o.z);
      if (d / len > tol) return false;
    }
    at += n + 1;
  }
  return true;
}

inline std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

inline void append_bits(std::vector<std::uint32_t>& out, Vec3 v) {
  out.insert(out.end(), {bits(v.x), bits(v.y), bits(v.z)});
}

// Every value of a body that a build decides, as raw bits.
inline std::vector<std::uint32_t> body_bits(const RigidBody& body) {
  std::vector<std::uint32_t> out;
  for (const Vec3& v : body.vertices) append_bits(out, v);
  for (const std::int32_t f : body.faces) out.push_back(static_cast<std::uint32_t>(f));
  append_bits(out, body.position);
  out.insert(out.end(), {bits(body.orientation.x), bits(body.orientation.y), bits(body.orientation.z),
                         bits(body.orientation.w)});
  append_bits(out, body.linear_velocity);
  append_bits(out, body.angular_velocity);
  out.insert(out.end(), {body.colour, body.kind, bits(body.break_strength), body.is_static, bits(body.mass),
                         bits(body.inverse_mass), bits(body.inertia), bits(body.inverse_inertia),
                         bits(body.bounding_radius)});
  return out;
}

}  // namespace kolvark::testing
