/*
 * Builds single convex bodies by listing vertices in a fixed order and pairing them with a face
 * list that indexes into that order. Boxes and extruded quads use constant face tables, while the
 * cylinder writes its own. The push functions add colour, kind and sometimes a break strength,
 * then append to the caller's list. Vertex order and face table must change together, or faces end
 * up joining the wrong corners or facing inwards.
 */
#include "levels/shapes.hpp"

#include <cmath>

#include "physics/det_math.hpp"
#include "physics/invariant.hpp"

namespace kolvark {
namespace {

// Faces of a box over vertices numbered as make_box_body lists them.
constexpr std::int32_t BOX_FACES[30] = {4, 4, 5, 6, 7, 4, 1, 0, 3, 2, 4, 0, 4, 7, 3,
                                        4, 1, 2, 6, 5, 4, 3, 7, 6, 2, 4, 0, 1, 5, 4};

// Faces of an extruded quad: vertices 0..3 are the base, 4..7 the same corners
// moved along the extrusion.
constexpr std::int32_t SLAB_FACES[30] = {4, 4, 5, 6, 7, 4, 0, 3, 2, 1, 4, 0, 1, 5, 4,
                                         4, 1, 2, 6, 5, 4, 2, 3, 7, 6, 4, 3, 0, 4, 7};

// The vertices stay in the caller's coordinates and no position is assigned here. The normal need
// not have unit length, but it must not be zero.
RigidBody extruded_quad(const std::array<Vec3, 4>& quad, Vec3 normal, float thickness) {
  const float len = length(normal);
  const Vec3 e1 = quad[1] - quad[0];
  const Vec3 e2 = quad[2] - quad[0];
  const Vec3 e3 = quad[3] - quad[0];
  const Vec3 c1 = cross(e1, e2);
  const Vec3 c2 = cross(e2, e3);
  // Sum of the cross products of the two triangles fanned from corner 0; it points to the side
  // from which the quad winds counter-clockwise.
  const Vec3 fan{(0.0f + c1.x) + c2.x, (0.0f + c1.y) + c2.y, (0.0f + c1.z) + c2.z};
  const Vec3 unit{normal.x / len, normal.y / len, normal.z / len};
  std::array<Vec3, 4> p = quad;
  // SLAB_FACES turns its base face away from the extrusion, which holds only when the quad winds
  // with the normal, so a quad that winds the other way is reversed.
  if (dot(fan, unit) < 0.0f) p = {quad[3], quad[2], quad[1], quad[0]};
  const Vec3 s = unit * thickness;
  std::vector<Vec3> vertices{p[0], p[1], p[2], p[3], p[0] + s, p[1] + s, p[2] + s, p[3] + s};
  return RigidBody::from_mesh(std::move(vertices), slab_faces());
}

}  // namespace

std::vector<std::int32_t> slab_faces() { return {std::begin(SLAB_FACES), std::end(SLAB_FACES)}; }

RigidBody make_box_body(Vec3 extents) {
  const float a = extents.x * 0.5f;
  const float b = extents.y * 0.5f;
  const float c = extents.z * 0.5f;
  std::vector<Vec3> vertices{{-a, -b, -c}, {a, -b, -c}, {a, b, -c}, {-a, b, -c},
                             {-a, -b, c},  {a, -b, c},  {a, b, c},  {-a, b, c}};
  return RigidBody::from_mesh(std::move(vertices), {std::begin(BOX_FACES), std::end(BOX_FACES)});
}

RigidBody make_placed_box(Vec3 extents, Vec3 position, std::uint32_t colour, std::uint32_t kind) {
  RigidBody body = make_box_body(extents);
  body.position = position;
  body.colour = colour;
  body.kind = kind;
  return body;
}

void push_slab_body(std::vector<RigidBody>& bodies, const std::array<Vec3, 4>& quad, Vec3 normal) {
  RigidBody body = extruded_quad(quad, normal, 0.2f);
  body.colour = 0xffe0701cu;
  body.kind = 2;
  bodies.push_back(std::move(body));
}

void push_thin_slab_body(std::vector<RigidBody>& bodies, const std::array<Vec3, 4>& quad, Vec3 normal) {
  RigidBody body = extruded_quad(quad, normal, 0.05f);
  body.colour = PANEL_COLOUR;
  body.kind = 2;
  body.break_strength = PANEL_BREAK_STRENGTH;
  bodies.push_back(std::move(body));
}

void push_side_panel_body(std::vector<RigidBody>& bodies, const std::array<Vec2, 4>& quad) {
  // The quad's Vec2 holds y in its x and z in its y. The mean is taken off the vertices and put
  // back through the position.
  const float cy = (((quad[0].x + quad[1].x) + quad[2].x) + quad[3].x) * 0.25f;
  const float cz = (((quad[0].y + quad[1].y) + quad[2].y) + quad[3].y) * 0.25f;
  std::vector<Vec3> vertices;
  vertices.reserve(8);
  // The side at -0.025 comes first, so the extrusion runs towards +x. Unlike extruded_quad,
  // nothing here corrects the winding.
  for (const float x : {-0.025f, 0.025f}) {
    for (const Vec2& corner : quad) vertices.push_back({x, corner.x - cy, corner.y - cz});
  }
  RigidBody body = RigidBody::from_mesh(std::move(vertices), slab_faces());
  body.position = {1.2049999f, cy, cz};
  body.colour = PANEL_COLOUR;
  body.kind = 2;
  body.break_strength = PANEL_BREAK_STRENGTH;
  bodies.push_back(std::move(body));
}

std::uint64_t push_wedge_body(std::vector<RigidBody>& bodies, float y) {
  const RigidBody box = make_box_body({1.3f, 0.7f, 1.1f});
  // The bevels must face y = 0: for a positive y, k is -1 and both plane normals lean towards -y,
  // one cutting the corner at -x and the other the corner at +x.
  const float k = y > 0.0f ? -1.0f : 1.0f;
  std::optional<RigidBody> once = box.slice({-1.0f, k, 0.0f}, 0.63f);
  if (!once) invariant_failure("wedge bevel removed the whole box");
  std::optional<RigidBody> twice = once->slice({1.0f, k, 0.0f}, 0.63f);
  if (!twice) invariant_failure("wedge bevel removed the whole box");
  twice->position = {0.0f, y, 1.05f};
  twice->colour = 0xfff2b90du;
  twice->kind = 2;
  bodies.push_back(std::move(*twice));
  // The index holds only while the list is appended to, not reordered.
  return bodies.size() - 1;
}

RigidBody make_cylinder_body(float radius, float width, std::uint64_t sides) {
  const float d = FULL_TURN / static_cast<float>(sides);
  const std::int32_t n = static_cast<std::int32_t>(sides);
  std::vector<Vec3> vertices;
  vertices.reserve(2 * sides);
  for (const float x : {-(width * 0.5f), width * 0.5f}) {
    for (std::int32_t i = 0; i < n; ++i) {
      const float angle = static_cast<float>(i) * d;
      vertices.push_back({x, cos_f32(angle) * radius, sin_f32(angle) * radius});
    }
  }
  std::vector<std::int32_t> faces;
  // Each cap takes its count plus one index per side, each side quad five entries: 12 sides need
  // 26 + 60 = 86.
  faces.reserve(2 * (sides + 1) + 5 * sides);
  faces.push_back(n);
  // The cap at -x runs backwards so that it faces outwards, as the ring winds counter-clockwise
  // seen from +x.
  for (std::int32_t i = n - 1; i >= 0; --i) faces.push_back(i);
  faces.push_back(n);
  for (std::int32_t i = 0; i < n; ++i) faces.push_back(n + i);
  for (std::int32_t l = 0; l + 1 < n; ++l) {
    faces.insert(faces.end(), {4, l, l + 1, n + l + 1, n + l});
  }
  // The last quad joins corner n - 1 back to corner 0, which l + 1 in the loop would overshoot.
  faces.insert(faces.end(), {4, n - 1, 0, n, 2 * n - 1});
  return RigidBody::from_mesh(std::move(vertices), std::move(faces));
}

Quat rotation_between_vectors(Vec3 a, Vec3 b) {
  // Rounding can push the dot product of unit vectors just past 1, where the arc cosine is
  // undefined.
  const float c = std::fmin(std::fmax(dot(a, b), -1.0f), 1.0f);
  if (c > 0.999999f) return {};
  const Vec3 k = cross(a, b);
  const float q2 = length_squared(k);
  // Opposite vectors have no single turning axis, so no turn is made. Callers that need a true
  // half turn must supply it themselves, as add_rope does.
  if (q2 < 1e-12f) return {};
  const float h = acos_f32(c) * 0.5f;
  const float s = sin_f32(h);
  const float len = std::sqrt(q2);
  return {(k.x / len) * s, (k.y / len) * s, (k.z / len) * s, cos_f32(h)};
}

}  // namespace kolvark
