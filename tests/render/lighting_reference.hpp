// A plain C++ evaluation of the soft-shadow formulas of render/shaders/lighting.glsl, in
// single precision, for comparing the shader's results with.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace kolvark::reference {

// Computes the fraction of light, 0 to 1, that reaches a point, as the product of what each
// occluder record listed for its object and light lets through. The point is projected into light
// space, where depth grows toward the light, and each record offset from the static list, then the
// live one, is decoded as a disc or a loop. Both shapes yield a lateral distance from the outline,
// negative inside, and a depth gap up to the occluder, which a shared ramp turns into visibility.
struct V2 {
  float x, y;
};
struct V3 {
  float x, y, z;
};

inline V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 operator*(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// One light's frame: the unit direction toward it and the two axes of its light space.
struct LightFrame {
  V3 direction, u, v;
};

// What the shader reads: the record floats, both occlusion lists and the lights' frames.
struct ShadowInputs {
  // A record starts with eight floats: the vertex count at 0, least and greatest depth at 2 and 3,
  // the u, v box at 4 to 7. Vertices of three floats follow; a count of 1 means four disc floats
  // instead.
  std::vector<float> contour_data;
  std::int32_t contour_float_count = 0;
  std::int32_t object_count = 0;
  // Each list opens with a (first, count) pair per light and object. With 6 objects, light 1 and
  // object 4 use words 20 and 21; first indexes this same vector.
  std::vector<std::uint32_t> static_occlusion;
  std::vector<std::uint32_t> live_occlusion;
  std::vector<LightFrame> lights;
};

constexpr float PENUMBRA_SLOPE = 0.1f;
constexpr float HALF_PENUMBRA = 0.5f * PENUMBRA_SLOPE;

// Needs g above 0. With s 0.02 and g 1 the result is 0.02 / 0.1 + 0.5 = 0.7.
inline float ramp(float s, float g) { return std::clamp((s / g) / PENUMBRA_SLOPE + 0.5f, 0.0f, 1.0f); }

// disc: centre u, v, centre depth, radius.
inline float disc_visibility(V2 p, float d, const float* disc) {
  float r = std::max(disc[3], 1e-5f);
  float top = disc[2] + r;
  if (d > top) return 1.0f;
  float gap = top - d;
  if (gap <= 0.0f) return 1.0f;
  float du = p.x - disc[0];
  float dv = p.y - disc[1];
  float q = std::sqrt(du * du + dv * dv);
  float s = q - r;
  // The gap to the top is the largest one possible, so this early exit never cuts into the real
  // penumbra.
  if (s >= HALF_PENUMBRA * gap) return 1.0f;
  float surface = disc[2] + std::sqrt(std::max(r * r - q * q, 0.0f));
  float g = surface - d;
  if (g <= 1e-5f) return 1.0f;
  return ramp(s, g);
}

class ShadowEvaluator {
 public:
  explicit ShadowEvaluator(const ShadowInputs& in) : in_(in) {}

  V3 vertex(int first, int i) const {
    const float* f = &in_.contour_data[static_cast<std::size_t>(first + 3 * i)];
    return {f[0], f[1], f[2]};
  }

  // Takes the depth at the edge's closest point to p; a degenerate edge gives 0, which callers
  // treat as no gap.
  float edge_depth_gap(int edge, int first, int n, V2 p, float d) const {
    V3 a = vertex(first, edge);
    V3 b = vertex(first, (edge + 1) % n);
    float ex = b.x - a.x, ey = b.y - a.y;
    float length2 = ex * ex + ey * ey;
    if (length2 <= 1e-12f) return 0.0f;
    float t = std::clamp(((p.x - a.x) * ex + (p.y - a.y) * ey) / length2, 0.0f, 1.0f);
    return a.z * (1.0f - t) + b.z * t - d;
  }

  float loop_visibility(V2 p, V3 P, V3 L, V3 U, V3 V, float d, float min_depth, float max_depth, const float* box,
                        int first, int n) const {
    if (d > max_depth) return 1.0f;
    float gap = max_depth - d;
    if (gap <= 0.0f) return 1.0f;
    float w = HALF_PENUMBRA * gap;
    if (p.x < box[0] - w || p.y < box[1] - w || p.x > box[2] + w || p.y > box[3] + w) {
      return 1.0f;
    }
    float s1 = 0.0f, s2 = 0.0f;
    int J = -1, K = -1;
    for (int i = 0; i < n; ++i) {
      V3 a = vertex(first, i);
      V3 b = vertex(first, (i + 1) % n);
      float ex = b.x - a.x, ey = b.y - a.y;
      float len = std::sqrt(ex * ex + ey * ey);
      if (len <= 1e-6f) continue;
      float ox = p.x - a.x, oy = p.y - a.y;
      // Positive outside for vertices running counter-clockwise in u, v. The two largest values
      // are kept, s1 before s2.
      float s = -(ex * oy - ey * ox) / len;
      if (J < 0 || s > s1) {
        s2 = s1;
        K = J;
        s1 = s;
        J = i;
      } else if (K < 0 || s > s2) {
        s2 = s;
        K = i;
      }
    }
    if (J < 0) return 1.0f;
    float g1 = edge_depth_gap(J, first, n, p, d);
    if (g1 <= 0.0f) return 1.0f;
    float g2 = K >= 0 ? edge_depth_gap(K, first, n, p, d) : 0.0f;
    if (s1 >= w) return 1.0f;
    float vis = ramp(s1, g1);
    if (K >= 0 && g2 > 0.0f) {
      float second = ramp(s2, g2);
      // On a right-angled corner both edges give 0.5, so the result is sqrt(0.5), about 0.71.
      vis = std::min(1.0f, std::sqrt(vis * vis + second * second));
    }
    // A zero is not final: the occluder may rise far above its near edge, and the larger gap
    // overhead widens the penumbra.
    if (vis > 0.0f) return vis;
    int half = n / 2;
    float g = 0.0f;
    if (d <= min_depth) {
      g = 0.5f * (vertex(first, 0).z + vertex(first, half).z) - d;
    } else {
      // Rebuilding world positions this way relies on the three axes being orthonormal.
      auto world = [&](V3 c) { return U * c.x + V * c.y + L * c.z; };
      V3 X0 = world(vertex(first, J));
      V3 X1 = world(vertex(first, (J + 1) % n));
      V3 X2 = world(vertex(first, (J + half) % n));
      V3 m = cross(X1 - X0, X2 - X0);
      float a = dot(m, L);
      // Distance from P along L to the loop's plane; a plane nearly parallel to L gives 0, hence
      // full light.
      g = std::fabs(a) > 1e-8f ? dot(X0 - P, m) / a : 0.0f;
    }
    if (g <= 0.0f) return 1.0f;
    return ramp(s1, g);
  }

  float record_visibility(std::int64_t offset, V2 p, V3 P, V3 L, V3 U, V3 V, float d) const {
    const std::int64_t count = in_.contour_float_count;
    if (offset < 0 || offset + 7 >= count) return 1.0f;
    const float* r = &in_.contour_data[static_cast<std::size_t>(offset)];
    int n = static_cast<int>(r[0]);
    if (n == 1) {
      if (offset + 11 >= count) return 1.0f;
      return disc_visibility(p, d, r + 8);
    }
    if (n < 3) return 1.0f;
    // Dividing the remaining floats avoids overflow in 3 * n for a huge count.
    if (n > (count - offset - 8) / 3) return 1.0f;
    return loop_visibility(p, P, L, U, V, d, r[2], r[3], r + 4, static_cast<int>(offset) + 8, n);
  }

  // Also counts the records visited, to show where the product stopped.
  float light_visibility(std::uint32_t object, int light, V3 P, int* visited = nullptr) const {
    const LightFrame& frame = in_.lights[static_cast<std::size_t>(light)];
    V3 L = frame.direction, U = frame.u, V = frame.v;
    V2 p{dot(P, U), dot(P, V)};
    float d = dot(P, L);
    std::size_t h = 2 * (static_cast<std::size_t>(light) * in_.object_count + object);
    float v = 1.0f;
    if (visited != nullptr) *visited = 0;
    for (const std::vector<std::uint32_t>* list : {&in_.static_occlusion, &in_.live_occlusion}) {
      std::uint32_t first = (*list)[h];
      std::uint32_t count = (*list)[h + 1];
      for (std::uint32_t e = 0; e < count; ++e) {
        if (visited != nullptr) ++*visited;
        // The signed cast turns a word of all ones into -1, which record_visibility rejects.
        auto offset = static_cast<std::int32_t>((*list)[first + e]);
        v *= record_visibility(offset, p, P, L, U, V, d);
        if (v <= 0.0f) return 0.0f;
      }
    }
    return v;
  }

 private:
  // Held by reference, so the inputs must outlive the evaluator.
  const ShadowInputs& in_;
};

}  // namespace kolvark::reference
