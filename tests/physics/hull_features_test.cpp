#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <numeric>
#include <ostream>
#include <string>
#include <vector>

#include "physics/mesh_fixtures.hpp"
#include "physics/rigid_body.hpp"

namespace kolvark {

void PrintTo(const HullEdge& e, std::ostream* os) {
  *os << "{" << e.face_a << ", " << e.face_b << ", " << e.from_vertex << ", " << e.to_vertex << "}";
}

namespace {

using test::box_mesh;
using test::centred_box;
using test::prism_mesh;
using test::set_up;

// Positions in `faces` of the corners of face f.
std::vector<std::size_t> corners_of(const RigidBody& body, std::size_t f) {
  std::vector<std::size_t> corners;
  const std::size_t start = body.face_starts[f];
  for (std::int32_t k = 0; k < body.faces[start]; ++k) corners.push_back(start + 1 + k);
  return corners;
}

std::size_t corner_of_vertex(const RigidBody& body, std::size_t f, std::uint32_t v) {
  for (const std::size_t c : corners_of(body, f)) {
    if (static_cast<std::uint32_t>(body.faces[c]) == v) return c;
  }
  ADD_FAILURE() << "vertex " << v << " is not on face " << f;
  return 0;
}

float distance(Vec3 a, Vec3 b) { return length(a - b); }
float distance(Vec2 a, Vec2 b) { return std::hypot(a.x - b.x, a.y - b.y); }

RigidBody with_features(RigidBody body) {
  body.build_hull_features();
  return body;
}

TEST(HullFeatures, CubeNormalsAndEdges) {
  const RigidBody cube = with_features(centred_box(1.0f, 1.0f, 1.0f));
  // Axis-aligned faces with coordinates +-0.5 give exact Newell sums.
  const std::vector<Vec3> normals = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
  EXPECT_EQ(cube.face_normals, normals);

  ASSERT_EQ(cube.hull_edges.size(), 12u);
  std::vector<std::uint64_t> pairs;
  for (const HullEdge& e : cube.hull_edges) {
    EXPECT_NE(e.face_a, e.face_b);
    // from -> to are consecutive corners of face_a and of face_b the other way.
    const auto consecutive = [&](std::uint64_t f, std::uint32_t from, std::uint32_t to) {
      const std::vector<std::size_t> c = corners_of(cube, f);
      for (std::size_t k = 0; k < c.size(); ++k) {
        if (static_cast<std::uint32_t>(cube.faces[c[k]]) == from &&
            static_cast<std::uint32_t>(cube.faces[c[(k + 1) % c.size()]]) == to) {
          return true;
        }
      }
      return false;
    };
    EXPECT_TRUE(consecutive(e.face_a, e.from_vertex, e.to_vertex));
    EXPECT_TRUE(consecutive(e.face_b, e.to_vertex, e.from_vertex));
    // Both faces' normals are perpendicular to the edge.
    const Vec3 d = cube.vertices[e.to_vertex] - cube.vertices[e.from_vertex];
    EXPECT_EQ(dot(d, cube.face_normals[e.face_a]), 0.0f);
    EXPECT_EQ(dot(d, cube.face_normals[e.face_b]), 0.0f);
    pairs.push_back(std::min(e.from_vertex, e.to_vertex) * 64u + std::max(e.from_vertex, e.to_vertex));
  }
  std::sort(pairs.begin(), pairs.end());
  EXPECT_EQ(std::unique(pairs.begin(), pairs.end()), pairs.end());
}

struct EdgeCase {
  std::string name;
  std::vector<Vec3> vertices;
  std::vector<std::int32_t> faces;
  std::vector<HullEdge> expected;
};

void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.name; }

class HullEdges : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(HullEdges, OnlyManifoldEdgesInFirstAppearanceOrder) {
  const EdgeCase& c = GetParam();
  const RigidBody body = with_features(RigidBody::from_mesh(c.vertices, c.faces));
  EXPECT_EQ(body.hull_edges, c.expected);
}

const std::vector<Vec3> TETRA = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};

INSTANTIATE_TEST_SUITE_P(
    Meshes, HullEdges,
    ::testing::Values(
        // Faces 0 (0 2 1), 1 (0 1 3), 2 (1 2 3), 3 (0 3 2): edges in the order
        // their vertex pairs first occur walking the faces.
        EdgeCase{"Tetrahedron",
                 TETRA,
                 {3, 0, 2, 1, 3, 0, 1, 3, 3, 1, 2, 3, 3, 0, 3, 2},
                 {{0, 3, 0, 2}, {0, 2, 2, 1}, {0, 1, 1, 0}, {1, 2, 1, 3}, {1, 3, 3, 0}, {2, 3, 2, 3}}},
        // A fin (1 2 4) on edge {1, 2} makes it three-faced; the fin's other
        // edges are boundary edges.
        EdgeCase{"ThreeFacesOnOneEdge",
                 TETRA,
                 {3, 0, 2, 1, 3, 0, 1, 3, 3, 1, 2, 3, 3, 0, 3, 2, 3, 1, 2, 4},
                 {{0, 3, 0, 2}, {0, 1, 1, 0}, {1, 2, 1, 3}, {1, 3, 3, 0}, {2, 3, 2, 3}}},
        // Without face 3 the edges {0, 2}, {0, 3}, {2, 3} are boundary edges.
        EdgeCase{
            "OpenMesh", TETRA, {3, 0, 2, 1, 3, 0, 1, 3, 3, 1, 2, 3}, {{0, 2, 2, 1}, {0, 1, 1, 0}, {1, 2, 1, 3}}},
        // Two faces running along 0 -> 1 the same way.
        EdgeCase{"SameDirection", TETRA, {3, 0, 1, 2, 3, 0, 1, 3}, {}},
        // A repeated corner makes no edge of its own.
        EdgeCase{"RepeatedCorner",
                 TETRA,
                 {4, 0, 2, 2, 1, 3, 0, 1, 3, 3, 1, 2, 3, 3, 0, 3, 2},
                 {{0, 3, 0, 2}, {0, 2, 2, 1}, {0, 1, 1, 0}, {1, 2, 1, 3}, {1, 3, 3, 0}, {2, 3, 2, 3}}}),
    [](const auto& info) { return info.param.name; });

TEST(HullFeatures, DegenerateFaceHasZeroNormal) {
  // Face 1 is a sliver whose corners lie on one line.
  const RigidBody body =
      with_features(RigidBody::from_mesh({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}}, {3, 0, 1, 3, 3, 0, 1, 2}));
  EXPECT_EQ(body.face_normals[0], (Vec3{0, 0, 1}));
  EXPECT_EQ(body.face_normals[1], Vec3{});
}

TEST(StaticTextureData, WorldAlignedAndContinuousAcrossBodies) {
  // Two static tiles side by side, the second turned a quarter about z: their
  // top faces must map world points to the same texture coordinates.
  const Quat quarter{0.0f, 0.0f, 0.70710677f, 0.70710677f};
  std::vector<RigidBody> tiles;
  for (int i = 0; i < 2; ++i) {
    RigidBody tile = centred_box(2.0f, 2.0f, 0.5f);
    tile.is_static = 1;
    tile.position = {1.0f + 2.0f * static_cast<float>(i), 3.0f, -0.25f};
    if (i == 1) tile.orientation = quarter;
    tile.compute_mass_properties();
    tiles.push_back(std::move(tile));
  }
  for (const RigidBody& tile : tiles) {
    for (std::size_t f = 0; f < tile.face_count; ++f) {
      for (const std::size_t c : corners_of(tile, f)) {
        const Vec3 t = tile.corner_tangents[c];
        EXPECT_NEAR(length_squared(t), 1.0f, 1e-5f);
        EXPECT_NEAR(dot(t, tile.face_normals[f]), 0.0f, 1e-6f);
      }
    }
    // Top face (+z): u and v are half the world x and y.
    for (const std::size_t c : corners_of(tile, 5)) {
      const Vec3 world = rotate_vector(tile.orientation, tile.vertices[tile.faces[c]]) + tile.position;
      EXPECT_NEAR(tile.corner_uvs[c].x, world.x * 0.5f, 1e-5f);
      EXPECT_NEAR(tile.corner_uvs[c].y, world.y * 0.5f, 1e-5f);
      const Vec3 world_tangent = rotate_vector(tile.orientation, tile.corner_tangents[c]);
      EXPECT_NEAR(world_tangent.x, 1.0f, 1e-5f);
    }
  }
  // Side faces of an unrotated tile: +x uses (y, z), +y uses (x, z).
  const RigidBody& first = tiles[0];
  for (const std::size_t c : corners_of(first, 1)) {
    const Vec3 world = first.vertices[first.faces[c]] + first.position;
    EXPECT_NEAR(first.corner_uvs[c].x, world.y * 0.5f, 1e-5f);
    EXPECT_NEAR(first.corner_uvs[c].y, world.z * 0.5f, 1e-5f);
  }
}

// Union-find over faces joined by the hull edges across which both end
// corners have the same texture coordinates in the two faces.
std::size_t texture_components(const RigidBody& body, std::size_t* seamless_edges) {
  std::vector<std::size_t> parent(body.face_count);
  std::iota(parent.begin(), parent.end(), 0);
  const std::function<std::size_t(std::size_t)> root = [&](std::size_t f) {
    return parent[f] == f ? f : parent[f] = root(parent[f]);
  };
  *seamless_edges = 0;
  for (const HullEdge& e : body.hull_edges) {
    bool same = true;
    for (const std::uint32_t v : {e.from_vertex, e.to_vertex}) {
      same = same && distance(body.corner_uvs[corner_of_vertex(body, e.face_a, v)],
                              body.corner_uvs[corner_of_vertex(body, e.face_b, v)]) < 1e-5f;
    }
    if (!same) continue;
    ++*seamless_edges;
    parent[root(e.face_a)] = root(e.face_b);
  }
  std::size_t components = 0;
  for (std::size_t f = 0; f < body.face_count; ++f) components += root(f) == f;
  return components;
}

struct UnfoldCase {
  std::string name;
  std::function<RigidBody()> make;
};

void PrintTo(const UnfoldCase& c, std::ostream* os) { *os << c.name; }

class UnfoldedTextureData : public ::testing::TestWithParam<UnfoldCase> {};

TEST_P(UnfoldedTextureData, FacesUnfoldWithoutDistortionAndJoinAcrossEdges) {
  const RigidBody body = set_up(GetParam().make());
  for (std::size_t f = 0; f < body.face_count; ++f) {
    const std::vector<std::size_t> c = corners_of(body, f);
    const std::size_t count_entry = body.face_starts[f];
    EXPECT_EQ(body.corner_uvs[count_entry], Vec2{});
    EXPECT_EQ(body.corner_tangents[count_entry], Vec3{});
    double signed_area = 0.0;
    for (std::size_t k = 0; k < c.size(); ++k) {
      const std::size_t next = c[(k + 1) % c.size()];
      EXPECT_NEAR(length_squared(body.corner_tangents[c[k]]), 0.25f, 1e-6f);
      EXPECT_NEAR(dot(body.corner_tangents[c[k]], body.face_normals[f]), 0.0f, 1e-6f);
      // The texture plane is the face plane at half scale.
      EXPECT_NEAR(distance(body.corner_uvs[c[k]], body.corner_uvs[next]),
                  0.5f * distance(body.vertices[body.faces[c[k]]], body.vertices[body.faces[next]]), 1e-5f);
      const Vec2 a = body.corner_uvs[c[k]], b = body.corner_uvs[next];
      signed_area += static_cast<double>(a.x * b.y) - static_cast<double>(b.x * a.y);
    }
    // Counter-clockwise from outside stays counter-clockwise in the texture.
    EXPECT_GT(signed_area, 0.0) << "face " << f;
  }
  std::size_t seamless = 0;
  EXPECT_EQ(texture_components(body, &seamless), 1u);
  EXPECT_GE(seamless, body.face_count - 1);
  // A closed hull has seams: not every edge can be crossed without a jump.
  EXPECT_LT(seamless, body.hull_edges.size());
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, UnfoldedTextureData,
    ::testing::Values(UnfoldCase{"Cube", [] { return centred_box(1.0f, 1.0f, 1.0f); }},
                      UnfoldCase{"Box",
                                 [] {
                                   return box_mesh({0, 0, 0}, {1.0f, 2.0f, 3.0f});
                                 }},
                      UnfoldCase{"Cylinder", [] { return prism_mesh(24, 0.5f, 2.0f); }},
                      UnfoldCase{"Wedge",
                                 [] {
                                   return RigidBody::from_mesh(
                                       {{0, 0, 0}, {2, 0, 0}, {0, 1, 0}, {0, 0, 1}, {2, 0, 1}, {0, 1, 1}},
                                       {3, 0, 2, 1, 3, 3, 4, 5, 4, 0, 1, 4, 3, 4, 1, 2, 5, 4, 4, 2, 0, 3, 5});
                                 }}),
    [](const auto& info) { return info.param.name; });

TEST(UnfoldedTextureData, LargestFaceIsTheSeed) {
  // Faces 0 and 1 (normal to x, 2 by 3) are the largest; the first wins and
  // its u axis runs along its longest edge (length 3, along z).
  const RigidBody box = set_up(box_mesh({0, 0, 0}, {1.0f, 2.0f, 3.0f}));
  const std::vector<std::size_t> seed = corners_of(box, 0);
  const Vec3 t = box.corner_tangents[seed[0]];
  EXPECT_NEAR(std::fabs(t.z), 0.5f, 1e-6f);
  bool has_origin_corner = false;
  for (const std::size_t c : seed) {
    has_origin_corner = has_origin_corner || box.corner_uvs[c] == Vec2{};
  }
  EXPECT_TRUE(has_origin_corner);
}

TEST(UnfoldedTextureData, ZeroLengthEdgesGiveZeroData) {
  const Vec3 p{0.25f, -1.0f, 2.0f};
  const RigidBody collapsed =
      with_features(RigidBody::from_mesh({p, p, p, p}, {3, 0, 1, 2, 3, 0, 3, 1, 3, 1, 3, 2, 3, 0, 2, 3}));
  for (const Vec2 uv : collapsed.corner_uvs) EXPECT_EQ(uv, Vec2{});
  for (const Vec3 t : collapsed.corner_tangents) EXPECT_EQ(t, Vec3{});
}

}  // namespace
}  // namespace kolvark
