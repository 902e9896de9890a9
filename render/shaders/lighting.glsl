// Soft shadows of silhouette loops and discs in each light's own 2-D frame, spliced after the
// version line of the shaders that light the scene.
//
// Light i's frame: u = dot(P, uLightU[i]), v = dot(P, uLightV[i]) and the depth
// dot(P, uLightDirections[i]), larger nearer to the light. An occluder shadows a point only
// where it lies deeper toward the light than the point, and its penumbra widens in proportion
// to the depth gap between them.
//
// uContourData holds contour records, each at a float offset:
//   0 count n, 1 owner, 2 min depth, 3 max depth, 4..7 box (min u, min v, max u, max v),
//   then for n >= 3 a closed loop of n vertices (u, v, depth), counter-clockwise in (u, v);
//   for n = 1 a disc: centre u, v, centre depth, radius.
// The occlusion lists (uStaticOcclusion, uLiveOcclusion) hold for light l and object o a header
// at h = 2 (l uObjectCount + o): the index of the first entry and the number of entries; each
// entry is the offset of a record that may shadow the object from that light.

const int MAX_LIGHTS = 64;
const float PENUMBRA_SLOPE = 0.1;
// Light is full this far beyond an outline, per unit of depth gap.
const float HALF_PENUMBRA = 0.5 * PENUMBRA_SLOPE;
const float MIN_DISC_RADIUS = 1e-5;
const float MIN_DISC_DEPTH_GAP = 1e-5;

uniform int uLightCount;
uniform vec3 uLightDirections[MAX_LIGHTS];
uniform vec3 uLightU[MAX_LIGHTS];
uniform vec3 uLightV[MAX_LIGHTS];
uniform int uContourFloatCount;
uniform int uObjectCount;

layout(std430, binding = 1) readonly buffer ContourData { float uContourData[]; };
layout(std430, binding = 4) readonly buffer StaticOcclusion { uint uStaticOcclusion[]; };
layout(std430, binding = 5) readonly buffer LiveOcclusion { uint uLiveOcclusion[]; };

// Visibility at lateral signed distance s from an outline (negative inside) with depth gap g:
// 0.5 on the outline, 0 from s/g = -HALF_PENUMBRA inward, 1 from +HALF_PENUMBRA outward.
float penumbra_ramp(float s, float g) {
  return clamp((s / g) / PENUMBRA_SLOPE + 0.5, 0.0, 1.0);
}

// disc: centre u, v, centre depth, radius.
float disc_visibility(vec2 p, float d, vec4 disc) {
  float r = max(disc.w, MIN_DISC_RADIUS);
  float top = disc.z + r;
  if (d > top) return 1.0;
  float gap = top - d;
  if (gap <= 0.0) return 1.0;
  float q = distance(p, disc.xy);
  float s = q - r;
  if (s >= HALF_PENUMBRA * gap) return 1.0;
  // The sphere's surface toward the light above the point (its equator outside the outline).
  float surface = disc.z + sqrt(max(r * r - q * q, 0.0));
  float g = surface - d;
  if (g <= MIN_DISC_DEPTH_GAP) return 1.0;
  return penumbra_ramp(s, g);
}

vec3 loop_vertex(int first, int i) {
  int at = first + 3 * i;
  return vec3(uContourData[at], uContourData[at + 1], uContourData[at + 2]);
}

// The loop's depth at the point of edge i nearest to p, minus d.
float edge_depth_gap(int edge, int first, int n, vec2 p, float d) {
  vec3 a = loop_vertex(first, edge);
  vec3 b = loop_vertex(first, (edge + 1) % n);
  vec2 e = b.xy - a.xy;
  float length2 = dot(e, e);
  if (length2 <= 1e-12) return 0.0;
  float t = clamp(dot(p - a.xy, e) / length2, 0.0, 1.0);
  return mix(a.z, b.z, t) - d;
}

// box: min u, min v, max u, max v of the loop.
float loop_visibility(vec2 p, vec3 P, vec3 L, vec3 U, vec3 V, float d, float min_depth,
                      float max_depth, vec4 box, int first, int n) {
  if (d > max_depth) return 1.0;
  float gap = max_depth - d;
  if (gap <= 0.0) return 1.0;
  float w = HALF_PENUMBRA * gap;
  if (p.x < box.x - w || p.y < box.y - w || p.x > box.z + w || p.y > box.w + w) return 1.0;
  // The two largest signed edge distances (negative inside the counter-clockwise loop); the
  // earlier edge stays ahead on ties.
  float s1 = 0.0;
  float s2 = 0.0;
  int J = -1;
  int K = -1;
  for (int i = 0; i < n; ++i) {
    vec2 a = loop_vertex(first, i).xy;
    vec2 e = loop_vertex(first, (i + 1) % n).xy - a;
    float len = length(e);
    if (len <= 1e-6) continue;
    vec2 o = p - a;
    float s = -(e.x * o.y - e.y * o.x) / len;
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
  if (J < 0) return 1.0;
  float g1 = edge_depth_gap(J, first, n, p, d);
  if (g1 <= 0.0) return 1.0;
  float g2 = K >= 0 ? edge_depth_gap(K, first, n, p, d) : 0.0;
  if (s1 >= w) return 1.0;
  float vis = penumbra_ramp(s1, g1);
  if (K >= 0 && g2 > 0.0) {
    float second = penumbra_ramp(s2, g2);
    vis = min(1.0, sqrt(vis * vis + second * second));
  }
  if (vis > 0.0) return vis;

  // Deep inside the outline the nearest edge's depth says little about the occluder above the
  // point: below the whole body take the depth between two opposite loop vertices, otherwise
  // the distance along L to the plane through three loop vertices.
  int half_n = n / 2;
  float g = 0.0;
  if (d <= min_depth) {
    float mid_depth = 0.5 * (loop_vertex(first, 0).z + loop_vertex(first, half_n).z);
    g = mid_depth - d;
  } else {
    vec3 c0 = loop_vertex(first, J);
    vec3 c1 = loop_vertex(first, (J + 1) % n);
    vec3 c2 = loop_vertex(first, (J + half_n) % n);
    vec3 X0 = U * c0.x + V * c0.y + L * c0.z;
    vec3 X1 = U * c1.x + V * c1.y + L * c1.z;
    vec3 X2 = U * c2.x + V * c2.y + L * c2.z;
    vec3 m = cross(X1 - X0, X2 - X0);
    float a = dot(m, L);
    g = abs(a) > 1e-8 ? dot(X0 - P, m) / a : 0.0;
  }
  if (g <= 0.0) return 1.0;
  return penumbra_ramp(s1, g);
}

// The visibility behind the record at the float offset; records that do not fit inside the
// written floats, and counts other than 1 or at least 3, cast no shadow.
float record_visibility(int offset, vec2 p, vec3 P, vec3 L, vec3 U, vec3 V, float d) {
  if (offset < 0 || offset + 7 >= uContourFloatCount) return 1.0;
  int n = int(uContourData[offset]);
  if (n == 1) {
    if (offset + 11 >= uContourFloatCount) return 1.0;
    vec4 disc = vec4(uContourData[offset + 8], uContourData[offset + 9],
                     uContourData[offset + 10], uContourData[offset + 11]);
    return disc_visibility(p, d, disc);
  }
  if (n < 3) return 1.0;
  if (n > (uContourFloatCount - offset - 8) / 3) return 1.0;
  vec4 box = vec4(uContourData[offset + 4], uContourData[offset + 5], uContourData[offset + 6],
                  uContourData[offset + 7]);
  return loop_visibility(p, P, L, U, V, d, uContourData[offset + 2], uContourData[offset + 3],
                         box, offset + 8, n);
}

// Word i of the static or the live occlusion lists.
uint occlusion_word(bool live, uint i) {
  return live ? uLiveOcclusion[i] : uStaticOcclusion[i];
}

// How much of light `light` reaches the point of `object` at light-space position p, world
// position P and depth d (L the light's direction): the product over the object's static and
// then its live occluders, 0 as soon as one blocks it fully.
float light_visibility(uint object, int light, vec2 p, vec3 P, vec3 L, float d) {
  vec3 U = uLightU[light];
  vec3 V = uLightV[light];
  uint h = 2u * (uint(light) * uint(uObjectCount) + object);
  float v = 1.0;
  for (int list = 0; list < 2; ++list) {
    bool live = list == 1;
    uint first = occlusion_word(live, h);
    uint count = occlusion_word(live, h + 1u);
    for (uint e = 0u; e < count; ++e) {
      v *= record_visibility(int(occlusion_word(live, first + e)), p, P, L, U, V, d);
      if (v <= 0.0) return 0.0;
    }
  }
  return v;
}
