/*
 * Builds an open-topped tub of boxes and slabs, with end panels that lean outward, and welds it
 * together inside a world. The bodies are laid out with narrow gaps, a list of weld points is
 * placed in those gaps, and the bodies are then added to the world before any weld is attached. A
 * final pass strengthens the welds just made, so the body and joint counts have to be read before
 * the world grows.
 */
#include "levels/set_pieces.hpp"
#include "levels/shapes.hpp"
#include "levels/vehicle_assembly.hpp"

namespace kolvark {
namespace {

constexpr std::uint32_t RAIL_COLOUR = 0xff333333u;

}  // namespace

void add_stunt_ramp(World& world) {
  std::vector<RigidBody> bodies;
  bodies.push_back(make_placed_box({3.14f, 4.34f, 0.14f}, {0.0f, 11.0f, 0.22999999f}, 0xffe0701cu, 2));
  bodies.push_back(make_placed_box({0.16f, 3.94f, 0.13f}, {-0.5966f, 11.0f, 0.065f}, RAIL_COLOUR, 1));
  bodies.push_back(make_placed_box({0.16f, 3.94f, 0.13f}, {0.5966f, 11.0f, 0.065f}, RAIL_COLOUR, 1));
  // The two side panels are mirror images, so the sign of x also picks the direction that points
  // away from the middle of the tub.
  for (const float x : {-1.6f, 1.6f}) {
    push_slab_body(bodies,
                   {{{x, 8.815001f, 0.33f}, {x, 13.184999f, 0.33f}, {x, 14.285f, 2.08f}, {x, 7.715f, 2.08f}}},
                   {x < 0.0f ? -1.0f : 1.0f, 0.0f, 0.0f});
  }
  push_slab_body(bodies,
                 {{{-1.6f, 8.785f, 0.33f}, {1.6f, 8.785f, 0.33f}, {1.6f, 7.685f, 2.08f}, {-1.6f, 7.685f, 2.08f}}},
                 {0.0f, -1.0f, 0.0f});
  push_slab_body(
      bodies,
      {{{-1.6f, 13.215f, 0.33f}, {1.6f, 13.215f, 0.33f}, {1.6f, 14.315001f, 2.08f}, {-1.6f, 14.315001f, 2.08f}}},
      {0.0f, 1.0f, 0.0f});
  bodies.push_back(make_placed_box({0.1f, 7.0f, 0.12f}, {-1.7500001f, 11.0f, 2.1699998f}, RAIL_COLOUR, 1));
  bodies.push_back(make_placed_box({0.1f, 7.0f, 0.12f}, {1.7500001f, 11.0f, 2.1699998f}, RAIL_COLOUR, 1));
  bodies.push_back(make_placed_box({3.4f, 0.1f, 0.12f}, {0.0f, 7.55f, 2.1699998f}, RAIL_COLOUR, 1));
  bodies.push_back(make_placed_box({3.4f, 0.1f, 0.12f}, {0.0f, 14.45f, 2.1699998f}, RAIL_COLOUR, 1));

  // Weld points sit midway in the gaps between parts. The deck, 0.14 thick around z = 0.23, ends
  // at 0.30 and the panels start at 0.33, hence z = 0.315 here. Move a part and its points must
  // move too, or the search radius of 0.12 may no longer reach both sides.
  std::vector<Vec3> points;
  for (const Vec2 xy :
       {Vec2{-1.585f, 8.4f}, Vec2{-1.585f, 11.0f}, Vec2{-1.585f, 13.6f}, Vec2{1.585f, 8.4f}, Vec2{1.585f, 11.0f},
        Vec2{1.585f, 13.6f}, Vec2{-0.5f, 8.815001f}, Vec2{0.0f, 8.815001f}, Vec2{0.5f, 8.815001f},
        Vec2{-0.5f, 13.184999f}, Vec2{0.0f, 13.184999f}, Vec2{0.5f, 13.184999f}}) {
    points.push_back({xy.x, xy.y, 0.315f});
  }
  for (const float x : {-1.6f, 1.6f}) {
    // Points down the four sloping corners: at z = 0.7675 the side panel's edge is at y = 8.54 and
    // the end panel at 8.51, so the weld goes at 8.525.
    for (const Vec2 yz : {Vec2{8.525f, 0.7675f}, Vec2{8.195f, 1.2925f}, Vec2{7.865f, 1.8175f},
                          Vec2{13.475f, 0.7675f}, Vec2{13.805f, 1.2925f}, Vec2{14.135f, 1.8175f}}) {
      points.push_back({x, yz.x, yz.y});
    }
  }
  for (const Vec2 xy : {Vec2{-1.7500001f, 9.0f}, Vec2{-1.7500001f, 13.0f}, Vec2{1.7500001f, 9.0f},
                        Vec2{1.7500001f, 13.0f}, Vec2{-0.6f, 7.55f}, Vec2{0.0f, 7.55f}, Vec2{0.6f, 7.55f},
                        Vec2{-0.6f, 14.45f}, Vec2{0.0f, 14.45f}, Vec2{0.6f, 14.45f}, Vec2{-1.7500001f, 7.55f},
                        Vec2{-1.7500001f, 14.45f}, Vec2{1.7500001f, 7.55f}, Vec2{1.7500001f, 14.45f}}) {
    points.push_back({xy.x, xy.y, 2.095f});
  }
  for (const Vec2 xy : {Vec2{-0.5966f, 8.3f}, Vec2{-0.5966f, 11.0f}, Vec2{-0.5966f, 13.7f}, Vec2{0.5966f, 8.3f},
                        Vec2{0.5966f, 11.0f}, Vec2{0.5966f, 13.7f}}) {
    points.push_back({xy.x, xy.y, 0.145f});
  }

  // Taken before the bodies go in: lower indices belong to bodies that were already there, and
  // these are passed as excluded so that the welds concern the ramp's own parts.
  const std::uint64_t first = world.bodies.size();
  world.add_bodies(std::move(bodies));
  const std::vector<std::uint64_t> excluded = indices_below(first);
  const std::uint64_t first_joint = world.joints.size();
  for (const Vec3 point : points) {
    const JointSpec spec{.point = point,
                         .search_radius = 0.12f,
                         .display_radius = 0.04f,
                         .angular_softness = 0.1f,
                         .angular_error_rate = 40.0f,
                         .plastic_limit = 0.1f,
                         .linear_softness = 0.01f,
                         .linear_error_rate = 8.0f,
                         .linear_cap_factor = 80.0f};
    world.attach_joint_spec(spec, excluded);
  }
  // Starting at first_joint keeps the factors off joints that existed before, which would
  // otherwise grow twelvefold with each ramp added. The error rate of 60 replaces the 40 given in
  // the spec.
  for (std::uint64_t j = first_joint; j < world.joints.size(); ++j) {
    Joint& joint = world.joints[j];
    if (joint.kind != JointKind::Spec) continue;
    joint.linear_cap_factor *= 12.0f;
    joint.angular_cap_factor *= 12.0f;
    joint.linear_limit *= 12.0f;
    joint.angular_limit *= 12.0f;
    joint.plastic_limit = 0.1f;
    joint.angular_error_rate = 60.0f;
  }
}

}  // namespace kolvark
