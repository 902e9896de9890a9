#include "physics/clip_hull.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "physics/exact_fma_dispatch.hpp"
#include "physics/mesh_fixtures.hpp"
#include "support/allocation_counter.hpp"

namespace kolvark {
namespace {

using test::centred_box;
using test::set_up;

// A mesh as a hull whose faces all stem from the body itself.
HullBuffer hull_of(const RigidBody& body) {
  HullBuffer hull;
  hull.vertices = body.vertices;
  hull.faces = body.faces;
  hull.counted_faces = body.face_starts.size();
  const RigidBody::Aabb box = vertex_bounds(body.vertices);
  hull.box_min = box.min;
  hull.box_max = box.max;
  return hull;
}

HullBuffer unit_cube() { return hull_of(centred_box(1.0f, 1.0f, 1.0f)); }

struct Face {
  std::vector<std::int32_t> corners;
};

std::vector<Face> faces_of(const HullBuffer& hull) {
  std::vector<Face> faces;
  for (std::size_t at = 0; at < hull.faces.size(); at += hull.faces[at] + 1) {
    faces.push_back({{hull.faces.begin() + at + 1, hull.faces.begin() + at + 1 + hull.faces[at]}});
  }
  return faces;
}

Vec3 newell(const HullBuffer& hull, const Face& face) {
  Vec3 n{};
  for (std::size_t i = 0; i < face.corners.size(); ++i) {
    n += cross(hull.vertices[face.corners[i]], hull.vertices[face.corners[(i + 1) % face.corners.size()]]);
  }
  return n;
}

Vec3 unit(Vec3 v) { return v / length(v); }

bool same_bits(const std::vector<Vec3>& a, const std::vector<Vec3>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::bit_cast<std::uint32_t>(a[i].x) != std::bit_cast<std::uint32_t>(b[i].x) ||
        std::bit_cast<std::uint32_t>(a[i].y) != std::bit_cast<std::uint32_t>(b[i].y) ||
        std::bit_cast<std::uint32_t>(a[i].z) != std::bit_cast<std::uint32_t>(b[i].z)) {
      return false;
    }
  }
  return true;
}

struct PlaneCase {
  std::string name;
  Vec3 normal;  // unit
  float offset;
  std::size_t vertices;        // in the output
  std::size_t kept_originals;  // of which unchanged input vertices
  std::size_t faces;
  std::size_t cap_corners;  // 0: no cap
  float volume;
  bool closed;  // every face proper, so V - E + F = 2
};

void PrintTo(const PlaneCase& c, std::ostream* os) { *os << c.name; }

class ClipHullPlanes : public ::testing::TestWithParam<PlaneCase> {};

TEST_P(ClipHullPlanes, KeepsTheInnerPartAndClosesIt) {
  const PlaneCase& c = GetParam();
  const HullBuffer cube = unit_cube();
  HullBuffer out;
  ClipScratch scratch;
  clip_hull(hull_view(cube), c.normal, c.offset, out, scratch);

  ASSERT_EQ(out.vertices.size(), c.vertices);
  const std::vector<Face> faces = faces_of(out);
  ASSERT_EQ(faces.size(), c.faces);
  const std::size_t caps = c.cap_corners ? 1 : 0;
  EXPECT_EQ(out.counted_faces, c.faces - caps);

  // Kept input vertices come first, in input order; crossings follow.
  std::size_t next_input = 0;
  for (std::size_t i = 0; i < out.vertices.size(); ++i) {
    const auto at = std::find(cube.vertices.begin() + static_cast<std::ptrdiff_t>(next_input), cube.vertices.end(),
                              out.vertices[i]);
    if (i < c.kept_originals) {
      ASSERT_NE(at, cube.vertices.end()) << "vertex " << i << " is not an input vertex in order";
      next_input = static_cast<std::size_t>(at - cube.vertices.begin()) + 1;
    }
    EXPECT_LE(dot(out.vertices[i], c.normal) - c.offset, HULL_EPSILON);
  }

  std::vector<bool> used(out.vertices.size(), false);
  for (const Face& f : faces) {
    for (const std::int32_t v : f.corners) used[v] = true;
  }
  EXPECT_EQ(std::count(used.begin(), used.end(), false), 0);

  const RigidBody::Aabb box = vertex_bounds(out.vertices);
  EXPECT_EQ(out.box_min, box.min);
  EXPECT_EQ(out.box_max, box.max);

  if (caps) {
    const Face& cap = faces.back();
    EXPECT_EQ(cap.corners.size(), c.cap_corners);
    for (const std::int32_t v : cap.corners) {
      EXPECT_NEAR(dot(out.vertices[v], c.normal), c.offset, HULL_EPSILON);
    }
    const Vec3 n = unit(newell(out, cap));
    EXPECT_NEAR(dot(n, c.normal), 1.0f, 1e-6f);
  }

  if (out.vertices.empty()) return;
  // The clipped hull is a closed body of the right volume.
  const RigidBody piece = set_up(RigidBody::from_mesh(out.vertices, out.faces));
  EXPECT_NEAR(piece.mass, c.volume, 1e-5f);
  if (c.closed) {
    EXPECT_EQ(out.vertices.size() + faces.size(), piece.hull_edges.size() + 2);
  }
}

const float R3 = 0.57735026f;  // 1 / sqrt(3)
const float R2 = 0.70710677f;  // 1 / sqrt(2)

INSTANTIATE_TEST_SUITE_P(
    Cube, ClipHullPlanes,
    ::testing::Values(PlaneCase{"RemoveAll", {0, 0, 1}, -2.0f, 0, 0, 0, 0, 0.0f, false},
                      PlaneCase{"AxisCutThroughMiddle", {0, 0, 1}, 0.0f, 8, 4, 6, 4, 0.5f, true},
                      PlaneCase{"AxisCutOffCentre", {1, 0, 0}, 0.25f, 8, 4, 6, 4, 0.75f, true},
                      PlaneCase{"DiagonalCutAcrossAllFaces", {R3, R3, R3}, 0.0f, 10, 4, 7, 6, 0.5f, true},
                      // Cuts off the corner (-0.5, -0.5, -0.5) with legs of 0.25.
                      PlaneCase{"CornerCut", {-R3, -R3, -R3}, 1.25f * R3, 10, 7, 7, 3, 1.0f - 1.0f / 384.0f, true},
                      // Through four vertices: no new vertex; the two faces that only
                      // touch the plane along an edge collapse to zero area.
                      PlaneCase{"CutThroughVertices", {R2, R2, 0}, 0.0f, 6, 6, 7, 4, 0.5f, false},
                      // Within HULL_EPSILON above the bottom face: crossings snap to the
                      // bottom corners.
                      PlaneCase{"SnapToVertices", {0, 0, 1}, -0.5f + 5e-6f, 4, 4, 6, 4, 0.0f, false}),
    [](const auto& info) { return info.param.name; });

TEST(ClipHull, PlaneKeepingEveryVertexLeavesTheHullUnchanged) {
  const HullBuffer cube = unit_cube();
  for (const float offset : {2.0f, 0.5f, 0.5f - 5e-6f}) {
    HullBuffer out;
    ClipScratch scratch;
    clip_hull(hull_view(cube), {0, 0, 1}, offset, out, scratch);
    EXPECT_TRUE(same_bits(out.vertices, cube.vertices)) << offset;
    EXPECT_EQ(out.faces, cube.faces) << offset;
    EXPECT_EQ(out.counted_faces, 6u);
    EXPECT_EQ(out.box_min, cube.box_min);
    EXPECT_EQ(out.box_max, cube.box_max);
  }
}

TEST(ClipHull, RemovingEverythingClearsTheBox) {
  HullBuffer out;
  ClipScratch scratch;
  out.box_min = {1, 2, 3};
  clip_hull(hull_view(unit_cube()), {1, 0, 0}, -1.0f, out, scratch);
  EXPECT_TRUE(out.vertices.empty());
  EXPECT_TRUE(out.faces.empty());
  EXPECT_EQ(out.counted_faces, 0u);
  EXPECT_EQ(out.box_min, Vec3{});
  EXPECT_EQ(out.box_max, Vec3{});
}

TEST(ClipHull, CrossingPointRoundsOnceAsOneFusedMultiplyAdd) {
  // Edge A -> B crosses z = 0 at t = 0.25, so the crossing's x is
  // A.x * 0.75 + B.x * 0.25 with B.x * 0.25 = -2^-30 exactly. With
  // A.x = 1 + 2^-23 the exact value is 0.75 + 1.5 ulp - 2^-30 (ulp = 2^-24
  // near 0.75), which rounds once to 0.75 + 1 ulp. Rounding A.x * 0.75 first
  // lands on the tie 0.75 + 1.5 ulp, goes to the even 0.75 + 2 ulp and stays.
  HullBuffer triangle;
  triangle.vertices = {{1.00000012f, 0.0f, -0.25f}, {-0x1p-28f, 0.0f, 0.75f}, {0.0f, 1.0f, -0.25f}};
  triangle.faces = {3, 0, 1, 2};
  triangle.counted_faces = 1;
  HullBuffer out;
  ClipScratch scratch;
  clip_hull(hull_view(triangle), {0, 0, 1}, 0.0f, out, scratch);
  // The kept corners A and C, then the crossings on A-B and B-C.
  ASSERT_EQ(out.vertices.size(), 4u);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(out.vertices[2].x), 0x3f400001u);
  EXPECT_EQ(out.vertices[2].y, 0.0f);
  EXPECT_EQ(out.vertices[2].z, 0.0f);
}

TEST(ClipHull, BoxIsTheVertexBoundsToTheBit) {
  // Zeros of both signs, met in either order on each axis: the box keeps the
  // first of equal values, as vertex_bounds does, whatever way it is taken.
  const float z = 0.0f;
  const float m = -0.0f;
  const std::vector<Vec3> corner_sets[] = {
      {{m, z, m}, {z, m, z}, {1, z, z}, {z, 1, m}},
      {{z, m, z}, {m, z, m}, {1, m, m}, {m, 1, z}},
      {{-1, m, z}, {z, -1, m}, {m, z, -1}, {z, m, z}},
  };
  for (const std::vector<Vec3>& corners : corner_sets) {
    HullBuffer tetrahedron;
    tetrahedron.vertices = corners;
    tetrahedron.faces = {3, 0, 2, 1, 3, 0, 1, 3, 3, 0, 3, 2, 3, 1, 2, 3};
    tetrahedron.counted_faces = 4;
    HullBuffer out;
    ClipScratch scratch;
    clip_hull(hull_view(tetrahedron), {0, 0, 1}, 2.0f, out, scratch);
    ASSERT_TRUE(same_bits(out.vertices, corners));
    const RigidBody::Aabb box = vertex_bounds(corners);
    EXPECT_TRUE(same_bits({out.box_min, out.box_max}, {box.min, box.max}));
  }
}

TEST(ClipHull, CapFacesOfEarlierClipsAreNotCounted) {
  // z <= 0 then x <= 0: the +x face goes, the first cap is clipped again but
  // stays uncounted, and a second cap follows.
  HullBuffer first, second;
  ClipScratch scratch;
  clip_hull(hull_view(unit_cube()), {0, 0, 1}, 0.0f, first, scratch);
  ASSERT_EQ(first.counted_faces, 5u);
  clip_hull(hull_view(first), {1, 0, 0}, 0.0f, second, scratch);
  EXPECT_EQ(second.counted_faces, 4u);  // -x, -y, +y, -z
  const std::vector<Face> faces = faces_of(second);
  ASSERT_EQ(faces.size(), 6u);
  EXPECT_NEAR(unit(newell(second, faces[4])).z, 1.0f, 1e-6f);  // the first cap
  EXPECT_NEAR(unit(newell(second, faces[5])).x, 1.0f, 1e-6f);  // the new cap
  EXPECT_EQ(second.vertices.size(), 8u);
  EXPECT_EQ(second.box_max, (Vec3{0.0f, 0.5f, 0.0f}));
}

TEST(ClipHull, WarmScratchGivesTheSameResultWithoutAllocating) {
  const HullBuffer a = hull_of(test::prism_mesh(12, 1.0f, 2.0f));
  const HullBuffer b = unit_cube();
  const Vec3 n = unit({0.3f, -0.5f, 0.8f});

  HullBuffer fresh_out;
  ClipScratch fresh;
  clip_hull(hull_view(a), n, 0.1f, fresh_out, fresh);

  // Leave the scratch full of another clip's state, then repeat.
  HullBuffer out, other;
  ClipScratch scratch;
  clip_hull(hull_view(b), unit({1, 1, 0}), 0.2f, other, scratch);
  clip_hull(hull_view(a), n, 0.1f, out, scratch);
  EXPECT_TRUE(same_bits(out.vertices, fresh_out.vertices));
  EXPECT_EQ(out.faces, fresh_out.faces);
  EXPECT_EQ(out.counted_faces, fresh_out.counted_faces);

  // The narrow phase's pattern: alternate two buffers through many planes.
  const Vec3 planes[] = {unit({0.3f, -0.5f, 0.8f}), unit({-1, 0.2f, 0.1f}), unit({0, 1, -1})};
  HullBuffer ping, pong;
  const auto clip_three = [&] {
    clip_hull(hull_view(a), planes[0], 0.3f, ping, scratch);
    clip_hull(hull_view(ping), planes[1], 0.4f, pong, scratch);
    clip_hull(hull_view(pong), planes[2], 0.2f, ping, scratch);
  };
  clip_three();
  {
    test::AllocationCount counting;
    clip_three();
    EXPECT_EQ(counting.allocations(), 0u);
  }
}

// Folds a hull's bits into a 64-bit FNV-1a digest: vertex count and bits,
// face list, counted faces, box.
std::uint64_t fold(std::uint64_t h, std::uint32_t word) {
  for (int k = 0; k < 4; ++k) {
    h = (h ^ ((word >> (8 * k)) & 0xffu)) * 0x100000001b3ull;
  }
  return h;
}

std::uint64_t fold(std::uint64_t h, const HullBuffer& hull) {
  h = fold(h, static_cast<std::uint32_t>(hull.vertices.size()));
  for (const Vec3 v : hull.vertices) {
    for (const float f : {v.x, v.y, v.z}) h = fold(h, std::bit_cast<std::uint32_t>(f));
  }
  h = fold(h, static_cast<std::uint32_t>(hull.faces.size()));
  for (const std::int32_t f : hull.faces) h = fold(h, static_cast<std::uint32_t>(f));
  h = fold(h, static_cast<std::uint32_t>(hull.counted_faces));
  for (const float f :
       {hull.box_min.x, hull.box_min.y, hull.box_min.z, hull.box_max.x, hull.box_max.y, hull.box_max.z}) {
    h = fold(h, std::bit_cast<std::uint32_t>(f));
  }
  return h;
}

struct ChainCase {
  std::string name;
  HullBuffer start;
  std::uint64_t expected;
};

void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.name; }

// A convex solid with faces of three to six corners: the cube with three
// corners cut off and one edge bevelled.
HullBuffer cut_cube() {
  HullBuffer hull = unit_cube();
  HullBuffer out;
  ClipScratch scratch;
  const Vec3 cuts[] = {{R3, R3, R3}, {-R3, R3, -R3}, {R3, -R3, -R3}, {0, -R2, R2}};
  for (const Vec3 n : cuts) {
    clip_hull(hull_view(hull), n, 0.6f, out, scratch);
    std::swap(hull, out);
  }
  return hull;
}

class ClipHullChains : public ::testing::TestWithParam<ChainCase> {};

// Chains of clips as the narrow phase makes them (each output the next
// input), by planes of awkward directions at offsets across the hull,
// exactly through a vertex and within a few HULL_EPSILON of one, so that
// crossings snap, faces collapse and caps meet at shared corners. Every
// output's bits are folded into one pinned digest, which the processor's
// fused multiply-add and the software one must give alike.
TEST_P(ClipHullChains, GiveTheRecordedBits) {
  const ChainCase& c = GetParam();
  for (const bool hardware : {true, false}) {
    set_hardware_fma_allowed(hardware);
    std::uint32_t state = 12345u;
    const auto next = [&state] {
      state = state * 1664525u + 1013904223u;
      return state >> 8;
    };
    std::uint64_t digest = 0xcbf29ce484222325ull;
    HullBuffer ping, pong;
    ClipScratch scratch;
    for (int chain = 0; chain < 300; ++chain) {
      const HullBuffer* current = &c.start;
      for (int link = 0; link < 6 && !current->vertices.empty(); ++link) {
        const Vec3 raw{static_cast<float>(next() % 17) - 8.0f, static_cast<float>(next() % 17) - 8.0f,
                       static_cast<float>(next() % 17) - 8.0f};
        if (length_squared(raw) == 0.0f) continue;
        const Vec3 n = raw / length(raw);
        const Vec3 corner = current->vertices[next() % current->vertices.size()];
        float offset = dot(corner, n);
        switch (next() % 4) {
          case 0: break;
          case 1: offset += (static_cast<float>(next() % 7) - 3.0f) * 4e-6f; break;
          default: offset -= static_cast<float>(next() % 1000) * 1e-3f; break;
        }
        HullBuffer& out = (link % 2 == 0) ? ping : pong;
        clip_hull(hull_view(*current), n, offset, out, scratch);
        digest = fold(digest, out);
        current = &out;
      }
    }
    EXPECT_EQ(digest, c.expected) << std::hex << digest << (hardware ? " (hardware fma)" : " (software fma)");
  }
  set_hardware_fma_allowed(true);
}

HullBuffer tetrahedron() {
  HullBuffer hull;
  hull.vertices = {{-0.5f, -0.25f, -0.3f}, {0.7f, -0.1f, -0.2f}, {0.1f, 0.8f, -0.4f}, {0.05f, 0.1f, 0.9f}};
  hull.faces = {3, 0, 2, 1, 3, 0, 1, 3, 3, 0, 3, 2, 3, 1, 2, 3};
  hull.counted_faces = 4;
  hull.box_min = {-0.5f, -0.25f, -0.4f};
  hull.box_max = {0.7f, 0.8f, 0.9f};
  return hull;
}

INSTANTIATE_TEST_SUITE_P(
    Hulls, ClipHullChains,
    ::testing::Values(ChainCase{"Cube", unit_cube(), 0xd5a9a14433b1221eull},
                      ChainCase{"Slab", hull_of(centred_box(3.0f, 0.25f, 1.5f)), 0xfbdb6a1c268c1300ull},
                      ChainCase{"CutCube", cut_cube(), 0xa0fbf02832c7286full},
                      ChainCase{"Tetrahedron", tetrahedron(), 0x278feb7a2d9a66b0ull},
                      ChainCase{"FlatQuad", hull_of(test::flat_quad(-1, -1, 1, 1)), 0x0cb1d82f19bf9266ull}),
    [](const auto& info) { return info.param.name; });

// Where every vertex is a face corner (checked, or known from
// vertices_on_faces), clip_hull numbers the output vertices before it clips
// the faces, and falls back to renumbering where a crossing snaps to an outer
// vertex; a vertex on no face sends it the renumbering way from the start.
// The hull as it is, marked, and with a vertex on no face put first must all
// give the same bits.
struct NumberingCase {
  std::string name;
  HullBuffer hull;
  Vec3 normal;  // unit
  float offset;
};

void PrintTo(const NumberingCase& c, std::ostream* os) { *os << c.name; }

class ClipHullNumbering : public ::testing::TestWithParam<NumberingCase> {};

// The hull with a vertex on no face put before the others.
HullBuffer with_stray_vertex(const HullBuffer& hull) {
  HullBuffer stray = hull;
  stray.vertices_on_faces = false;
  stray.vertices.insert(stray.vertices.begin(), Vec3{0.0f, 0.0f, 0.0f});
  for (std::size_t at = 0; at < stray.faces.size(); at += stray.faces[at] + 1) {
    for (std::int32_t k = 1; k <= stray.faces[at]; ++k) ++stray.faces[at + k];
  }
  return stray;
}

TEST_P(ClipHullNumbering, EveryWayGivesTheSameBits) {
  const NumberingCase& c = GetParam();
  HullBuffer marked = c.hull;
  marked.vertices_on_faces = true;
  const HullBuffer stray = with_stray_vertex(c.hull);
  HullBuffer plain_out;
  ClipScratch scratch;
  clip_hull(hull_view(c.hull), c.normal, c.offset, plain_out, scratch);
  EXPECT_TRUE(plain_out.vertices_on_faces);
  for (const HullBuffer* input : {static_cast<const HullBuffer*>(&marked), &stray}) {
    HullBuffer out;
    clip_hull(hull_view(*input), c.normal, c.offset, out, scratch);
    EXPECT_TRUE(same_bits(out.vertices, plain_out.vertices));
    EXPECT_EQ(out.faces, plain_out.faces);
    EXPECT_EQ(out.counted_faces, plain_out.counted_faces);
    EXPECT_TRUE(same_bits({out.box_min, out.box_max}, {plain_out.box_min, plain_out.box_max}));
    EXPECT_TRUE(out.vertices_on_faces);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Hulls, ClipHullNumbering,
    ::testing::Values(
        NumberingCase{"ObliqueCut", cut_cube(), unit({0.3f, -0.5f, 0.8f}), 0.1f},
        NumberingCase{"Prism", hull_of(test::prism_mesh(12, 1.0f, 2.0f)), unit({-1, 0.2f, 0.1f}), 0.4f},
        NumberingCase{"ThroughVertices", unit_cube(), {R2, R2, 0}, 0.0f},
        // Within HULL_EPSILON above the bottom face: crossings snap to
        // inner corners.
        NumberingCase{"SnapToInnerCorners", unit_cube(), {0, 0, 1}, -0.5f + 5e-6f},
        // The top corners lie 1.5e-5 outside, 2 above the bottom ones:
        // the side edges' crossings snap to them, so they are kept.
        NumberingCase{"SnapToOuterCorners", hull_of(centred_box(1.0f, 1.0f, 2.0f)), {0, 0, 1}, 1.0f - 1.5e-5f},
        NumberingCase{"RemoveAll", unit_cube(), {1, 0, 0}, -1.0f}),
    [](const auto& info) { return info.param.name; });

TEST(ClipHull, VertexOnNoFaceIsDropped) {
  const HullBuffer cube = with_stray_vertex(unit_cube());
  for (const float offset : {2.0f, 0.25f}) {
    HullBuffer out;
    ClipScratch scratch;
    clip_hull(hull_view(cube), {0, 0, 1}, offset, out, scratch);
    EXPECT_EQ(out.vertices.size(), 8u) << offset;
    EXPECT_EQ(std::count(out.vertices.begin(), out.vertices.end(), Vec3{}), 0) << offset;
  }
}

TEST(ClipHullDeathTest, RefusesBadInput) {
  HullBuffer cube = unit_cube();
  ClipScratch scratch;
  EXPECT_DEATH(clip_hull(hull_view(cube), {0, 0, 1}, 0.0f, cube, scratch), "internal error: .*same buffer");
  HullBuffer bad = unit_cube();
  bad.faces[2] = 8;
  HullBuffer out;
  EXPECT_DEATH(clip_hull(hull_view(bad), {0, 0, 1}, 0.0f, out, scratch), "internal error: .*out of range");
  bad.faces = {5, 0, 1, 2};
  EXPECT_DEATH(clip_hull(hull_view(bad), {0, 0, 1}, 0.0f, out, scratch), "internal error: .*malformed");
  const float one_distance[] = {0.0f};
  EXPECT_DEATH(clip_hull(hull_view(cube), {0, 0, 1}, 0.0f, one_distance, out, scratch),
               "internal error: .*distances do not match");
}

struct SlicePlane {
  Vec3 normal;
  float offset;
};

TEST(RigidBodySlice, ScaledPlaneCutsBitForBit) {
  RigidBody body = set_up(test::prism_mesh(7, 1.0f, 1.5f));
  const SlicePlane planes[] = {
      {{0, 0, 1}, 1.0f}, {{1, 2, 3}, 0.3f}, {{-0.4f, 0.1f, 0.7f}, -0.05f}, {{3, -1, 0.5f}, 1.7f}};
  for (const SlicePlane p : planes) {
    const std::optional<RigidBody> once = body.slice(p.normal, p.offset);
    const std::optional<RigidBody> twice = body.slice(p.normal * 2.0f, p.offset * 2.0f);
    ASSERT_TRUE(once.has_value());
    ASSERT_TRUE(twice.has_value());
    EXPECT_TRUE(same_bits(once->vertices, twice->vertices));
    EXPECT_EQ(once->faces, twice->faces);
  }
}

TEST(RigidBodySlice, GivesAFreshBodyInTheSlicedFrame) {
  RigidBody body = set_up(centred_box(2.0f, 2.0f, 2.0f));
  body.position = {5, 6, 7};
  body.orientation = {0.0f, 0.0f, R2, R2};
  body.colour = 0xff00ff00u;
  body.is_static = 1;
  const std::optional<RigidBody> half = body.slice({0, 0, 3}, 0.0f);
  ASSERT_TRUE(half.has_value());
  EXPECT_EQ(half->position, Vec3{});
  EXPECT_EQ(half->orientation, Quat{});
  EXPECT_EQ(half->colour, 0xffffffffu);
  EXPECT_EQ(half->is_static, 0);
  EXPECT_EQ(half->face_count, 0u);  // not set up
  EXPECT_EQ(half->face_starts.size(), 6u);
  for (const Vec3 v : half->vertices) {
    EXPECT_LE(v.z, 1e-6f);
    EXPECT_GE(v.z, -1.0f - 1e-6f);
  }
  RigidBody piece = *half;
  piece.compute_mass_properties();
  EXPECT_NEAR(piece.mass, 4.0f, 1e-4f);
}

TEST(RigidBodySlice, NothingLeftGivesNothing) {
  const RigidBody body = set_up(centred_box(1.0f, 1.0f, 1.0f));
  EXPECT_FALSE(body.slice({0, 0, 1e-6f}, 0.0f).has_value());  // no usable normal
  EXPECT_FALSE(body.slice({0, 0, 0}, 0.0f).has_value());
  EXPECT_FALSE(body.slice({0, 2, 0}, -3.0f).has_value());  // everything outside
}

struct PointCase {
  std::string name;
  Vec3 point;
  bool inside;
};

void PrintTo(const PointCase& c, std::ostream* os) { *os << c.name; }

class ContainsPoint : public ::testing::TestWithParam<PointCase> {};

TEST_P(ContainsPoint, CubeWithTolerance) {
  // The set-up cube's faces sit at +-0.5 to within a few 1e-7.
  const RigidBody cube = set_up(centred_box(1.0f, 1.0f, 1.0f));
  EXPECT_EQ(cube.contains_point(GetParam().point), GetParam().inside);
}

INSTANTIATE_TEST_SUITE_P(Points, ContainsPoint,
                         ::testing::Values(PointCase{"Origin", {0, 0, 0}, true},
                                           PointCase{"Corner", {0.5f, 0.5f, 0.5f}, true},
                                           PointCase{"JustOutsideWithinTolerance", {0.5f + 5e-6f, 0, 0}, true},
                                           PointCase{"BeyondTolerance", {0, -0.5f - 3e-5f, 0}, false},
                                           PointCase{"OneUnitOutside", {0, 0, 1.5f}, false},
                                           PointCase{"OutsideAlongDiagonal", {0.4f, 0.4f, -0.6f}, false}),
                         [](const auto& info) { return info.param.name; });

TEST(ContainsPointEdgeCases, DegenerateFacesAndEmptyBodies) {
  // A body without faces contains everything.
  EXPECT_TRUE(set_up(RigidBody::from_mesh({}, {})).contains_point({100, 0, 0}));
  // A flat quad's only face bounds one side; a zero-area face is ignored.
  RigidBody quad = RigidBody::from_mesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {4, 0, 1, 2, 3, 3, 0, 0, 0});
  quad.build_hull_features();
  quad.face_count = 2;
  EXPECT_TRUE(quad.contains_point({5, 5, -3}));
  EXPECT_FALSE(quad.contains_point({0.5f, 0.5f, 0.1f}));
}

}  // namespace
}  // namespace kolvark
