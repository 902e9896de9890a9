#include "physics/solver.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "physics/solver_math.hpp"
#include "tests/physics/placed_bodies.hpp"

namespace kolvark {
namespace {

using test::set_up_box;

// A dynamic unit box (index 0, centre at z = 0.5) on a static slab (index 1)
// whose top is z = 0, and a contact between them at a world point with the
// normal from the box toward the slab.
struct BoxOnSlab {
  std::vector<RigidBody> bodies = {set_up_box({1, 1, 1}, {0, 0, 0.5f}),
                                   set_up_box({4, 4, 1}, {0, 0, -0.5f}, true)};
  std::set<std::uint64_t> dynamic = {0};
  std::vector<Joint> joints;
  std::vector<BreakEvent> events;

  // A contact of the given box (0 unless more are added) on the slab, or on
  // the body under it.
  ContactPoint contact(Vec3 point, float depth, std::uint64_t box = 0, std::uint64_t under = 1) const {
    const Vec3 normal{0, 0, -1};
    ContactPoint c;
    c.body_a = box;
    c.body_b = under;
    c.point = point;
    c.normal = normal;
    c.depth = depth;
    c.lever_a = point - bodies[box].position;
    c.lever_b = point - bodies[under].position;
    c.response = point_response(bodies[box], c.lever_a, bodies[under], c.lever_b);
    c.inverse_response = invert_3x3(c.response);
    c.normal_response = dot(normal, c.response * normal);
    c.normal_factor = c.normal_response > 0.0f ? 1.0f / c.normal_response : 0.0f;
    c.push_direction = c.inverse_response * normal;
    return c;
  }
  void solve(std::vector<ContactPoint>& contacts) { solve_step(bodies, dynamic, joints, contacts, events); }
};

TEST(SolveStep, TouchingContactRelaxesItsWarmStartAwayAndIsNotPushed) {
  BoxOnSlab p;
  std::vector<ContactPoint> contacts = {p.contact({0, 0, 0}, 0.0f)};
  contacts[0].impulse = {0.1f, 0, -0.5f};
  p.solve(contacts);
  // P, -0.25 P, 0.0625 P, ... after 100 passes nothing is left.
  EXPECT_NEAR(length_squared(contacts[0].impulse), 0.0f, 1e-20f);
  const RigidBody& box = p.bodies[0];
  EXPECT_NEAR(box.linear_velocity.x, 0.0f, 1e-7f);
  EXPECT_NEAR(box.linear_velocity.z, -0.0545000024f, 1e-7f);
}

TEST(SolveStep, PenetratingContactStopsTheApproachAndPushesApart) {
  BoxOnSlab p;
  p.bodies[0].linear_velocity = {0.5f, 0, -1};
  const float depth = 0.01f;
  std::vector<ContactPoint> contacts = {p.contact({0, 0, 0}, depth)};
  p.solve(contacts);
  // Sticking friction stopped the slide at the point (the box tips into a
  // spin instead), the push added 36 x depth upward, then gravity; the
  // static slab never moves.
  EXPECT_NEAR(point_velocity(p.bodies[0], contacts[0].lever_a).x, 0.0f, 1e-5f);
  EXPECT_NEAR(p.bodies[0].linear_velocity.z, 36.0f * depth - 0.0545000024f, 1e-5f);
  EXPECT_EQ(p.bodies[1].linear_velocity, Vec3{});
  EXPECT_EQ(p.bodies[1].angular_velocity, Vec3{});
}

TEST(SolveStep, BreakDetectionSkipsStrongAndUnbreakableBodies) {
  struct Case {
    float strength;
    bool breaks;
  };
  for (const Case c : {Case{0.001f, true}, Case{1e6f, false}, Case{UNBREAKABLE_STRENGTH, false}}) {
    SCOPED_TRACE(c.strength);
    BoxOnSlab p;
    p.bodies[0].break_strength = c.strength;
    p.bodies[0].linear_velocity = {0, 0, -3};
    std::vector<ContactPoint> contacts = {p.contact({0.3f, 0.1f, 0}, 0.01f)};
    p.solve(contacts);
    ASSERT_EQ(p.events.size(), c.breaks ? 1u : 0u);
    if (c.breaks) {
      EXPECT_EQ(p.events[0].body, 0u);
      // The break point is the contact point in the box's frame.
      EXPECT_NEAR(p.events[0].point.x, 0.3f, 1e-6f);
      EXPECT_NEAR(p.events[0].point.y, 0.1f, 1e-6f);
      EXPECT_NEAR(p.events[0].point.z, -0.5f, 1e-6f);
    }
  }
}

// Passes merged by depth stop where something reads the state between
// them: the break sums after their pass. A stack of four boxes landing on
// the slab is still settling when the sums are taken, so sums taken a pass
// late move the break point of its breakable bottom box.
TEST(SolveStep, MergedPassesGiveTheBreakPointOfOnePassAtATime) {
  const auto stack = [] {
    BoxOnSlab p;
    for (int level = 1; level < 4; ++level) {
      p.bodies.push_back(set_up_box({1, 1, 1}, {0.1f * static_cast<float>(level), 0, 0.5f + 1.0f * level}));
      p.dynamic.insert(p.bodies.size() - 1);
    }
    p.bodies[0].break_strength = 0.01f;
    for (RigidBody& body : p.bodies) {
      if (!body.is_static) body.linear_velocity = {0.2f, 0, -2};
    }
    return p;
  };
  BoxOnSlab merged = stack();
  BoxOnSlab apart = stack();
  std::vector<ContactPoint> contacts = {merged.contact({0.3f, 0.1f, 0}, 0.01f),
                                        merged.contact({-0.4f, -0.3f, 0}, 0.02f)};
  for (std::uint64_t level = 1; level < 4; ++level) {
    const float x = 0.1f * static_cast<float>(level);
    const float z = static_cast<float>(level);
    const std::uint64_t under = level == 1 ? 0 : level + 1;
    contacts.push_back(merged.contact({x + 0.4f, 0.3f, z}, 0.01f, level + 1, under));
    contacts.push_back(merged.contact({x - 0.3f, -0.2f, z}, 0.005f, level + 1, under));
  }
  std::vector<ContactPoint> apart_contacts = contacts;
  SolverScratch merged_scratch;
  SolverScratch apart_scratch;
  apart_scratch.merged_passes = false;
  solve_step(merged.bodies, merged.dynamic, merged.joints, contacts, merged.events, merged_scratch);
  solve_step(apart.bodies, apart.dynamic, apart.joints, apart_contacts, apart.events, apart_scratch);
  ASSERT_EQ(merged.events.size(), 1u);
  ASSERT_EQ(apart.events.size(), 1u);
  EXPECT_EQ(std::memcmp(&merged.events[0].point, &apart.events[0].point, sizeof(Vec3)), 0);
  for (std::size_t i = 0; i < merged.bodies.size(); ++i) {
    EXPECT_EQ(std::memcmp(&merged.bodies[i].linear_velocity, &apart.bodies[i].linear_velocity, sizeof(Vec3)), 0);
    EXPECT_EQ(std::memcmp(&merged.bodies[i].angular_velocity, &apart.bodies[i].angular_velocity, sizeof(Vec3)), 0);
  }
}

// The solver's kept buffers carry nothing from one step to the next: steps
// of different scenes, larger and smaller, with and without contacts, give
// with one kept scratch exactly the bits and break events of fresh buffers.
// The landing box breaks; the resting one, as strong, stays below its
// strength unless the sums of the step before were kept.
TEST(SolveStep, KeptScratchGivesTheResultsOfFreshBuffers) {
  struct Scene {
    BoxOnSlab p;
    std::vector<ContactPoint> contacts;
  };
  const auto landing = [] {
    Scene s;
    s.p.bodies.push_back(set_up_box({1, 1, 1}, {3, 0, 0.5f}));
    s.p.dynamic.insert(2);
    s.p.bodies[0].break_strength = 1.0f;
    s.p.bodies[0].linear_velocity = {0, 0, -3};
    s.p.bodies[2].linear_velocity = {0, 0, -1};
    s.contacts = {s.p.contact({0.3f, 0.1f, 0}, 0.01f), s.p.contact({-0.2f, 0.2f, 0}, 0.01f),
                  s.p.contact({3.2f, 0, 0}, 0.01f, 2)};
    return s;
  };
  const auto resting = [] {
    Scene s;
    s.p.bodies[0].break_strength = 1.0f;
    s.contacts = {s.p.contact({0.3f, 0.1f, 0}, 0.001f)};
    return s;
  };
  const auto falling = [] {
    Scene s;
    s.p.bodies[0].linear_velocity = {0, 0, -1};
    return s;
  };
  struct Step {
    Scene (*make)();
    std::size_t breaks;
  };
  SolverScratch kept;
  for (const Step step :
       {Step{+landing, 1}, Step{+resting, 0}, Step{+falling, 0}, Step{+landing, 1}, Step{+resting, 0}}) {
    Scene fresh = step.make();
    Scene reused = step.make();
    solve_step(fresh.p.bodies, fresh.p.dynamic, fresh.p.joints, fresh.contacts, fresh.p.events);
    solve_step(reused.p.bodies, reused.p.dynamic, reused.p.joints, reused.contacts, reused.p.events, kept);
    ASSERT_EQ(fresh.p.events.size(), step.breaks);
    ASSERT_EQ(reused.p.events.size(), step.breaks);
    for (std::size_t k = 0; k < step.breaks; ++k) {
      EXPECT_EQ(reused.p.events[k].body, fresh.p.events[k].body);
      EXPECT_EQ(std::memcmp(&reused.p.events[k].point, &fresh.p.events[k].point, sizeof(Vec3)), 0);
    }
    for (std::size_t i = 0; i < fresh.p.bodies.size(); ++i) {
      EXPECT_EQ(std::memcmp(&reused.p.bodies[i].linear_velocity, &fresh.p.bodies[i].linear_velocity, sizeof(Vec3)),
                0);
      EXPECT_EQ(
          std::memcmp(&reused.p.bodies[i].angular_velocity, &fresh.p.bodies[i].angular_velocity, sizeof(Vec3)), 0);
    }
  }
}

// A weld of a body to itself reads each velocity after the previous write
// (the single-row weld keeps velocities in registers only between different
// bodies). The digest is of the bits the solver gave before that change.
TEST(SolveStep, AWeldOfABodyToItselfKeepsTheBitsOfItsWriteOrder) {
  std::vector<RigidBody> bodies = {set_up_box({1, 1, 1}, {0, 0, 0.5f}), set_up_box({1, 1, 1}, {1.0f, 0, 0.5f}),
                                   set_up_box({4, 4, 1}, {0, 0, -0.5f}, true)};
  const JointSpec spec{.point = {0.5f, 0, 0.5f},
                       .search_radius = 0.05f,
                       .display_radius = 0,
                       .angular_softness = 0.01f,
                       .angular_error_rate = 200,
                       .plastic_limit = 0.03f};
  std::vector<Joint> joints = {make_spec_joint(bodies, 0, 0, spec), make_spec_joint(bodies, 0, 1, spec),
                               make_spec_joint(bodies, 1, 1, spec)};
  bodies[0].linear_velocity = {0.3f, -0.2f, 0.1f};
  bodies[0].angular_velocity = {0.5f, 0.1f, -0.7f};
  bodies[1].linear_velocity = {-0.1f, 0.25f, 0.0f};
  bodies[1].angular_velocity = {-0.2f, 0.4f, 0.3f};
  bodies[1].position.x += 0.01f;
  const std::set<std::uint64_t> dynamic = {0, 1};
  std::vector<ContactPoint> contacts;
  std::vector<BreakEvent> events;
  SolverScratch scratch;
  std::uint64_t digest = 1469598103934665603ull;
  const auto mix = [&](Vec3 v) {
    for (const float f : {v.x, v.y, v.z}) {
      std::uint32_t u = 0;
      std::memcpy(&u, &f, sizeof u);
      digest = (digest ^ u) * 1099511628211ull;
    }
  };
  for (int step = 0; step < 5; ++step) {
    solve_step(bodies, dynamic, joints, contacts, events, scratch);
    for (const RigidBody& body : bodies) {
      mix(body.linear_velocity);
      mix(body.angular_velocity);
      mix(body.position);
    }
    for (const Joint& joint : joints) {
      mix(joint.linear_impulse);
      mix(joint.angular_impulse);
    }
  }
  EXPECT_EQ(digest, 0x8b7f20f161ee61e9ull);
}

}  // namespace
}  // namespace kolvark
