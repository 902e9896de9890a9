/*
 * Assembles ropes, chains, struts and arches from rows of thin boxes, and appends joint specs at
 * the places where the boxes should be held together. Bodies and specs go into two separate lists:
 * a spec carries a point and a search radius, not body indices, so the radius has to span the gap
 * left between neighbouring boxes. The chain makers share trimmed_segment for those gaps and
 * style_spec for the joint settings. mirror_across_x doubles a finished half, and the probe
 * functions measure distances from a sample point to the local bounds of other bodies.
 */
#include "levels/structures.hpp"

#include <algorithm>
#include <cmath>

#include "levels/shapes.hpp"
#include "physics/det_math.hpp"
#include "physics/numeric.hpp"

namespace kolvark {
namespace {

// A float count (already rounded) as an integer of at least zero.
std::uint64_t to_count(float value) {
  const std::int64_t n = saturating_to_i64(static_cast<double>(value));
  return n > 0 ? static_cast<std::uint64_t>(n) : 0;
}

RigidBody styled_box(Vec3 extents, Vec3 centre, Quat orientation, const ChainStyle& style) {
  RigidBody body = make_box_body(extents);
  body.position = centre;
  body.orientation = orientation;
  body.colour = style.colour;
  body.kind = style.kind;
  return body;
}

// Gap-trimmed length and centre of chain segment `index` of `last + 1`
// segments from a to b.
struct Segment {
  float length;
  Vec3 centre;
  // Unit vector from a to b.
  Vec3 direction;
};

// The points a and b must differ, because the direction is divided by their distance.
Segment trimmed_segment(Vec3 a, Vec3 b, float gap, std::uint64_t index, std::uint64_t last) {
  const Vec3 delta = b - a;
  const float l = length(delta);
  const Vec3 d = delta / l;
  // Each inner end gives up half the gap, so two neighbours leave a whole gap around their shared
  // knot, while the chain's outer ends stay untrimmed. With length 1 and gap 0.1, a middle segment
  // is 0.9 long and the first of several is 0.95.
  const float start_trim = index == 0 ? 0.0f : gap * 0.5f;
  const float end_trim = index == last ? 0.0f : gap * 0.5f;
  const float length = (l - start_trim) - end_trim;
  return {length, a + d * (start_trim + length * 0.5f), d};
}

}  // namespace

JointSpec style_spec(const ChainStyle& style, Vec3 point, float search_radius, float thickness) {
  JointSpec spec;
  spec.point = point;
  spec.search_radius = search_radius;
  // A positive display_scale makes the shown radius follow the thickness; otherwise the style's
  // fixed radius is used.
  spec.display_radius = style.display_scale > 0.0f ? thickness * style.display_scale : style.display_radius;
  spec.angular_softness = style.angular_softness;
  spec.angular_error_rate = style.angular_error_rate;
  spec.plastic_limit = style.plastic_limit;
  spec.linear_softness = style.linear_softness;
  spec.linear_error_rate = style.linear_error_rate;
  spec.linear_cap_factor = 80.0f;
  return spec;
}

// Splits the line into equal boxes with gaps of 0.8 thickness and half a gap free at each end.
// Returns the indices of the new bodies. All the rejecting checks run before the first push, so an
// empty result means that neither list was changed.
std::vector<std::uint64_t> add_rope(std::vector<RigidBody>& bodies, std::vector<JointSpec>& specs, Vec3 start,
                                    Vec3 end, float thickness, float longest_segment, const ChainStyle& style) {
  std::vector<std::uint64_t> made;
  const float a = thickness;
  const float b = longest_segment;
  // Written as negated comparisons so that NaN is rejected too.
  if (!(a > 1e-5f) || !(b > 1e-5f)) return made;
  const Vec3 delta = end - start;
  const float o = length(delta);
  const float t = 0.8f * a;
  const float u0 = o - t;
  if (!(o > 1e-5f) || !(u0 > 1e-4f)) return made;

  const std::uint64_t by_length = std::max<std::uint64_t>(to_count(std::ceil(o / b)), 1);
  const std::uint64_t by_room = std::max<std::uint64_t>(to_count(std::floor(u0 / t)), 1);
  // The length limit asks for enough segments, the room limit stops the gaps from eating up the
  // rope. Length 1, thickness 0.05 and longest segment 0.3 give gaps of 0.04, limits of 4 and 24,
  // hence 4 segments of (0.96 - 0.12) / 4 = 0.21.
  const std::uint64_t count = std::min(by_length, by_room);
  const float s = (u0 - static_cast<float>(count - 1) * t) / static_cast<float>(count);
  if (!(s > 1e-4f)) return made;

  const Vec3 d = delta / o;
  // For a rope pointing straight down, the cross product almost vanishes and
  // rotation_between_vectors would return the identity, so a half turn about x is written out to
  // make local z follow the rope.
  const Quat orientation = d.z <= -0.999999f ? Quat{1.0f, 0.0f, 0.0f, -4.371139e-8f}
                                             : rotation_between_vectors({0.0f, 0.0f, 1.0f}, d);
  for (std::uint64_t i = 0; i < count; ++i) {
    // Distance from the start to the segment's centre; in the example above 0.125, 0.375, 0.625
    // and 0.875.
    const float g = static_cast<float>(i) * (t + s) + (0.5f * s + 0.5f * t);
    made.push_back(bodies.size());
    bodies.push_back(styled_box({a, a, s}, start + d * g, orientation, style));
  }

  // Reaches from the middle of a gap to the box ends half a gap away, plus the style's margin.
  const float radius = (style.radius_base + 0.5f * t) * style.radius_scale;
  // The two end joints come first and the inner ones follow from start to end, so count segments
  // add count + 1 specs.
  specs.push_back(style_spec(style, start, radius, a));
  specs.push_back(style_spec(style, end, radius, a));
  for (std::uint64_t k = 1; k < count; ++k) {
    const float kf = static_cast<float>(k);
    // Middle of the gap before segment k; for k = 1 in the example this is 0.25, between box ends
    // at 0.23 and 0.27.
    const float x = ((kf - 0.5f) * t) + ((kf * s) + 0.5f * t);
    specs.push_back(style_spec(style, start + d * x, radius, a));
  }
  return made;
}

std::vector<std::uint64_t> add_rope_indexed(std::vector<RigidBody>& bodies, std::vector<JointSpec>& specs,
                                            Vec3 start, Vec3 end, float thickness, float longest_segment) {
  constexpr ChainStyle CAB_ROPE_STYLE{0xffe09a24u, 2,     0.012f, 1.0f, 0.0f, CAB_FRAME_ANGULAR_SOFTNESS,
                                      30.0f,       0.03f, 0.01f,  8.0f, 0.0f, 0.62f};
  return add_rope(bodies, specs, start, end, thickness, longest_segment, CAB_ROPE_STYLE);
}

// Puts one box between each pair of consecutive points, which must not coincide, and one spec at
// each inner point. The two outer ends get no spec, so attaching them is left to the caller.
void add_polyline_chain(std::vector<RigidBody>& bodies, std::vector<JointSpec>& specs,
                        const std::vector<Vec3>& points, float thickness, float gap, const ChainStyle& style) {
  const std::uint64_t n = points.size();
  if (n < 2) return;
  std::vector<Vec3> q = points;
  // Shifts inner points alternately along x, leaving the first two and last three in place: with 8
  // points only 2, 3 and 4 move, and with fewer than 6 none do.
  for (std::uint64_t i = 2; i + 4 <= n; ++i) {
    const Vec3 e = points[i + 1] - points[i];
    const float len = length(e);
    const float ex = std::fabs(e.x / len);
    const float ey = std::fabs(e.y / len);
    const float ez = std::fabs(e.z / len);
    // Where the next edge runs mainly along x, a shift in x would slide the point along the chain
    // instead of sideways.
    if (ex >= ey && ex >= ez) continue;
    const float offset = i % 2 == 1 ? thickness * style.zigzag : -thickness * style.zigzag;
    q[i].x = points[i].x + offset;
  }

  const float radius = (style.radius_base + gap * 0.5f) * style.radius_scale;
  for (std::uint64_t k = 0; k + 1 < n; ++k) {
    const Segment seg = trimmed_segment(q[k], q[k + 1], gap, k, n - 2);
    const Vec3 d = seg.direction;
    // Cross product of the z axis and d, the axis that turns the box's long side onto the segment.
    // When it vanishes the identity is kept, which also suits a segment pointing straight down,
    // since the box looks the same upside down.
    const Vec3 w{0.0f * d.z - d.y, d.x - 0.0f * d.z, 0.0f * d.y - 0.0f * d.x};
    const float w2 = length_squared(w);
    Quat orientation{};
    if (w2 > 1e-12f) {
      const float half = acos_f32(std::fmin(std::fmax(d.z, -1.0f), 1.0f)) * 0.5f;
      const float s = sin_f32(half);
      const float r = std::sqrt(w2);
      orientation = {w.x / r * s, w.y / r * s, w.z / r * s, cos_f32(half)};
    }
    bodies.push_back(styled_box({thickness, thickness, seg.length}, seg.centre, orientation, style));
    if (k + 2 < n) specs.push_back(style_spec(style, q[k + 1], radius, thickness));
  }
}

// Expects a unit axis. The long side of each box is laid along the coordinate axis nearest to the
// chain, so the remaining rotation only has to cover the difference. As in add_polyline_chain, the
// outer ends get no spec.
void add_segment_chain(std::vector<RigidBody>& bodies, std::vector<JointSpec>& specs, Vec3 start, Vec3 axis,
                       float segment_length, float thickness, std::uint64_t count, float gap,
                       const ChainStyle& style) {
  if (count == 0) return;
  const float ax = std::fabs(axis.x), ay = std::fabs(axis.y), az = std::fabs(axis.z);
  enum class Reference { X, Y, Z };
  const Reference reference = (ax >= ay && ax >= az) ? Reference::X : ay >= az ? Reference::Y : Reference::Z;
  const Vec3 reference_axis = reference == Reference::X   ? Vec3{1.0f, 0.0f, 0.0f}
                              : reference == Reference::Y ? Vec3{0.0f, 1.0f, 0.0f}
                                                          : Vec3{0.0f, 0.0f, 1.0f};
  // Zigzag moves knots in x, so it is switched off for chains that run mainly along x.
  const float f = reference == Reference::X ? 0.0f : 1.0f;
  const float s = segment_length;
  const float h = thickness;

  std::vector<Vec3> knots;
  knots.reserve(count + 1);
  knots.push_back(start);
  for (std::uint64_t i = 1; i < count; ++i) {
    // Knots sit in the middle of the gaps: with segments of 0.4 and gap 0.1, the first is at 0.45,
    // between box ends at 0.4 and 0.5. The start and the final knot are not shifted, so the chain
    // meets its end points exactly.
    const float j = static_cast<float>(i) * (s + gap) - gap * 0.5f;
    const float side = i % 2 == 1 ? h * style.zigzag : -h * style.zigzag;
    knots.push_back({j * axis.x + start.x + f * side, axis.y * j + start.y, axis.z * j + start.z});
  }
  const float total = static_cast<float>(count - 1) * gap + static_cast<float>(count) * s;
  knots.push_back(start + axis * total);

  const float radius = (style.radius_base + gap * 0.5f) * style.radius_scale;
  for (std::uint64_t i = 0; i < count; ++i) {
    const Segment seg = trimmed_segment(knots[i], knots[i + 1], gap, i, count - 1);
    const Vec3 extents = reference == Reference::X   ? Vec3{seg.length, h, h}
                         : reference == Reference::Y ? Vec3{h, seg.length, h}
                                                     : Vec3{h, h, seg.length};
    bodies.push_back(
        styled_box(extents, seg.centre, rotation_between_vectors(reference_axis, seg.direction), style));
    if (i + 1 < count) specs.push_back(style_spec(style, knots[i + 1], radius, h));
  }
}

// Spans p to q with one segment per started unit of length and a spec at both ends. Points closer
// than 1e-5 add nothing.
void add_strut(std::vector<RigidBody>& bodies, std::vector<JointSpec>& specs, Vec3 p, Vec3 q, float thickness,
               float inset) {
  const float c = thickness;
  const Vec3 delta = q - p;
  const float m = length(delta);
  if (!(m > 1e-5f)) return;
  const Vec3 d = delta / m;
  const std::uint64_t n = std::max<std::uint64_t>(to_count(std::ceil(m)), 1);
  const float nf = static_cast<float>(n);
  const float v = inset * c;
  // Length left for the boxes after both insets and the gaps of one thickness. For length 2.5,
  // thickness 0.1 and inset 1, there are 3 segments and 2.1 remains, 0.7 each.
  const float w = (m - v * 2.0f) - static_cast<float>(n - 1) * c;

  float radius;
  if (w / nf <= 1e-4f) {
    const float quarter = 0.25f * m;
    // A strut too short for its insets becomes a single box, and the quarter limit keeps that box
    // at least half the strut's length. Length 0.3 with v = 0.2 uses 0.075 per end and a box of
    // 0.15.
    const float inner = (std::isnan(v) || quarter < v) ? quarter : v;
    const float length = m - inner * 2.0f;
    RigidBody body = make_box_body({c, c, length});
    body.position = p + d * (length * 0.5f + inner);
    body.orientation = rotation_between_vectors({0.0f, 0.0f, 1.0f}, d);
    body.colour = TUBE_COLOUR;
    body.kind = 2;
    bodies.push_back(std::move(body));
    radius = 0.03f + inner;
  } else {
    add_segment_chain(bodies, specs, p + d * v, d, w / nf, c, n, c, TUBE_STYLE);
    // The end joints sit v away from the first and last box, so the radius must be larger than v
    // to reach them.
    radius = ((0.5f * c) + v) + 0.02f;
  }
  for (const Vec3 end : {p, q}) specs.push_back(style_spec(TUBE_STYLE, end, radius, c));
}

// Appends the originals first and the mirrored copies after them in the same order, so with 3
// input bodies the copy of body 1 lands 3 places later. Input lying on x = 0 would be doubled in
// place.
void mirror_across_x(std::vector<RigidBody>& bodies, std::vector<JointSpec>& specs,
                     std::vector<RigidBody> input_bodies, std::vector<JointSpec> input_specs) {
  bodies.reserve(bodies.size() + 2 * input_bodies.size());
  for (const RigidBody& body : input_bodies) bodies.push_back(body);
  for (RigidBody& body : input_bodies) {
    body.position.x = -body.position.x;
    // Reflection in x keeps turns about x and reverses those about y and z. The vertices are not
    // reflected, so the result is a true mirror image only for meshes symmetric in their own x.
    body.orientation.y = -body.orientation.y;
    body.orientation.z = -body.orientation.z;
    bodies.push_back(std::move(body));
  }
  specs.insert(specs.end(), input_specs.begin(), input_specs.end());
  for (JointSpec& spec : input_specs) {
    spec.point.x = -spec.point.x;
    specs.push_back(spec);
  }
}

void add_arch(std::vector<RigidBody>& bodies, std::vector<JointSpec>& specs, float centre_y) {
  const auto arch_spec = [](Vec3 point) { return style_spec(ORANGE_FRAME_STYLE, point, 0.054f, 0.0f); };
  // Corner i of a half circle of radius 0.43, from +y over the top to -y; the Vec2 holds y and z.
  const auto rim = [centre_y](int i) {
    const float angle = (static_cast<float>(i) * PI) / 5.0f;
    return Vec2{cos_f32(angle) * 0.43f + centre_y, sin_f32(angle) * 0.43f + 0.235f};
  };
  for (int i = 0; i < 5; ++i) {
    const Vec2 p0 = rim(i);
    const Vec2 p1 = rim(i + 1);
    const float dy = p1.x - p0.x;
    const float dz = p1.y - p0.y;
    const float g = std::sqrt(dy * dy + dz * dz);
    const float h = atan2_f32(-dy / g, dz / g);
    // Taking 0.08 off each chord leaves 0.04 free on both sides of a joint, within the search
    // radius of 0.054.
    RigidBody body = make_box_body({0.08f, 0.08f, g + (-0.08f)});
    body.position = {0.8f, (p0.x + p1.x) * 0.5f, (p0.y + p1.y) * 0.5f};
    body.orientation = {sin_f32(h * 0.5f), 0.0f, 0.0f, cos_f32(h * 0.5f)};
    body.colour = ORANGE_FRAME_STYLE.colour;
    body.kind = ORANGE_FRAME_STYLE.kind;
    bodies.push_back(std::move(body));
    specs.push_back(arch_spec({0.8f, p1.x, p1.y}));
    // The first segment also adds the arch's open foot, giving six specs for five boxes.
    if (i == 0) specs.push_back(arch_spec({0.8f, p0.x, p0.y}));
  }
}

// Clamping happens in the body's own frame, where the box is axis-aligned. A point inside is
// returned unchanged, so its distance is about zero.
Vec3 probe_closest_point_on_box(const RigidBody& body, Vec3 box_min, Vec3 box_max, Vec3 point) {
  const Vec3 local = local_point(body, point);
  const Vec3 clamped{std::fmin(std::fmax(local.x, box_min.x), box_max.x),
                     std::fmin(std::fmax(local.y, box_min.y), box_max.y),
                     std::fmin(std::fmax(local.z, box_min.z), box_max.z)};
  return world_point(body, clamped);
}

// Appends one record per box, in box order and without sorting or clearing earlier records, so the
// caller has to pick the nearest.
void build_probe_records(const RigidBody& probed, const std::vector<ProbeBox>& boxes,
                         std::vector<ProbeRecord>& records, Vec3 local_sample) {
  const Vec3 world = world_point(probed, local_sample);
  for (const ProbeBox& box : boxes) {
    const Vec3 closest = probe_closest_point_on_box(*box.body, box.box_min, box.box_max, world);
    records.push_back({length(closest - world), world, closest, local_sample});
  }
}

// The result keeps a pointer to the body, which must outlive it and stay at the same address;
// growing a vector that holds the body would break this.
ProbeBox probe_box_of(const RigidBody& body) {
  ProbeBox box{&body, {}, {}};
  if (body.vertices.empty()) return box;
  // Starting from a real vertex keeps the bounds tight even when the mesh does not surround its
  // origin.
  box.box_min = box.box_max = body.vertices.front();
  for (const Vec3& v : body.vertices) {
    box.box_min = {std::fmin(box.box_min.x, v.x), std::fmin(box.box_min.y, v.y), std::fmin(box.box_min.z, v.z)};
    box.box_max = {std::fmax(box.box_max.x, v.x), std::fmax(box.box_max.y, v.y), std::fmax(box.box_max.z, v.z)};
  }
  return box;
}

}  // namespace kolvark
