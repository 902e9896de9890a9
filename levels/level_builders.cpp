/*
 * Builds the selectable levels, each by filling a world with terrain, props and vehicles and
 * handing it to one common ending that resets the scene. Bodies are referred to by index in
 * joints, so the order in which they are pushed matters, and vehicles are listed in the order in
 * which the scene is to number them. Random layouts come from generators with fixed seeds;
 * changing the order or number of draws changes the level. A table at the end maps level numbers
 * to builders.
 */
#include "levels/level_builders.hpp"

#include <cmath>

#include "levels/buggy.hpp"
#include "levels/dump_truck.hpp"
#include "levels/props.hpp"
#include "levels/set_pieces.hpp"
#include "levels/shapes.hpp"
#include "levels/terrain.hpp"
#include "levels/vehicle_assembly.hpp"
#include "levels/wheel_loader.hpp"
#include "physics/det_math.hpp"
#include "physics/rng.hpp"

namespace kolvark {
namespace {

// The common ending: the world, the vehicles in handle order, tick and pause
// cleared, and the camera from the viewpoint or the level's default pose.
void finish_scene(PartScene& scene, World world, std::vector<VehicleHandle> vehicles, const Viewpoint& viewpoint,
                  const FlyCamera& default_camera) {
  // The scene's former world, drawings and vehicles are all replaced, so nothing of the previous
  // level carries over.
  scene.world = std::move(world);
  scene.debug_draw.triangles.clear();
  scene.debug_draw.lines.clear();
  scene.debug_draw.overlay_lines.clear();
  scene.vehicles = std::move(vehicles);
  scene.camera = viewpoint.present == 1 ? viewpoint.camera : default_camera;
  scene.tick = 0;
  scene.paused = 0;
}

FlyCamera default_pose(Vec3 position, float yaw, float pitch) {
  FlyCamera camera{};
  camera.x = position.x;
  camera.y = position.y;
  camera.z = position.z;
  camera.yaw = yaw;
  camera.pitch = pitch;
  return camera;
}

// Default camera of the levels that aim at a point; only computed when no
// viewpoint is given.
FlyCamera look_at_pose(const Viewpoint& viewpoint, Vec3 eye, Vec3 target) {
  // The result is ignored in this case, since finish_scene picks the viewpoint's camera by the
  // same test; returning early just saves the computation.
  if (viewpoint.present == 1) return viewpoint.camera;
  return viewpoint_look_at(eye, target).camera;
}

std::vector<RigidBody> with_terrain(std::vector<RigidBody> extra) {
  // Terrain comes first, so the extra bodies keep their order but their indices shift by the
  // terrain's count.
  std::vector<RigidBody> bodies = build_terrain();
  bodies.reserve(bodies.size() + extra.size());
  for (RigidBody& body : extra) bodies.push_back(std::move(body));
  return bodies;
}

}  // namespace

void build_level_cube_stack(PartScene& scene, const Viewpoint& viewpoint) {
  const Heightfield field = generate_heightfield(4, 40.0f);
  // Ground height under the stack, so that it starts resting on the terrain rather than inside or
  // above it.
  const float h0 = sample_height(field.heights, field.cell_count, field.size, 0.0f, 0.0f);
  std::vector<RigidBody> bodies = build_small_terrain(field);
  SubtractiveRng rng(12341);
  for (int i = 0; i < 12; ++i) {
    // A pitch of 0.101 for cubes of 0.1 leaves gaps of 0.001, so neighbours do not overlap at the
    // start.
    RigidBody cube = make_placed_box({0.1f, 0.1f, 0.1f},
                                     {0.0f, 0.0f, static_cast<float>(i) * 0.101f + (0.05f + h0)}, 0xff00ffffu, 2);
    const float u1 = rng.next_unit();
    const float u2 = rng.next_unit();
    const float u3 = rng.next_unit();
    // A draw from 0 to 1 becomes a spin from -0.25 to 0.25 about each axis.
    cube.angular_velocity = {(u1 - 0.5f) * 0.5f, (u2 - 0.5f) * 0.5f, (u3 - 0.5f) * 0.5f};
    bodies.push_back(std::move(cube));
  }
  // The large cube's underside is at h0 + 1.211, exactly the top of the twelfth small cube: 11 *
  // 0.101 + 0.1 = 1.211.
  bodies.push_back(
      make_placed_box({0.2f, 0.2f, 0.2f}, {0.0f, 0.0f, ((h0 + 0.1f) + 1.1110001f) + 0.1f}, 0xffff00ffu, 2));
  World world(std::move(bodies), {}, {});
  finish_scene(scene, std::move(world), {}, viewpoint, default_pose({0.0f, -8.0f, 2.0f}, 0.0f, 0.0f));
}

void build_level_cube_chain(PartScene& scene, const Viewpoint& viewpoint) {
  std::vector<RigidBody> bodies = build_terrain();
  // The chain drops onto the middle of the tile at the origin's corner: at
  // the origin itself four tiles meet, and their gaps are wider than a cube.
  constexpr float CHAIN_X = 1.875f;
  constexpr float CHAIN_Y = 1.875f;
  for (int i = 0; i < 12; ++i) {
    RigidBody cube = make_placed_box({0.1f, 0.1f, 0.1f}, {CHAIN_X, CHAIN_Y, static_cast<float>(i) * -0.15f + 2.8f},
                                     0xff00ffffu, 2);
    // Speed grows down the chain, from 0 at the top cube to 11 at the lowest, so it whips sideways
    // as it falls.
    cube.linear_velocity = {static_cast<float>(i), 0.0f, 0.0f};
    bodies.push_back(std::move(cube));
  }
  std::vector<JointSpec> specs;
  for (int i = 0; i < 11; ++i) {
    // Midway between two cube centres 0.15 apart. The cubes leave a gap of 0.05, so a radius of
    // 0.05 reaches 0.025 into each neighbour.
    const float z = (static_cast<float>(i) * -0.15f + 2.8f) + -0.075f;
    specs.push_back({.point = {CHAIN_X, CHAIN_Y, z},
                     .search_radius = 0.05f,
                     .display_radius = 0.0f,
                     .angular_softness = 0.01f,
                     .angular_error_rate = 200.0f,
                     .plastic_limit = 0.03f,
                     .linear_softness = 0.01f,
                     .linear_error_rate = 8.0f,
                     .linear_cap_factor = 80.0f});
  }
  World world(std::move(bodies), {}, specs);
  finish_scene(scene, std::move(world), {}, viewpoint, default_pose({0.0f, -8.0f, 2.0f}, 0.0f, 0.0f));
}

void build_level_hinged_rig(PartScene& scene, const Viewpoint& viewpoint) {
  SubtractiveRng rng(8388);
  std::vector<RigidBody> bodies = with_terrain(make_random_pile(rng, 20, 1.0f));
  // Indices are noted just before the pushes they refer to: anchor + 1 is the bar, cart + 1 to
  // cart + 4 are the wheels and pivot + 1 is the hanging rod. Pushing anything in between would
  // join the wrong bodies.
  const std::uint64_t anchor = bodies.size();
  RigidBody a = make_placed_box({0.3f, 0.3f, 0.3f}, {0.0f, 8.0f, 6.2f}, 0xff909090u, 1);
  a.is_static = 1;
  bodies.push_back(std::move(a));
  RigidBody bar = make_placed_box({0.1f, 0.1f, 1.5f}, {-0.75f, 8.0f, 6.0f}, 0xffff9900u, 1);
  // A quarter turn about y lays the bar's long z axis along world x. With its centre at -0.75 and
  // a length of 1.5, one end lies at x = 0, where the ball joint is.
  bar.orientation = {0.0f, 0.70710677f, 0.0f, 0.70710677f};
  bodies.push_back(std::move(bar));
  const std::uint64_t cart = bodies.size();
  bodies.push_back(make_placed_box({1.0f, 2.0f, 0.5f}, {6.5f, 0.0f, 4.0f}, 0xff3a7bd5u, 1));
  const Vec3 wheel_positions[4] = {
      {5.7f, -0.65f, 3.9f}, {7.3f, -0.65f, 3.9f}, {5.7f, 0.65f, 3.9f}, {7.3f, 0.65f, 3.9f}};
  for (const Vec3 position : wheel_positions) {
    RigidBody wheel = make_cylinder_body(0.3f, 0.22f, 16);
    wheel.position = position;
    wheel.colour = 0xff2b2b2bu;
    bodies.push_back(std::move(wheel));
  }
  const std::uint64_t pivot = bodies.size();
  RigidBody c = make_placed_box({0.3f, 0.3f, 0.3f}, {-6.5f, 0.0f, 6.35f}, 0xff708070u, 1);
  c.is_static = 1;
  bodies.push_back(std::move(c));
  RigidBody d = make_placed_box({0.1f, 0.1f, 1.2f}, {-6.5f, 0.0f, 5.5f}, 0xff20c0a0u, 1);
  d.linear_velocity = {0.0f, 2.0f, 0.0f};
  d.angular_velocity = {2.0f, 0.0f, 0.0f};
  bodies.push_back(std::move(d));
  RigidBody e = make_placed_box({1.0f, 1.0f, 1.0f}, {0.0f, -6.0f, 8.0f}, 0xffd96a2bu, 1);
  e.break_strength = 4.0f;
  bodies.push_back(std::move(e));

  World world(std::move(bodies), {}, {});

  // The bar hangs from A on a ball joint whose cone row keeps it within 20
  // degrees of world x.
  const Vec3 point{0.0f, 8.0f, 6.0f};
  // Joints are built after the world because they need its bodies. This one is completed as a
  // local and then pushed; the wheel and hinge joints are added first and tuned through the
  // returned index.
  Joint ball = make_ball_joint(world.bodies, anchor, anchor + 1, point);
  JointAngularRow row;
  // axis_a is world x on the unrotated anchor and axis_b the bar's own z, which its quarter turn
  // points along world x too. The cone therefore starts centred, and 0.34202 is the sine of 20
  // degrees.
  row.axis_a = {1.0f, 0.0f, 0.0f};
  row.axis_b = {0.0f, 0.0f, 1.0f};
  row.max_sine = 0.34202015f;
  ball.angular_rows.push_back(row);
  world.joints.push_back(std::move(ball));

  const Vec3 anchors[4] = {
      {5.7f, -0.65f, 4.25f}, {7.3f, -0.65f, 4.25f}, {5.7f, 0.65f, 4.25f}, {7.3f, 0.65f, 4.25f}};
  for (std::uint64_t k = 0; k < 4; ++k) {
    // The 0.35 matches the height of each anchor above its wheel's centre, 4.25 - 3.9. The anchors
    // follow the order of wheel_positions, so k selects the matching wheel.
    Joint& wheel = world.joints[world.add_wheel_joint(cart, cart + 1 + k, anchors[k], 0.35f)];
    wheel.angular_softness = 0.7f;
    wheel.angular_error_rate = 100.0f;
  }
  // The hinge sits at the rod's upper end, 5.5 + 0.6 = 6.1, and its x axis lets the rod swing in
  // the y-z plane.
  const std::size_t hinge = world.add_hinge_joint(pivot, pivot + 1, {-6.5f, 0.0f, 6.1f}, {1.0f, 0.0f, 0.0f});
  world.joints[hinge].display_radius = 0.07f;

  finish_scene(scene, std::move(world), {}, viewpoint, default_pose({0.0f, -9.0f, 4.0f}, 0.0f, -0.1f));
}

void build_level_jointed_frame(PartScene& scene, const Viewpoint& viewpoint) {
  BodiesAndSpecs frame = build_jointed_frame();
  // Moving the bodies leaves frame.specs intact. The specs hold points rather than indices, so
  // putting the terrain first does not disturb them.
  World world(with_terrain(std::move(frame.bodies)), {}, frame.specs);
  finish_scene(scene, std::move(world), {}, viewpoint, default_pose({5.5f, -8.0f, 6.0f}, 0.6f, -0.3f));
}

void build_level_two_buggies(PartScene& scene, const Viewpoint& viewpoint) {
  World world(build_terrain(), {}, {});
  std::vector<VehicleHandle> vehicles;
  vehicles.push_back(place_vehicle_buggy(world, {0.0f, -10.0f, 0.0f}));
  vehicles.push_back(place_vehicle_buggy(world, {-42.0f, -42.0f, 0.0f}));
  turn_vehicle(world, vehicles[0], 3.14f);
  turn_vehicle(world, vehicles[1], 3.14f);

  {
    std::vector<RigidBody> platform;
    platform.push_back(make_placed_box({3.0f, 3.0f, 0.5f}, {8.0f, 0.0f, 7.5020003f}, 0xff6c8ebfu, 2));
    world.add_bodies(std::move(platform));
  }
  {
    SubtractiveRng rng(725189);
    std::vector<RigidBody> tower;
    for (int i = 0; i < 4; ++i) {
      // Slabs 3 tall stacked at a pitch of 3, the lowest with its underside at z = 0.02.
      RigidBody slab = make_placed_box({0.5f, 2.0f, 3.0f},
                                       {6.0f, 6.0f, (static_cast<float>(i) * 3.0f + 0.02f) + 1.5f}, 0xffadd8e6u,
                                       0);
      const float u = rng.next_unit();
      // Half the yaw angle, as a quaternion needs: a draw of 1 gives 10 degrees, 0.75 gives 5 and
      // 0.5 none.
      const float a = (((u + u) - 1.0f) * 0.17453294f) * 0.5f;
      slab.orientation = {0.0f, 0.0f, sin_f32(a), cos_f32(a)};
      tower.push_back(std::move(slab));
    }
    world.add_bodies(std::move(tower));
  }
  {
    const Heightfield field = generate_heightfield(TERRAIN_CELLS, TERRAIN_SIZE);
    SubtractiveRng shapes(1259101933);
    std::vector<RigidBody> rocks = make_random_pile(shapes, 40, 1.8f);
    // Shapes and places have separate generators, so a change in how rocks are shaped does not
    // move them.
    SubtractiveRng places(796529091);
    for (RigidBody& rock : rocks) {
      const float u1 = places.next_unit();
      const float u2 = places.next_unit();
      const float angle = u1 * FULL_TURN;
      // The square root spreads rocks evenly over the ring's area instead of crowding its inner
      // edge. The radius runs from sqrt(196) = 14 to sqrt(3600) = 60, which keeps the middle of
      // the level clear.
      const float radius = std::sqrt(u2 * 3404.0f + 196.0f);
      const float x = cos_f32(angle) * radius;
      const float y = sin_f32(angle) * radius;
      const float h = sample_height(field.heights, field.cell_count, field.size, x, y);
      const float u3 = places.next_unit();
      // Rocks start 3 to 6 above the ground; ground below zero counts as zero.
      rock.position = {x, y, u3 * 3.0f + (std::fmax(h, 0.0f) + 3.0f)};
    }
    world.add_bodies(std::move(rocks));
  }
  finish_scene(scene, std::move(world), std::move(vehicles), viewpoint,
               default_pose({6.5f, -8.0f, 5.0f}, 0.68f, -0.3f));
}

void build_level_loader_and_truck(PartScene& scene, const Viewpoint& viewpoint) {
  World world(build_terrain(), {}, {});
  std::vector<VehicleHandle> vehicles;
  vehicles.push_back(build_vehicle_loader(world, {0.0f, 0.0f, 0.0f}));
  SubtractiveRng rng(20947);
  world.add_bodies(make_rock_pile(rng, {-7.0f, -15.0f, 1.0f}));
  // Second in the list, so the loader has handle 0 and the truck handle 1.
  vehicles.push_back(build_vehicle_dump_truck(world, {3.5f, 0.0f, 0.0f}));
  finish_scene(scene, std::move(world), std::move(vehicles), viewpoint,
               default_pose({7.0f, -9.0f, 5.0f}, 0.62f, -0.3f));
}

void build_level_truck(PartScene& scene, const Viewpoint& viewpoint) {
  World world(build_terrain(), {}, {});
  std::vector<VehicleHandle> vehicles;
  vehicles.push_back(build_vehicle_dump_truck(world, {0.0f, 0.0f, 0.0f}));
  finish_scene(scene, std::move(world), std::move(vehicles), viewpoint,
               default_pose({7.5f, -9.0f, 5.2f}, 0.62f, -0.3f));
}

void build_level_two_loaders(PartScene& scene, const Viewpoint& viewpoint) {
  World world(build_terrain(), {}, {});
  std::vector<VehicleHandle> vehicles;
  vehicles.push_back(build_vehicle_loader(world, {31.0f, 46.0f, 0.0f}));
  vehicles.push_back(build_vehicle_loader(world, {37.5f, 50.0f, 0.0f}));
  // A quarter turn for the second loader alone; it is applied through the handle once the vehicle
  // is in the world.
  turn_vehicle(world, vehicles[1], PI * 0.5f);
  SubtractiveRng rng(20947);
  world.add_bodies(make_rock_pile(rng, {46.0f, 46.0f, 30.0f}));
  const FlyCamera camera = look_at_pose(viewpoint, {42.0f, 42.0f, 8.0f}, {52.0f, 53.0f, 1.0f});
  finish_scene(scene, std::move(world), std::move(vehicles), viewpoint, camera);
}

void build_level_stunt_ramp(PartScene& scene, const Viewpoint& viewpoint) {
  World world(build_terrain(), {}, {});
  const VehicleHandle buggy = place_vehicle_buggy(world, {0.0f, 0.0f, 0.0f});
  const VehicleHandle loader = build_vehicle_loader(world, {0.0f, -10.0f, 0.0f});
  turn_vehicle(world, loader, PI);
  add_stunt_ramp(world);
  const FlyCamera camera = look_at_pose(viewpoint, {18.5f, 0.0f, 9.0f}, {0.0f, 0.0f, 1.0f});
  // The buggy is built first but listed second, so the loader is vehicle 0 here.
  finish_scene(scene, std::move(world), {loader, buggy}, viewpoint, camera);
}

// The position in this table is the level number, so reordering it renumbers the levels. Too many
// entries fail to compile, but too few leave empty ones at the end.
const std::array<LevelBuilder, LEVEL_COUNT> LEVEL_BUILDERS{
    build_level_cube_stack,    build_level_cube_chain,  build_level_hinged_rig,
    build_level_jointed_frame, build_level_two_buggies, build_level_loader_and_truck,
    build_level_truck,         build_level_two_loaders, build_level_stunt_ramp,
};

}  // namespace kolvark
