#include "physics/narrow_phase.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "physics/rng.hpp"
#include "physics/solver_math.hpp"
#include "runtime/profiler.hpp"
#include "tests/physics/placed_bodies.hpp"

namespace kolvark {
namespace {

using test::set_up_box;

std::vector<ContactPoint> collide(const std::vector<RigidBody>& bodies) {
  NarrowPhaseScratch scratch;
  std::vector<ContactPoint> contacts;
  collide_hulls(bodies, 0, 1, scratch, contacts);
  return contacts;
}

// Collides the pair with each scratch, leaving the second's contacts in
// contacts; succeeds when the first gives the same, to the bit.
testing::AssertionResult same_contacts(const std::vector<RigidBody>& bodies, NarrowPhaseScratch& first,
                                       NarrowPhaseScratch& second, std::vector<ContactPoint>& contacts) {
  std::vector<ContactPoint> first_contacts;
  contacts.clear();
  collide_hulls(bodies, 0, 1, first, first_contacts);
  collide_hulls(bodies, 0, 1, second, contacts);
  if (first_contacts.size() != contacts.size()) {
    return testing::AssertionFailure() << first_contacts.size() << " contacts against " << contacts.size();
  }
  for (std::size_t k = 0; k < contacts.size(); ++k) {
    if (std::memcmp(&first_contacts[k], &contacts[k], sizeof(ContactPoint)) != 0) {
      return testing::AssertionFailure() << "contact " << k << " differs";
    }
  }
  return testing::AssertionSuccess();
}

// Numbers in [-1, 1) and unit quaternions for random poses of a pair.
struct RandomPoses {
  explicit RandomPoses(std::int32_t seed) : rng(seed) {}
  float unit() { return rng.next_unit() * 2.0f - 1.0f; }
  Quat orientation() {
    const Quat q{unit(), unit(), unit(), unit()};
    const float norm = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    return Quat{q.x / norm, q.y / norm, q.z / norm, q.w / norm};
  }
  SubtractiveRng rng;
};

TEST(CollideHulls, BoxRestingFaceDownGivesTheFourCornersOfTheTouchingFace) {
  // A (lower index) is the unit box on top; B the static slab below it.
  const std::vector<RigidBody> bodies = {set_up_box({1, 1, 1}, {0.25f, -0.5f, 0.5f}),
                                         set_up_box({4, 4, 1}, {0, 0, -0.5f}, true)};
  const std::vector<ContactPoint> contacts = collide(bodies);
  ASSERT_EQ(contacts.size(), 4u);
  for (const ContactPoint& c : contacts) {
    EXPECT_NEAR(c.normal.z, -1.0f, 1e-6f);  // from A (above) toward B (below)
    EXPECT_NEAR(c.depth, 0.0f, 1e-5f);
    EXPECT_NEAR(c.point.z, 0.0f, 1e-6f);
    EXPECT_NEAR(std::fabs(c.point.x - 0.25f), 0.5f, 1e-6f);
    EXPECT_NEAR(std::fabs(c.point.y + 0.5f), 0.5f, 1e-6f);
    EXPECT_EQ(c.friction, CONTACT_FRICTION);
    EXPECT_EQ(c.impulse, Vec3{});
    EXPECT_EQ(c.lever_a, c.point - bodies[0].position);
    EXPECT_EQ(c.lever_b, c.point - bodies[1].position);
    // K holds only the dynamic body's share; push_direction is K^-1 n.
    const Vec3 kn = c.response * c.push_direction;
    EXPECT_NEAR(kn.z, c.normal.z, 1e-5f);
    EXPECT_NEAR(c.normal_factor * c.normal_response, 1.0f, 1e-6f);
  }
  // The corners come in outline order: with n = -z the tangents are t1 = -y
  // and t2 = -x, the outline starts at the smallest (s, t), that is the
  // corner at +x, +y, and runs counter-clockwise in (s, t). The warm start
  // matches contacts by this order, so it must not change.
  const float corner_signs[4][2] = {{1, 1}, {1, -1}, {-1, -1}, {-1, 1}};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(contacts[i].point.x, 0.25f + 0.5f * corner_signs[i][0], 1e-6f);
    EXPECT_NEAR(contacts[i].point.y, -0.5f + 0.5f * corner_signs[i][1], 1e-6f);
  }
}

TEST(CollideHulls, PenetrationDepthSumsToVolumeOverArea) {
  // The top box sinks into the slab: the intersection is 1 x 1 x sink, and
  // D = |V| / L with L twice the area. Top and bottom corners of the
  // intersection merge only when closer than 5 % of its largest extent.
  struct Case {
    float sink;
    std::size_t contacts;
  };
  for (const Case c : {Case{0.02f, 4}, Case{0.1f, 8}}) {
    SCOPED_TRACE(c.sink);
    const std::vector<RigidBody> bodies = {set_up_box({1, 1, 1}, {0, 0, 0.5f - c.sink}),
                                           set_up_box({4, 4, 1}, {0, 0, -0.5f}, true)};
    const std::vector<ContactPoint> contacts = collide(bodies);
    ASSERT_EQ(contacts.size(), c.contacts);
    float total = 0.0f;
    for (const ContactPoint& contact : contacts) {
      EXPECT_GT(contact.depth, 0.0f);
      total += contact.depth;
    }
    EXPECT_NEAR(total, c.sink * 0.5f, 1e-4f);
  }
}

TEST(CollideHulls, NothingForStaticPairsSeparatedBodiesOrDistantSpheres) {
  struct Case {
    const char* name;
    RigidBody a;
    RigidBody b;
  };
  const Case cases[] = {
      {"two static bodies overlapping", set_up_box({1, 1, 1}, {0, 0, 0}, true),
       set_up_box({1, 1, 1}, {0.5f, 0, 0}, true)},
      {"spheres apart", set_up_box({1, 1, 1}, {0, 0, 0}), set_up_box({1, 1, 1}, {5, 0, 0})},
      // Spheres overlap (corner towards corner) but a face plane separates them.
      {"separated by a plane", set_up_box({1, 1, 1}, {0, 0, 0}), set_up_box({1, 1, 1}, {1.2f, 1.2f, 0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start_profiling();
    const std::vector<RigidBody> bodies = {c.a, c.b};
    EXPECT_TRUE(collide(bodies).empty());
    EXPECT_EQ(BENCHMARK_COUNTERS.totals[static_cast<std::size_t>(Counter::CollisionPairsTested)].load(), 1u);
  }
}

TEST(CollideHulls, HairlineOverlapsMeetAndHairlineGapsDoNot) {
  // B's face meets A's from each side, B turned about the approach axis or
  // not: a sliver of overlap far thinner than the boxes must still give
  // contacts, a gap as thin must give none.
  const Vec3 sides[] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (const Vec3 side : sides) {
    for (const float turn : {0.0f, 0.4f}) {
      for (const float overlap : {2e-4f, -2e-4f}) {
        SCOPED_TRACE(testing::Message() << "side " << side.x << " " << side.y << " " << side.z << " turn " << turn
                                        << " overlap " << overlap);
        RigidBody b = test::placed_box({1, 1, 1}, side * (1.0f - overlap));
        const float half = 0.5f * turn;
        b.orientation = {side.x * std::sin(half), side.y * std::sin(half), side.z * std::sin(half),
                         std::cos(half)};
        b.compute_mass_properties();
        const std::vector<RigidBody> bodies = {set_up_box({1, 1, 1}, {0, 0, 0}), b};
        EXPECT_EQ(collide(bodies).empty(), overlap < 0.0f);
      }
    }
  }
}

TEST(CollideHulls, EdgeOnFaceMergesNearbyCornersAndTiltedBoxesMeet) {
  // A box turned 45 degrees about x rests an edge on the slab: the outline
  // points along that edge are its two ends.
  RigidBody edge = test::placed_box({1, 1, 1}, {0, 0, std::sqrt(0.5f) - 0.01f});
  edge.orientation = {std::sin(0.3926991f), 0, 0, std::cos(0.3926991f)};
  edge.compute_mass_properties();
  const std::vector<RigidBody> bodies = {edge, set_up_box({4, 4, 1}, {0, 0, -0.5f}, true)};
  const std::vector<ContactPoint> contacts = collide(bodies);
  ASSERT_EQ(contacts.size(), 2u);
  for (const ContactPoint& c : contacts) {
    EXPECT_NEAR(c.normal.z, -1.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(c.point.x), 0.5f, 1e-4f);
    EXPECT_NEAR(c.point.y, 0.0f, 1e-3f);
  }
}

// A wedge: a right triangle (legs a, b) extruded along z by depth, whose
// sharp edges make B's planes meet at narrow angles.
RigidBody wedge_mesh(float a, float b, float depth) {
  const float z = depth * 0.5f;
  return RigidBody::from_mesh({{0, 0, -z}, {a, 0, -z}, {0, b, -z}, {0, 0, z}, {a, 0, z}, {0, b, z}},
                              {3, 0, 2, 1, 3, 3, 4, 5, 4, 0, 1, 4, 3, 4, 1, 2, 5, 4, 4, 2, 0, 3, 5});
}

TEST(CollideHulls, BoxesApartByLessThanTheClipToleranceStillTouch) {
  // Unit boxes face to face across a gap along z: clipping keeps a vertex
  // within HULL_EPSILON of B's face, so boxes a little apart still touch,
  // and only a gap well past the tolerance is left to the test of the boxes.
  struct Case {
    float gap;
    bool touching;
  };
  for (const Case c : {Case{0.0f, true}, Case{0.5f * HULL_EPSILON, true}, Case{2e-3f, false}}) {
    SCOPED_TRACE(c.gap);
    const std::vector<RigidBody> bodies = {set_up_box({1, 1, 1}, {0, 0, 0}),
                                           set_up_box({1, 1, 1}, {0.25f, 0, 1.0f + c.gap})};
    NarrowPhaseScratch with_test;
    NarrowPhaseScratch clipping_alone;
    clipping_alone.test_boxes = false;
    std::vector<ContactPoint> clipped;
    EXPECT_TRUE(same_contacts(bodies, with_test, clipping_alone, clipped));
    EXPECT_EQ(clipped.empty(), !c.touching);
    EXPECT_EQ(with_test.apart_boxes, c.touching ? 0u : 1u);
  }
}

TEST(CollideHulls, PairsFoundApartBeforeClippingGiveTheBitsOfClippingAlone) {
  // Boxes, a thin tile, a tall column like a terrain cell, a 12-sided
  // cylinder and a wedge, paired in random poses around the distance at
  // which they meet: with or without each test made before clipping (the
  // world boxes, A's faces), every pair gives the same contacts to the bit.
  // Enough pairs must be found apart by each test, and enough must meet, for
  // both sides to be covered.
  const RigidBody shapes[] = {test::set_up(test::centred_box(1, 1, 1)),
                              test::set_up(test::centred_box(1, 1, 0.05f)),
                              test::set_up(test::centred_box(0.5f, 0.5f, 3)),
                              test::set_up(test::prism_mesh(12, 0.3f, 0.8f)),
                              test::set_up(wedge_mesh(0.8f, 0.15f, 0.5f))};
  struct EarlyTest {
    const char* name;
    bool NarrowPhaseScratch::*on;
    std::uint64_t NarrowPhaseScratch::*found;
  };
  const EarlyTest early_tests[] = {{"boxes", &NarrowPhaseScratch::test_boxes, &NarrowPhaseScratch::apart_boxes},
                                   {"A's faces", &NarrowPhaseScratch::test_a_faces,
                                    &NarrowPhaseScratch::apart_along_a_face}};
  for (const EarlyTest& early : early_tests) {
    SCOPED_TRACE(early.name);
    RandomPoses poses(20270104);
    const auto unit = [&] { return poses.unit(); };
    const auto orientation = [&] { return poses.orientation(); };
    std::uint64_t pairs = 0;
    std::uint64_t meeting = 0;
    std::uint64_t found_apart = 0;
    for (const RigidBody& shape_a : shapes) {
      for (const RigidBody& shape_b : shapes) {
        for (int pose = 0; pose < 300; ++pose) {
          std::vector<RigidBody> bodies = {shape_a, shape_b};
          bodies[0].position = {unit(), unit(), unit()};
          bodies[0].orientation = orientation();
          Vec3 direction{unit(), unit(), unit()};
          direction = direction / std::sqrt(length_squared(direction) + 1e-6f);
          const float reach = shape_a.bounding_radius + shape_b.bounding_radius;
          bodies[1].position = bodies[0].position + direction * (reach * (0.2f + 0.8f * poses.rng.next_unit()));
          bodies[1].orientation = orientation();
          NarrowPhaseScratch with_test;
          NarrowPhaseScratch clipping_alone;
          for (NarrowPhaseScratch* scratch : {&with_test, &clipping_alone}) {
            scratch->test_boxes = false;
            scratch->test_a_faces = false;
          }
          with_test.*early.on = true;
          std::vector<ContactPoint> clipped;
          ASSERT_TRUE(same_contacts(bodies, with_test, clipping_alone, clipped)) << "pair " << pairs;
          ++pairs;
          meeting += clipped.empty() ? 0 : 1;
          found_apart += with_test.*early.found;
          EXPECT_TRUE(clipped.empty() || with_test.*early.found == 0) << "pair " << pairs;
        }
      }
    }
    EXPECT_GT(found_apart, pairs / 20);
    EXPECT_GT(meeting, pairs / 5);
    RecordProperty(std::string("pairs ") + early.name, static_cast<int>(pairs));
    RecordProperty(std::string("found apart by ") + early.name, static_cast<int>(found_apart));
    RecordProperty(std::string("meeting ") + early.name, static_cast<int>(meeting));
  }
}

TEST(CollideHulls, ContactMassDataHasTheBitsOfTheScalarFormulas) {
  // The contacts' mass data are taken several points at a time; each must
  // have the bits of point_response, invert_3x3 and the products with the
  // normal for that one point: with either body static, with both dynamic,
  // with a body that takes no impulse (K and its inverse zero), and for
  // pairs giving more contacts than one pass takes.
  const RigidBody shapes[] = {test::set_up(test::centred_box(1, 1, 1)),
                              test::set_up(test::centred_box(1, 1, 0.05f)),
                              test::set_up(test::prism_mesh(12, 0.3f, 0.8f))};
  const struct {
    const char* name;
    bool static_a;
    bool static_b;
    bool immovable_b;  // B dynamic but with zero inverse mass and inertia
  } kinds[] = {{"both dynamic", false, false, false},
               {"A static", true, false, false},
               {"B static", false, true, false},
               {"A static, B immovable", true, false, true}};
  const auto same = [](const auto& x, const auto& y) { return std::memcmp(&x, &y, sizeof(x)) == 0; };
  RandomPoses poses(20270105);
  const auto unit = [&] { return poses.unit(); };
  const auto orientation = [&] { return poses.orientation(); };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.name);
    std::uint64_t contact_count = 0;
    std::uint64_t zero_inverses = 0;
    std::size_t most = 0;
    for (const RigidBody& shape_a : shapes) {
      for (const RigidBody& shape_b : shapes) {
        for (int pose = 0; pose < 100; ++pose) {
          std::vector<RigidBody> bodies = {shape_a, shape_b};
          bodies[0].is_static = kind.static_a ? 1 : 0;
          bodies[1].is_static = kind.static_b ? 1 : 0;
          if (kind.immovable_b) {
            bodies[1].inverse_mass = 0.0f;
            bodies[1].inverse_inertia = 0.0f;
          }
          bodies[0].position = {unit(), unit(), unit()};
          bodies[0].orientation = orientation();
          const Vec3 direction{unit(), unit(), unit()};
          bodies[1].position = bodies[0].position + direction * 0.4f;
          bodies[1].orientation = orientation();
          const std::vector<ContactPoint> contacts = collide(bodies);
          most = std::max(most, contacts.size());
          for (const ContactPoint& c : contacts) {
            ASSERT_TRUE(same(c.lever_a, c.point - bodies[0].position));
            ASSERT_TRUE(same(c.lever_b, c.point - bodies[1].position));
            const Mat3 response = point_response(bodies[0], c.lever_a, bodies[1], c.lever_b);
            ASSERT_TRUE(same(c.response, response));
            const Mat3 inverse = invert_3x3(response);
            ASSERT_TRUE(same(c.inverse_response, inverse));
            const float normal_response = dot(c.normal, response * c.normal);
            ASSERT_TRUE(same(c.normal_response, normal_response));
            const float normal_factor = normal_response > 0.0f ? 1.0f / normal_response : 0.0f;
            ASSERT_TRUE(same(c.normal_factor, normal_factor));
            ASSERT_TRUE(same(c.push_direction, inverse * c.normal));
            zero_inverses += same(inverse, Mat3{}) ? 1 : 0;
            ++contact_count;
          }
        }
      }
    }
    EXPECT_GT(contact_count, 500u);
    EXPECT_GT(most, 4u);
    EXPECT_EQ(zero_inverses, kind.immovable_b ? contact_count : 0u);
  }
}

TEST(CollideHulls, ScratchKeptAcrossPosesGivesTheBitsOfAFreshOne) {
  // One scratch serves many pairs and poses; B's world faces it keeps must
  // follow B when B moves or turns within a step, or changes only the sign
  // of a zero in its pose, and the contacts it remembers for a pair serve
  // only while neither body has changed a bit of its pose or mass data. Run
  // once within one step and once a step per test, each pose held for its
  // count of tests (a pair's contacts are remembered only after some steps
  // at rest).
  const Quat turned{0.0f, 0.0f, std::sin(0.3f), std::cos(0.3f)};
  for (const bool step_per_test : {false, true}) {
    SCOPED_TRACE(step_per_test ? "a step per test" : "one step");
    std::vector<RigidBody> bodies = {set_up_box({1, 1, 1}, {0.2f, 0.1f, 0.45f}),
                                     set_up_box({1, 1, 1}, {0.0f, 0.0f, -0.45f})};
    NarrowPhaseScratch kept;
    const float inverse_mass = bodies[1].inverse_mass;
    const float heavier = inverse_mass * 0.5f;
    const struct {
      Vec3 position;
      Quat orientation;
      float inverse_mass;
      int tests;
    } poses[] = {{{0.0f, 0.0f, -0.45f}, {}, inverse_mass, 4},
                 {{0.3f, 0.0f, -0.40f}, {}, inverse_mass, 4},
                 {{0.3f, 0.0f, -0.40f}, turned, inverse_mass, 4},
                 {{0.3f, -0.0f, -0.40f}, {-0.0f, 0.0f, turned.z, turned.w}, inverse_mass, 2},
                 {{0.0f, 0.0f, -0.45f}, {}, inverse_mass, 4},
                 {{0.0f, 0.0f, std::nextafter(-0.45f, 0.0f)}, {}, inverse_mass, 4},
                 {{0.0f, 0.0f, std::nextafter(-0.45f, 0.0f)}, {}, heavier, 2},
                 {{0.0f, 0.0f, -0.45f}, {}, inverse_mass, 4}};
    bool remembered = false;
    for (const auto& pose : poses) {
      bodies[1].position = pose.position;
      bodies[1].orientation = pose.orientation;
      bodies[1].inverse_mass = pose.inverse_mass;
      const std::vector<ContactPoint> fresh = collide(bodies);
      ASSERT_FALSE(fresh.empty());
      for (int test = 0; test < pose.tests; ++test) {
        if (step_per_test) kept.new_step();
        std::vector<ContactPoint> reused;
        collide_hulls(bodies, 0, 1, kept, reused);
        ASSERT_EQ(reused.size(), fresh.size());
        for (std::size_t k = 0; k < fresh.size(); ++k) {
          EXPECT_EQ(std::memcmp(&reused[k], &fresh[k], sizeof(ContactPoint)), 0) << "contact " << k;
        }
        for (const std::vector<PairMemo>& memos : kept.pairs_by_owner) {
          for (const PairMemo& memo : memos) remembered = remembered || memo.has_contacts;
        }
      }
    }
    // Otherwise the tests above never reach the remembered contacts.
    if (step_per_test) {
      EXPECT_TRUE(remembered);
    }
  }
}

}  // namespace
}  // namespace kolvark
