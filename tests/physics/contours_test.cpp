/*
 * Extracts silhouette records from posed bodies and compares them with outlines worked out
 * independently. A record is a run of floats, eight of header and then three per point, so the
 * point count at its head is what leads parse to the next record. The geometric tests pose a body,
 * choose a light frame, extract, parse, and measure the loop with signed_area2. hull_area2
 * supplies an expected area straight from projected vertices. Later tests cover bodies without an
 * outline, appending, record lengths, concurrent callers and memory reuse.
 */
#include "physics/contours.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <thread>
#include <vector>

#include "physics/light_frames.hpp"
#include "physics/mesh_fixtures.hpp"
#include "physics/rigid_body.hpp"
#include "support/allocation_counter.hpp"

namespace kolvark {
namespace {

// One parsed silhouette record.
struct Loop {
  // The header fields stand in record order because parse fills them by position. n keeps the
  // stored count apart from points.size(), so a test can compare the two.
  float n = 0;
  float owner = 0;
  float depth_min = 0, depth_max = 0;
  float u_min = 0, v_min = 0, u_max = 0, v_max = 0;
  std::vector<Vec3> points;  // (u, v, depth)
};

// Splits a record list, checking that every record is a complete loop.
std::vector<Loop> parse(const std::vector<float>& records) {
  std::vector<Loop> loops;
  std::size_t at = 0;
  while (at < records.size()) {
    const std::size_t length = contour_record_floats(records[at]);
    // contour_record_floats also gives a length for a count of 1, but extraction is expected to
    // produce loops only, and a loop needs at least three points.
    EXPECT_GE(records[at], 3.0f);
    EXPECT_LE(at + length, records.size());
    // Stopping here is essential: a rejected count has length 0, so the position would never
    // advance, and an overlong record would be read past the end.
    if (length < CONTOUR_HEADER_FLOATS || at + length > records.size()) {
      ADD_FAILURE() << "malformed record at " << at;
      break;
    }
    Loop loop{records[at],     records[at + 1], records[at + 2],
              records[at + 3], records[at + 4], records[at + 5],
              records[at + 6], records[at + 7], {}};
    // Points follow the eight header floats in steps of three. With n = 4 the length is 20 and k
    // takes the values 8, 11, 14 and 17.
    for (std::size_t k = at + 8; k < at + length; k += 3) {
      loop.points.push_back({records[k], records[k + 1], records[k + 2]});
    }
    loops.push_back(loop);
    at += length;
  }
  return loops;
}

// Twice the signed area of a loop in (u, v): positive when counter-clockwise.
double signed_area2(const std::vector<Vec3>& points) {
  double sum = 0.0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const Vec3& a = points[i];
    // The modulo joins the last point back to the first. For the square (0,0), (1,0), (1,1), (0,1)
    // the terms are 0, 1, 1, 0, giving 2, twice its area.
    const Vec3& b = points[(i + 1) % points.size()];
    sum +=
        static_cast<double>(a.x) * static_cast<double>(b.y) - static_cast<double>(b.x) * static_cast<double>(a.y);
  }
  return sum;
}

// Twice the area of the convex hull of points in (u, v) (monotone chain).
double hull_area2(std::vector<std::pair<double, double>> p) {
  // The points must not be empty, since the second pass starts from size() - 1. Sorting by u and
  // then v lets each chain be built in a single sweep.
  std::sort(p.begin(), p.end());
  // Cross product of o->a and o->b: positive for a left turn. Popping on zero as well drops
  // collinear and repeated points from the hull.
  const auto turn = [](auto o, auto a, auto b) {
    return (a.first - o.first) * (b.second - o.second) - (a.second - o.second) * (b.first - o.first);
  };
  std::vector<std::pair<double, double>> h(2 * p.size());
  std::size_t k = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    while (k >= 2 && turn(h[k - 2], h[k - 1], p[i]) <= 0) --k;
    h[k++] = p[i];
  }
  // The return sweep starts at the second-last point, because the last already ends the first
  // chain. The limit t keeps this sweep from popping points of that finished chain.
  for (std::size_t i = p.size() - 1, t = k + 1; i-- > 0;) {
    while (k >= t && turn(h[k - 2], h[k - 1], p[i]) <= 0) --k;
    h[k++] = p[i];
  }
  // The return sweep ends on the starting point again, so the final entry is a duplicate and is
  // cut off.
  h.resize(k - 1);
  double area = 0.0;
  for (std::size_t i = 0; i < h.size(); ++i) {
    const auto& a = h[i];
    const auto& b = h[(i + 1) % h.size()];
    area += a.first * b.second - b.first * a.second;
  }
  return area;
}

// A light frame around any unit direction, right-handed as the lights are.
LightFrame frame_for(Vec3 d) {
  d = d / length(d);
  // The reference must not be nearly parallel to d, or the cross product would shrink towards zero
  // before the division. For d = (0,0,1) the y axis is picked, giving u = (1,0,0) and v = (0,1,0).
  const Vec3 reference = std::fabs(d.z) < 0.9f ? Vec3{0, 0, 1} : Vec3{0, 1, 0};
  Vec3 u = cross(reference, d);
  u = u / length(u);
  return {d, u, cross(d, u)};
}

std::vector<float> contours_of(const RigidBody& body, std::uint64_t owner, const LightFrame& f) {
  std::vector<float> out;
  extract_contours(body, owner, f.direction, f.u_axis, f.v_axis, out);
  return out;
}

RigidBody unit_cube_at(Vec3 position, Quat orientation) {
  RigidBody cube = test::centred_box(1.0f, 1.0f, 1.0f);
  cube.position = position;
  cube.orientation = orientation;
  cube.compute_mass_properties();
  return cube;
}

// Needs a non-zero quaternion, because a zero length would turn the components into NaN.
Quat normalised(Quat q) {
  const float n = std::sqrt((q.x * q.x + q.y * q.y) + (q.z * q.z + q.w * q.w));
  return {q.x / n, q.y / n, q.z / n, q.w / n};
}

// Along an axis the outline is one face of area 1, so area2 is 2. The off-origin position shows
// that translation moves the depths but not the area.
TEST(Contours, CubeGivesOneLoopOfFourAlongAFaceAndSixAlongADiagonal) {
  struct Case {
    Vec3 direction;
    std::size_t loop_size;
    double area2;  // twice the loop's area in (u, v)
  };
  const Case cases[] = {
      {{0, 0, 1}, 4, 2.0},
      {{0, 0, -1}, 4, 2.0},
      {{1, 0, 0}, 4, 2.0},
      {{-1, 0, 0}, 4, 2.0},
      {{0, 1, 0}, 4, 2.0},
      {{0, -1, 0}, 4, 2.0},
      // A unit cube seen along a body diagonal is a regular hexagon of area sqrt(3).
      {{1, 1, 1}, 6, 2.0 * std::sqrt(3.0)},
      {{-1, 1, 1}, 6, 2.0 * std::sqrt(3.0)},
      {{1, -1, 1}, 6, 2.0 * std::sqrt(3.0)},
      {{1, 1, -1}, 6, 2.0 * std::sqrt(3.0)},
      {{-1, -1, -1}, 6, 2.0 * std::sqrt(3.0)},
  };
  const Vec3 position{3.0f, -2.0f, 5.0f};
  const RigidBody cube = unit_cube_at(position, Quat{});
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.direction.x << " " << c.direction.y << " " << c.direction.z);
    const LightFrame f = frame_for(c.direction);
    const std::vector<float> records = contours_of(cube, 17, f);
    const std::vector<Loop> loops = parse(records);
    ASSERT_EQ(loops.size(), 1u);
    const Loop& loop = loops[0];
    EXPECT_EQ(loop.n, static_cast<float>(c.loop_size));
    ASSERT_EQ(loop.points.size(), c.loop_size);
    // A square outline takes 8 + 12 = 20 floats and a hexagon 8 + 18 = 26, with nothing left over
    // after the loop.
    EXPECT_EQ(records.size(), 8 + 3 * c.loop_size);
    EXPECT_EQ(loop.owner, 17.0f);
    EXPECT_NEAR(signed_area2(loop.points), c.area2, 1e-4) << "loop must run counter-clockwise";

    // The depth range spans the whole cube even where the loop is one face.
    const float centre_depth = dot(f.direction, position);
    // Each axis adds its half edge of 0.5 times the size of the direction's component. Along z
    // that is 0.5, so the depths run from 4.5 to 5.5; along a diagonal it is about 0.866.
    const float half_depth =
        0.5f * ((std::fabs(f.direction.x) + std::fabs(f.direction.y)) + std::fabs(f.direction.z));
    EXPECT_NEAR(loop.depth_min, centre_depth - half_depth, 1e-5f);
    EXPECT_NEAR(loop.depth_max, centre_depth + half_depth, 1e-5f);

    float u_min = 1e30f, v_min = 1e30f, u_max = -1e30f, v_max = -1e30f;
    for (const Vec3& p : loop.points) {
      u_min = std::min(u_min, p.x);
      v_min = std::min(v_min, p.y);
      u_max = std::max(u_max, p.x);
      v_max = std::max(v_max, p.y);
      EXPECT_GE(p.z, loop.depth_min);
      EXPECT_LE(p.z, loop.depth_max);
    }
    // Exact equality is intended: the header bounds must be the extremes of the very u and v
    // values stored in the loop, without separate rounding.
    EXPECT_EQ(loop.u_min, u_min);
    EXPECT_EQ(loop.v_min, v_min);
    EXPECT_EQ(loop.u_max, u_max);
    EXPECT_EQ(loop.v_max, v_max);
  }
}

TEST(Contours, LoopIsTheOutlineOfTheProjectedBody) {
  // Turned bodies under the four lights and under a few other directions:
  // one counter-clockwise loop whose area is that of the projection's hull.
  std::vector<RigidBody> bodies;
  bodies.push_back(unit_cube_at({1, 2, 3}, normalised({0.3f, -0.2f, 0.7f, 0.6f})));
  bodies.push_back(unit_cube_at({-4, 0, 1}, normalised({0.9f, 0.1f, 0.05f, 0.2f})));
  RigidBody prism = test::prism_mesh(7, 1.5f, 0.6f);
  prism.orientation = normalised({0.1f, 0.5f, -0.3f, 0.8f});
  prism.position = {0, 0, 10};
  prism.compute_mass_properties();
  bodies.push_back(prism);
  RigidBody slab = test::centred_box(4.0f, 0.5f, 2.0f);
  slab.orientation = normalised({-0.4f, 0.4f, 0.2f, 0.7f});
  slab.compute_mass_properties();
  bodies.push_back(slab);

  const LightFrames lights = make_light_frames();
  std::vector<LightFrame> frames;
  for (std::size_t k = 0; k < LIGHT_COUNT; ++k) frames.push_back(lights.frame(k));
  frames.push_back(frame_for({0.2f, -0.9f, 0.1f}));
  frames.push_back(frame_for({-0.5f, -0.5f, -0.7f}));

  for (std::size_t b = 0; b < bodies.size(); ++b) {
    for (std::size_t k = 0; k < frames.size(); ++k) {
      SCOPED_TRACE(::testing::Message() << "body " << b << " frame " << k);
      const RigidBody& body = bodies[b];
      const LightFrame& f = frames[k];
      const std::vector<Loop> loops = parse(contours_of(body, b, f));
      ASSERT_EQ(loops.size(), 1u);
      std::vector<std::pair<double, double>> projected;
      // Every vertex is projected, not just those on the outline. These bodies are convex, so the
      // hull of the projections is the silhouette.
      for (const Vec3& p : body.vertices) {
        const Vec3 w = world_point(body, p);
        projected.emplace_back(dot(f.u_axis, w), dot(f.v_axis, w));
      }
      const double expected = hull_area2(projected);
      // The tolerance scales with the area because the bodies differ in size. A clockwise loop
      // would give a negative area and fail too.
      EXPECT_NEAR(signed_area2(loops[0].points), expected, 1e-4 * expected);
    }
  }
}

TEST(Contours, BodiesWithoutAClosedSilhouetteGiveNoRecord) {
  const LightFrame f = frame_for({0.3f, 0.2f, 0.9f});
  RigidBody quad = test::flat_quad(0, 0, 1, 1);  // open mesh: no hull edges
  quad.compute_mass_properties();
  ASSERT_TRUE(quad.hull_edges.empty());

  RigidBody degenerate = test::centred_box(1, 1, 1);  // zero orientation: light 0 in the body
  degenerate.compute_mass_properties();
  degenerate.orientation = {0, 0, 0, 0};

  RigidBody tiny = degenerate;  // squared length 9e-8, below 2^-23: treated as zero
  tiny.orientation = {0, 0, 0, 3e-4f};

  RigidBody no_vertices;

  for (const RigidBody* body : {&quad, &degenerate, &tiny, &no_vertices}) {
    // The value already present must survive alone, which shows that nothing is appended and that
    // the vector is not cleared.
    std::vector<float> out{42.0f};
    extract_contours(*body, 3, f.direction, f.u_axis, f.v_axis, out);
    EXPECT_EQ(out, std::vector<float>{42.0f});
  }
}

TEST(Contours, RecordsAppendAndScaledOrientationsGiveTheSameLoop) {
  // A non-unit orientation is inverted through its squared length, so a
  // scaled quaternion still finds the silhouette.
  const LightFrame f = frame_for({0.0f, 0.0f, 1.0f});
  RigidBody cube = unit_cube_at({0, 0, 0}, Quat{});
  std::vector<float> out{7.0f, 8.0f};
  extract_contours(cube, 1, f.direction, f.u_axis, f.v_axis, out);
  // Four times the squared length of the identity but the same rotation, so the outline must again
  // have four points.
  cube.orientation = {0.0f, 0.0f, 0.0f, 2.0f};
  extract_contours(cube, 2, f.direction, f.u_axis, f.v_axis, out);
  ASSERT_EQ(out.size(), 2u + 2 * (8 + 12));
  EXPECT_EQ(out[0], 7.0f);
  EXPECT_EQ(out[1], 8.0f);
  // parse expects a record at index 0, so the two leading values are skipped. The owners 1 and 2
  // then confirm the append order.
  const std::vector<Loop> loops = parse(std::vector<float>(out.begin() + 2, out.end()));
  ASSERT_EQ(loops.size(), 2u);
  EXPECT_EQ(loops[0].owner, 1.0f);
  EXPECT_EQ(loops[1].owner, 2.0f);
  EXPECT_EQ(loops[1].n, 4.0f);
}

TEST(Contours, RecordLengths) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float count;
    std::size_t floats;
  };
  // From 3 upwards the fraction is dropped and the length is 8 + 3n, so 3.7 gives 17. A count
  // truncating to 1 has its own length of 12, while 2, zero, negatives and NaN give 0. A count too
  // large to size saturates.
  const Case cases[] = {
      {1.0f, 12},
      {1.9f, 12},
      {3.0f, 17},
      {6.0f, 26},
      {3.7f, 17},
      {0.0f, 0},
      {2.0f, 0},
      {-1.0f, 0},
      {-3.0f, 0},
      {nan, 0},
      {1e30f, std::numeric_limits<std::size_t>::max()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(contour_record_floats(c.count), c.floats) << c.count;
  }
}

TEST(Contours, ThreadsGiveTheSameRecordsWithTheirOwnScratch) {
  std::vector<RigidBody> bodies;
  for (int i = 0; i < 40; ++i) {
    // Alternate small and large meshes so that the scratch is resized often.
    RigidBody b = (i % 2 == 0) ? test::prism_mesh(5 + i, 1.0f, 0.5f) : test::centred_box(1.0f, 2.0f, 0.5f);
    b.orientation = normalised({0.1f * static_cast<float>(i % 5), 0.3f, -0.2f, 0.9f});
    b.position = {static_cast<float>(i), 0.0f, 0.0f};
    b.compute_mass_properties();
    bodies.push_back(std::move(b));
  }
  const LightFrames lights = make_light_frames();
  const auto run_all = [&] {
    std::vector<float> out;
    for (int round = 0; round < 20; ++round) {
      for (std::size_t b = 0; b < bodies.size(); ++b) {
        // Shifting the light by the round number pairs each body with different lights as the
        // rounds go by, in an order that is identical for every caller.
        const LightFrame f = lights.frame((b + static_cast<std::size_t>(round)) % LIGHT_COUNT);
        extract_contours(bodies[b], b, f.direction, f.u_axis, f.v_axis, out);
      }
    }
    return out;
  };
  const std::vector<float> expected = run_all();
  ASSERT_FALSE(expected.empty());
  // Sized before any thread starts, so the references the threads hold stay valid. Each thread
  // writes its own element, while the bodies and lights are only read.
  std::vector<std::vector<float>> results(4);
  std::vector<std::thread> threads;
  for (auto& r : results) {
    threads.emplace_back([&r, &run_all] { r = run_all(); });
  }
  for (auto& t : threads) t.join();
  for (const auto& r : results) {
    ASSERT_EQ(r.size(), expected.size());
    // The sizes were matched first, so the comparison stays in bounds. Comparing bytes is stricter
    // than comparing floats: even 0 and -0 count as different.
    EXPECT_EQ(0, std::memcmp(r.data(), expected.data(), r.size() * sizeof(float)));
  }
}

TEST(Contours, WarmExtractionDoesNotAllocate) {
  RigidBody prism = test::prism_mesh(12, 1.0f, 2.0f);
  prism.orientation = normalised({0.2f, 0.1f, 0.3f, 0.9f});
  prism.compute_mass_properties();
  const LightFrames lights = make_light_frames();
  std::vector<float> out;
  ContourScratch scratch;
  const auto extract_all = [&] {
    // clear() keeps the capacity, so the second run can refill the vector without growing it.
    out.clear();
    for (std::size_t k = 0; k < LIGHT_COUNT; ++k) {
      const LightFrame f = lights.frame(k);
      // Both overloads are exercised, the one given a scratch object by the caller and the one
      // without.
      extract_contours(prism, 0, f.direction, f.u_axis, f.v_axis, out, scratch);
      extract_contours(prism, 0, f.direction, f.u_axis, f.v_axis, out);
    }
  };
  // The first run may allocate as the buffers grow; the counter is created only afterwards.
  extract_all();
  {
    test::AllocationCount counting;
    extract_all();
    EXPECT_EQ(counting.allocations(), 0u);
  }
  // Guards against an empty success, since extraction that wrote nothing would pass the allocation
  // check as well.
  EXPECT_FALSE(out.empty());
}

}  // namespace
}  // namespace kolvark
