// A plain C++ evaluation of the scene fragment shader (render/shaders/scene_fragment.glsl) for
// a surface whose bump and diffuse textures are one texel each, so every tap reads the same
// texel.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "lighting_reference.hpp"

namespace kolvark::reference {

struct SceneLight {
  V3 direction;  // toward the light
  V3 color;
  float visibility = 1.0f;  // light_visibility at the point
};

struct SceneSurface {
  V3 normal;
  V3 tangent;
  V3 position;
  V3 color;          // vertex colour
  V3 bump_texel;     // tangent-space normal
  float diffuse[4];  // colour and reflectivity
};

inline V3 normalize(V3 v) { return v * (1.0f / std::sqrt(dot(v, v))); }
inline float length(V3 v) { return std::sqrt(dot(v, v)); }
inline V3 mul(V3 a, V3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }

inline V3 scene_color(const SceneSurface& s, V3 camera, const std::vector<SceneLight>& lights) {
  V3 N = normalize(s.normal);
  V3 V = normalize(camera - s.position);
  // All four taps read the same texel here.
  V3 tap = N;
  V3 T = s.tangent - N * dot(N, s.tangent);
  if (length(T) > 1e-5f) {
    T = T * (1.0f / length(T));
    V3 B = cross(N, T);
    if (dot(s.bump_texel, s.bump_texel) > 1e-8f) {
      tap = normalize(T * s.bump_texel.x + B * s.bump_texel.y + N * s.bump_texel.z);
    }
  }
  float R = 0.7f * (0.05f + 0.95f * std::pow(1.0f - std::clamp(dot(tap, V), 0.0f, 1.0f), 5.0f));
  V3 diffuse{0, 0, 0}, specular{0, 0, 0};
  for (const SceneLight& light : lights) {
    V3 L = light.direction;
    V3 H = length(V + L) <= 1e-5f ? V3{0, 0, 0} : normalize(V + L);
    float D = std::max(dot(tap, L), 0.0f);
    float S = 23.0f * std::pow(std::max(dot(tap, H), 0.0f), 32.0f) * D;
    if (D <= 0.0f) continue;
    diffuse = diffuse + light.color * (D * light.visibility);
    specular = specular + light.color * (S * light.visibility);
  }
  if (!lights.empty()) {
    diffuse = diffuse * (1.0f / static_cast<float>(lights.size()));
    specular = specular * (1.0f / static_cast<float>(lights.size()));
  }
  R *= std::clamp(s.diffuse[3], 0.0f, 1.0f);
  V3 albedo = mul(s.color, {s.diffuse[0], s.diffuse[1], s.diffuse[2]});
  V3 lit = mul(albedo, V3{0.18f, 0.20f, 0.24f} + diffuse);
  return lit * (1.0f - R) + specular * R;
}

}  // namespace kolvark::reference
