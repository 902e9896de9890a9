/*
 * Builds an articulated wheel loader in two stages: a blueprint in local coordinates, then its
 * bodies and joints in a world. The helpers append bodies, joint specs, wheel mounts and hinges to
 * one shared blueprint and refer to bodies by index, so the order of calls fixes both the indices
 * and the group boundaries. Specs hold each group together internally. The groups are linked to
 * one another only by servo hinges, and the wheels only by wheel joints. The handle returned at
 * the end gives the per-step vehicle control the joints it drives.
 */
#include "levels/wheel_loader.hpp"

#include <cmath>

#include "levels/shapes.hpp"
#include "levels/structures.hpp"
#include "physics/invariant.hpp"

namespace kolvark {
namespace {

// Used for the frame rails, cross members, boom supports and boom arms. The plastic limit and
// angular error rate given here do not survive into the world: stiffen_vehicle_joint replaces them
// with 0.2 and 40 on the spec joints that are kept. The same holds for the cab style and the four
// sets below.
constexpr ChainStyle LOADER_FRAME_STYLE{.colour = 0xfff2b90du,
                                        .kind = 2,
                                        .radius_base = 0.012f,
                                        .radius_scale = 1.0f,
                                        .zigzag = 0.0f,
                                        .angular_softness = 0.008f,
                                        .angular_error_rate = 80.0f,
                                        .plastic_limit = 0.03f,
                                        .linear_softness = 0.01f,
                                        .linear_error_rate = 8.0f,
                                        .display_radius = 0.0f,
                                        .display_scale = 0.62f};

constexpr ChainStyle LOADER_CAB_STYLE{.colour = 0xff101010u,
                                      .kind = 2,
                                      .radius_base = 0.012f,
                                      .radius_scale = 1.0f,
                                      .zigzag = 0.4f,
                                      .angular_softness = 0.02f,
                                      .angular_error_rate = 10.0f,
                                      .plastic_limit = 0.03f,
                                      .linear_softness = 0.01f,
                                      .linear_error_rate = 8.0f,
                                      .display_radius = 0.0f,
                                      .display_scale = 0.62f};

// The display radius follows the ropes' 0.62 scale: 0.62 * 0.16, the thickness of the side rails,
// gives 0.0992. The other sets do the same with 0.1 for the cab posts, 0.05 for the roof slab and
// 0.12 for the bucket plates.
constexpr SpecSet FRAME_SET{.display_radius = 0.099199995f,
                            .angular_softness = 0.008f,
                            .angular_error_rate = 80.0f,
                            .plastic_limit = 0.03f,
                            .linear_softness = 0.01f,
                            .linear_error_rate = 8.0f,
                            .linear_cap_factor = 80.0f};

constexpr SpecSet CAB_SET{.display_radius = 0.062000003f,
                          .angular_softness = 0.02f,
                          .angular_error_rate = 10.0f,
                          .plastic_limit = 0.03f,
                          .linear_softness = 0.01f,
                          .linear_error_rate = 8.0f,
                          .linear_cap_factor = 80.0f};

// The linear cap factor is 1 where the other sets have 80, so the roof slab's two specs are the
// only hand-placed ones without the raised cap.
constexpr SpecSet ROOF_SET{.display_radius = 0.031000001f,
                           .angular_softness = 0.02f,
                           .angular_error_rate = 10.0f,
                           .plastic_limit = 0.03f,
                           .linear_softness = 0.01f,
                           .linear_error_rate = 8.0f,
                           .linear_cap_factor = 1.0f};

constexpr SpecSet BUCKET_SET{.display_radius = 0.0744f,
                             .angular_softness = 0.008f,
                             .angular_error_rate = 80.0f,
                             .plastic_limit = 0.03f,
                             .linear_softness = 0.01f,
                             .linear_error_rate = 8.0f,
                             .linear_cap_factor = 80.0f};

// Radius and centre height are equal, so the tyres touch z = 0 in blueprint coordinates. The
// anchor values also feed the arm length in add_loader_axle, which has to be changed by hand along
// with them.
constexpr AxleWheels LOADER_WHEELS{.radius = 0.55f,
                                   .width = 0.34f,
                                   .sides = 16,
                                   .colour = LOADER_WHEEL_COLOUR,
                                   .centre_x = 1.06f,
                                   .centre_z = 0.55f,
                                   .anchor_x = 0.35000002f,
                                   .anchor_z = 0.47999996f};

struct Rope {
  Vec3 start;
  Vec3 end;
  float thickness;
  float longest_segment;
};

// Drops the body indices add_rope returns; code that needs them, such as the boom arms with their
// hinges, calls add_rope itself.
void add_ropes(std::vector<RigidBody>& bodies, std::vector<JointSpec>& specs, std::initializer_list<Rope> ropes,
               const ChainStyle& style) {
  for (const Rope& rope : ropes) {
    add_rope(bodies, specs, rope.start, rope.end, rope.thickness, rope.longest_segment, style);
  }
}

}  // namespace

// Serves both halves, which differ only in y. It must run while its half's group is still open,
// since the axle is joined by specs to that half's rails and a spec joint across groups is
// discarded.
std::uint64_t add_loader_axle(std::vector<RigidBody>& bodies, std::vector<JointSpec>& specs,
                              std::vector<WheelMount>& mounts, float y) {
  const std::uint64_t axle = push_box(bodies, {1.1f, 0.42f, 0.4f}, {0.0f, y, 0.48f}, LOADER_COLOUR);
  // The axle box ends at x = 0.55 and the rail centred at 0.66 with thickness 0.16 begins at about
  // 0.58, so 0.565 lies midway in the gap and the 0.1 search radius reaches both.
  for (const float x : {-0.565f, 0.565f}) {
    push_spec(specs, FRAME_SET, 0.1f, {x, y - 0.1f, 0.56f});
    push_spec(specs, FRAME_SET, 0.1f, {x, y - 0.1f, 0.66f});
    push_spec(specs, FRAME_SET, 0.1f, {x, y + 0.1f, 0.56f});
    push_spec(specs, FRAME_SET, 0.1f, {x, y + 0.1f, 0.66f});
  }
  // Distance from anchor to wheel centre. Both share y, so the first term is 0; the others are
  // (1.06 - 0.35)^2 = 0.5041 and (0.55 - 0.48)^2 = 0.0049, giving about 0.713.
  const float arm_length = std::sqrt(((y - y) * (y - y) + 0.5040999f) + 0.0049000075f);
  // A steering wheelbase of 0 keeps control_vehicle from angling the wheels; the loader steers by
  // bending at its centre hinge instead.
  push_axle_wheels(bodies, mounts, axle, y, LOADER_WHEELS, arm_length, 0.0f);
  return axle;
}

namespace {

// The cab on the rear half: four posts, the roof frame, their specs to the
// half's deck and the roof slab on top.
void add_loader_cab(std::vector<RigidBody>& bodies, std::vector<JointSpec>& specs) {
  for (const Vec2 post : {Vec2{-0.55f, 0.24f}, Vec2{-0.55f, 0.84f}, Vec2{0.55f, 0.24f}, Vec2{0.55f, 0.84f}}) {
    add_rope(bodies, specs, {post.x, post.y, 1.6099999f}, {post.x, post.y, 2.55f}, 0.1f, 0.31343335f,
             LOADER_CAB_STYLE);
  }
  add_ropes(bodies, specs,
            {{{-0.55f, 0.24f, 2.65f}, {0.55f, 0.24f, 2.65f}, 0.1f, 1.15f},
             {{-0.55f, 0.84f, 2.65f}, {0.55f, 0.84f, 2.65f}, 0.1f, 1.15f},
             {{-0.55f, 0.24f, 2.65f}, {-0.55f, 0.84f, 2.65f}, 0.1f, 1.15f},
             {{0.55f, 0.24f, 2.65f}, {0.55f, 0.84f, 2.65f}, 0.1f, 1.15f}},
            LOADER_CAB_STYLE);
  // Between the post tops at 2.55 and the undersides of the roof beams at about 2.60, one spec per
  // corner.
  for (const Vec3 point : {Vec3{-0.55f, 0.24f, 2.5800002f}, Vec3{-0.55f, 0.84f, 2.5800002f},
                           Vec3{0.55f, 0.24f, 2.5800002f}, Vec3{0.55f, 0.84f, 2.5800002f}}) {
    push_spec(specs, CAB_SET, 0.12f, point);
  }
  // At the foot of each post, shifted inward to 0.85 of its x (0.55 * 0.85 = 0.4675); the wider
  // 0.16 radius still reaches the post from there.
  for (const Vec3 point : {Vec3{-0.46750003f, 0.24f, 1.6149999f}, Vec3{-0.46750003f, 0.84f, 1.6149999f},
                           Vec3{0.46750003f, 0.24f, 1.6149999f}, Vec3{0.46750003f, 0.84f, 1.6149999f}}) {
    push_spec(specs, CAB_SET, 0.16f, point);
  }
  // Lower ring of four corners, then the upper ring in the same order; slab_faces() indexes them,
  // so the order must not change. The corners are already in blueprint coordinates, which is why
  // no position is set below.
  std::vector<Vec3> roof{{-0.63f, 0.16f, 2.73f},       {0.63f, 0.16f, 2.73f},       {0.63f, 0.91999996f, 2.73f},
                         {-0.63f, 0.91999996f, 2.73f}, {-0.63f, 0.16f, 2.78f},      {0.63f, 0.16f, 2.78f},
                         {0.63f, 0.91999996f, 2.78f},  {-0.63f, 0.91999996f, 2.78f}};
  RigidBody body = RigidBody::from_mesh(std::move(roof), slab_faces());
  body.colour = LOADER_COLOUR;
  bodies.push_back(std::move(body));
  // Halfway between the beam tops at about 2.70 and the slab's underside at 2.73. The gap on each
  // side is 0.015, so the small 0.02 radius just reaches both.
  push_spec(specs, ROOF_SET, 0.02f, {0.0f, 0.24f, 2.715f});
  push_spec(specs, ROOF_SET, 0.02f, {0.0f, 0.84f, 2.715f});
}

// The rear half: wedge, frame, engine block, cab and rear axle.
void add_loader_rear_half(LoaderBlueprint& blueprint) {
  std::vector<RigidBody>& bodies = blueprint.bodies;
  std::vector<JointSpec>& specs = blueprint.specs;
  blueprint.rear_half = push_wedge_body(bodies, 0.52f);
  add_ropes(bodies, specs,
            {{{-0.66f, 0.88f, 0.62f}, {-0.66f, 2.35f, 0.62f}, 0.16f, 2.0f},
             {{0.66f, 0.88f, 0.62f}, {0.66f, 2.35f, 0.62f}, 0.16f, 2.0f},
             {{-0.6f, 1.15f, 0.62f}, {0.6f, 1.15f, 0.62f}, 0.14f, 1.15f},
             {{-0.6f, 2.25f, 0.62f}, {0.6f, 2.25f, 0.62f}, 0.14f, 1.15f}},
            LOADER_FRAME_STYLE);
  push_box(bodies, {1.0f, 1.0f, 0.7f}, {0.0f, 1.65f, 1.1f}, LOADER_COLOUR);
  // These tie the engine block to the side rails: the block's underside is at 0.75 and the rail
  // tops at about 0.70, with the points in the gap between them.
  for (const Vec3 point : {Vec3{-0.52f, 1.3f, 0.72f}, Vec3{-0.52f, 2.0f, 0.72f}, Vec3{0.52f, 1.3f, 0.72f},
                           Vec3{0.52f, 2.0f, 0.72f}}) {
    push_spec(specs, FRAME_SET, 0.11f, point);
  }
  add_loader_cab(bodies, specs);
  add_loader_axle(bodies, specs, blueprint.mounts, 1.85f);
}

// The front half: wedge, frame with the boom's supports, the boom beam and
// the front axle. Returns the beam's blueprint index.
std::uint64_t add_loader_front_half(LoaderBlueprint& blueprint) {
  std::vector<RigidBody>& bodies = blueprint.bodies;
  std::vector<JointSpec>& specs = blueprint.specs;
  blueprint.front_half = push_wedge_body(bodies, -0.52f);
  // The last two ropes are the boom's supports. They slope down to z = 0.68 at y = -1.55, which is
  // the top face of the front axle box added below (0.48 + 0.2).
  add_ropes(bodies, specs,
            {{{-0.66f, -0.88f, 0.62f}, {-0.66f, -1.95f, 0.62f}, 0.16f, 2.0f},
             {{0.66f, -0.88f, 0.62f}, {0.66f, -1.95f, 0.62f}, 0.16f, 2.0f},
             {{-0.6f, -1.15f, 0.62f}, {0.6f, -1.15f, 0.62f}, 0.14f, 1.15f},
             {{-0.6f, -1.9f, 0.62f}, {0.6f, -1.9f, 0.62f}, 0.14f, 1.15f},
             {{-0.38f, -0.88f, 1.3499999f}, {-0.38f, -1.55f, 0.68f}, 0.14f, 1.15f},
             {{0.38f, -0.88f, 1.3499999f}, {0.38f, -1.55f, 0.68f}, 0.14f, 1.15f}},
            LOADER_FRAME_STYLE);
  // The beam belongs to the front half's group, not the boom's, so specs can fix it rigidly while
  // the arms stay free to turn on their hinges.
  const std::uint64_t boom_beam = push_box(bodies, {1.8f, 0.24f, 0.3f}, {0.0f, -1.15f, 1.7f}, LOADER_COLOUR);
  push_spec(specs, FRAME_SET, 0.11f, {-0.5f, -0.95f, 1.57f});
  push_spec(specs, FRAME_SET, 0.11f, {0.5f, -0.95f, 1.57f});
  add_loader_axle(bodies, specs, blueprint.mounts, -1.55f);
  return boom_beam;
}

// The two boom arms from the beam down to the bucket, with the boom hinges
// and the arm ends of the bucket hinges.
void add_loader_boom_arms(LoaderBlueprint& blueprint, std::uint64_t boom_beam) {
  for (const float x : {-0.78f, 0.78f}) {
    const Vec3 top{x, -1.32f, 1.7f};
    const Vec3 tip{x, -2.75f, 1.15f};
    // Relies on add_rope listing the bodies from start to end: the first is hinged to the beam and
    // the last to the bucket, however many segments the arm has.
    const std::vector<std::uint64_t> arm =
        add_rope(blueprint.bodies, blueprint.specs, top, tip, 0.42f, 2.0f, LOADER_FRAME_STYLE);
    // An arm without bodies gets neither hinge, so the two hinge lists stay the same length.
    if (arm.empty()) continue;
    blueprint.boom_hinges.push_back({boom_beam, arm.front(), top});
    // Body 0 is only a placeholder; add_loader_bucket puts in the back plate's index, so it has to
    // run after this.
    blueprint.bucket_hinges.push_back({arm.back(), 0, tip});
  }
}

// The bucket; its back plate carries both bucket hinges.
void add_loader_bucket(LoaderBlueprint& blueprint) {
  std::vector<RigidBody>& bodies = blueprint.bodies;
  std::vector<JointSpec>& specs = blueprint.specs;
  // The index the next body will get. The back plate must therefore be the first body pushed after
  // this line, or the hinges would hold another part.
  const std::uint64_t back_plate = bodies.size();
  for (LoaderHinge& hinge : blueprint.bucket_hinges) hinge.body_b = back_plate;
  push_box(bodies, {2.4f, 0.12f, 0.9f}, {0.0f, -2.83f, 0.95f}, BUCKET_COLOUR);
  // The cut thins the floor toward its -y end, the bucket's lip.
  std::optional<RigidBody> bucket_floor =
      make_box_body({2.14f, 1.235f, 0.12f}).slice({0.0f, -0.15f, 1.0f}, 0.03272501f);
  // An empty result must stop here because the lines below dereference it. Reading the cut as
  // -0.15y + z = 0.0327, the plane passes z = -0.0599 at the lip (y = -0.6175), just above the
  // bottom face at -0.06, so the lip tapers almost to an edge.
  if (!bucket_floor) invariant_failure("bucket floor cut removed the whole box");
  bucket_floor->position = {0.0f, -3.4175f, 0.43f};
  bucket_floor->colour = BUCKET_COLOUR;
  bodies.push_back(std::move(*bucket_floor));
  // The side plates start at y = -2.9, 0.01 clear of the back plate's front face at -2.89, and at
  // |x| = 1.08, 0.01 clear of the floor. The specs below bridge these gaps.
  push_box(bodies, {0.12f, 1.135f, 0.63f}, {-1.14f, -3.4675f, 0.685f}, BUCKET_COLOUR);
  push_box(bodies, {0.12f, 1.135f, 0.63f}, {1.14f, -3.4675f, 0.685f}, BUCKET_COLOUR);
  for (const float x : {-1.1f, 0.0f, 1.1f}) push_spec(specs, BUCKET_SET, 0.1f, {x, -2.895f, 0.495f});
  push_spec(specs, BUCKET_SET, 0.09f, {-1.1f, -2.895f, 1.0f});
  push_spec(specs, BUCKET_SET, 0.09f, {1.1f, -2.895f, 1.0f});
  push_spec(specs, BUCKET_SET, 0.1f, {-1.1f, -3.7849998f, 0.44f});
  push_spec(specs, BUCKET_SET, 0.1f, {1.1f, -3.7849998f, 0.44f});
}

}  // namespace

// Each group end is the body count once that part is finished, so a group runs from the previous
// end up to its own. A body pushed in the wrong phase would lose its spec joints to the part it
// belongs to.
LoaderBlueprint build_loader_blueprint() {
  LoaderBlueprint blueprint;
  add_loader_rear_half(blueprint);
  blueprint.group_ends[0] = blueprint.bodies.size();
  const std::uint64_t boom_beam = add_loader_front_half(blueprint);
  blueprint.group_ends[1] = blueprint.bodies.size();
  add_loader_boom_arms(blueprint, boom_beam);
  blueprint.group_ends[2] = blueprint.bodies.size();
  add_loader_bucket(blueprint);
  blueprint.group_ends[3] = blueprint.bodies.size();
  return blueprint;
}

VehicleHandle build_vehicle_loader(World& world, Vec3 p) {
  LoaderBlueprint blueprint = build_loader_blueprint();
  move_blueprint(p, blueprint.bodies, blueprint.specs, blueprint.mounts);
  // move_blueprint does not know about hinges, so their points are shifted here by the same p.
  for (LoaderHinge& hinge : blueprint.boom_hinges) hinge.point = hinge.point + p;
  for (LoaderHinge& hinge : blueprint.bucket_hinges) hinge.point = hinge.point + p;
  // A merged spec keeps the gains of the one pushed first, so the build order decides which set
  // wins where points coincide.
  const std::vector<JointSpec> merged = merge_joint_specs(blueprint.specs);
  for (RigidBody& body : blueprint.bodies) body.kind = 2;

  // Read before the bodies are added because the keep filter needs world indices while the call
  // below is still running.
  const std::uint64_t first = world.bodies.size();
  // Spec joints stay inside one of the four groups: rear half, front half,
  // boom, bucket.
  std::uint64_t groups[5] = {first};
  // With first = 100 and a rear half of 20 bodies, the first group is [100, 120) and the front
  // half starts at 120.
  for (int g = 0; g < 4; ++g) groups[g + 1] = first + blueprint.group_ends[g];
  add_vehicle_bodies_and_specs(
      world, std::move(blueprint.bodies), merged,
      [&](const Joint& joint) { return keeps_group_joint(joint, groups, first, blueprint.mounts); },
      [](Joint& joint) { stiffen_vehicle_joint(joint, 0.2f, 40.0f); });

  VehicleHandle handle;
  add_vehicle_wheels(world, first, blueprint.mounts, 0.25f, handle);
  // Sets up a hinge as a servo but leaves its target alone; control_vehicle writes the target on
  // each step the vehicle has input. The gains are set after the joint exists, replacing whatever
  // add_hinge_joint gave it.
  const auto servo_hinge = [&](std::uint64_t a, std::uint64_t b, Vec3 point, Vec3 axis, float display_radius,
                               float softness, float rate) {
    const std::uint64_t index = world.add_hinge_joint(a, b, point, axis);
    Joint& joint = world.joints[index];
    joint.display_radius = display_radius;
    joint.servo_enabled = 1;
    joint.angular_softness = softness;
    joint.angular_error_rate = rate;
    return index;
  };
  // Hinge bodies are blueprint indices, so first is added to reach the world's. The axis along x
  // lets the arms swing up and down.
  for (const LoaderHinge& hinge : blueprint.boom_hinges) {
    handle.boom_joints.push_back(servo_hinge(first + hinge.body_a, first + hinge.body_b, hinge.point,
                                             {1.0f, 0.0f, 0.0f}, 0.08f, 1.8f, 40.0f));
  }
  for (const LoaderHinge& hinge : blueprint.bucket_hinges) {
    handle.bucket_joints.push_back(servo_hinge(first + hinge.body_a, first + hinge.body_b, hinge.point,
                                               {1.0f, 0.0f, 0.0f}, 0.08f, 1.6f, 35.0f));
  }
  // The vertical hinge at the loader's centre joins the two wedges and is the only joint between
  // the halves. control_vehicle sets its target to the negated steering angle. No bed joints are
  // filled in, so raise input moves just the boom.
  handle.steering_joint = servo_hinge(first + blueprint.rear_half, first + blueprint.front_half,
                                      {p.x, p.y, p.z + 1.05f}, {0.0f, 0.0f, 1.0f}, 0.1f, 1.4f, 8.0f);
  handle.max_wheel_spin = LOADER_MAX_WHEEL_SPIN;
  handle.max_steer_angle = LOADER_MAX_STEER_ANGLE;
  return handle;
}

}  // namespace kolvark
