// Which joints and contacts gave chosen bodies their velocity in each of a
// level's first steps, with every float also as its hex bits.
//
// usage: step_trace LEVEL STEPS BODY...
//   BODY is a body index; a negative one counts from the end of the body
//   list as built (-1 the last body). The dump truck is the last build of
//   levels 5 and 6, so its body i is -(54 - i): its four lowest cab post
//   boxes are -24 -21 -18 -15.
//
// Each step is the benchmark's: idle vehicle control, then World::step.
// Afterwards every joint's accumulated impulses, applied at the levers of
// its preparation, give its share of a traced body's change; a contact's
// stored impulses (its body pair's warm-start data) give their share of the
// linear change. What remains after gravity is the contacts' position push,
// their angular share, and the once-per-step impulses of wheel springs, hinge
// servos and drives.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "levels/level_builders.hpp"
#include "levels/vehicle_control.hpp"
#include "physics/solver.hpp"

using namespace kolvark;

namespace {

std::string hex(Vec3 v) {
  char text[40];
  std::snprintf(text, sizeof text, "%08x %08x %08x", std::bit_cast<std::uint32_t>(v.x),
                std::bit_cast<std::uint32_t>(v.y), std::bit_cast<std::uint32_t>(v.z));
  return text;
}

void print_change(const char* label, Vec3 dv, Vec3 dw) {
  std::printf("  %-26s dv (%10.6f %10.6f %10.6f) [%s]  dw (%10.5f %10.5f %10.5f) [%s]\n", label, double(dv.x),
              double(dv.y), double(dv.z), hex(dv).c_str(), double(dw.x), double(dw.y), double(dw.z),
              hex(dw).c_str());
}

bool negligible(Vec3 dv, Vec3 dw) { return length_squared(dv) < 1e-8f && length_squared(dw) < 1e-6f; }

void trace_body(const World& world, std::uint64_t index, const RigidBody& before) {
  const RigidBody& body = world.bodies[index];
  std::printf("body %llu: mass %.7g inverse inertia %.7g\n", static_cast<unsigned long long>(index),
              double(body.mass), double(body.inverse_inertia));
  Vec3 attributed_v{};
  Vec3 attributed_w{};
  for (std::size_t j = 0; j < world.joints.size(); ++j) {
    const Joint& joint = world.joints[j];
    const bool is_a = joint.body_a == index;
    if (!is_a && joint.body_b != index) continue;
    const float sign = is_a ? 1.0f : -1.0f;
    const Vec3 lever = is_a ? joint.work.point_lever_a : joint.work.point_lever_b;
    const Vec3 p = joint.linear_impulse * sign;
    const Vec3 l = joint.angular_impulse * sign;
    const Vec3 dv = p * body.inverse_mass;
    const Vec3 dw = (cross(lever, p) + l) * body.inverse_inertia;
    attributed_v = attributed_v + dv;
    attributed_w = attributed_w + dw;
    const std::string label =
        "joint " + std::to_string(j) + " (kind " + std::to_string(static_cast<int>(joint.kind)) + ", with " +
        std::to_string(is_a ? joint.body_b : joint.body_a) + ")" + (joint.enabled ? "" : " off");
    print_change(label.c_str(), dv, dw);
  }
  // Contacts: A is the lower index of the pair; its impulses act as -P on A
  // and +P on B and are kept by A, unless A is static.
  for (std::uint64_t other = 0; other < world.bodies.size(); ++other) {
    const std::uint64_t a = std::min(index, other);
    const std::uint64_t b = std::max(index, other);
    const std::uint64_t owner = world.bodies[a].is_static ? b : a;
    const WarmStartPair* pair = world.bodies[owner].warm_start_pairs.find(owner == a ? b : a);
    if (other == index || pair == nullptr) continue;
    Vec3 sum{};
    for (const Vec3& impulse : pair->impulses) sum = sum + impulse;
    const float sign = index == a ? -1.0f : 1.0f;
    const Vec3 dv = sum * (sign * body.inverse_mass);
    attributed_v = attributed_v + dv;
    const std::string label =
        std::to_string(pair->impulses.size()) + " contacts with " + std::to_string(other) + " (linear)";
    print_change(label.c_str(), dv, {});
  }
  const Vec3 dv = body.linear_velocity - before.linear_velocity;
  const Vec3 dw = body.angular_velocity - before.angular_velocity;
  const Vec3 gravity{0.0f, 0.0f, -(GRAVITY * FIXED_STEP_SECONDS)};
  const Vec3 rest_v = (dv - gravity) - attributed_v;
  const Vec3 rest_w = dw - attributed_w;
  if (!negligible(rest_v, rest_w)) print_change("rest (push, springs, ...)", rest_v, rest_w);
  std::printf("  velocity now (%.7g %.7g %.7g) [%s] angular (%.7g %.7g %.7g) [%s]\n",
              double(body.linear_velocity.x), double(body.linear_velocity.y), double(body.linear_velocity.z),
              hex(body.linear_velocity).c_str(), double(body.angular_velocity.x), double(body.angular_velocity.y),
              double(body.angular_velocity.z), hex(body.angular_velocity).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: step_trace LEVEL STEPS BODY...\n");
    return 1;
  }
  const long level = std::strtol(argv[1], nullptr, 10);
  const long steps = std::strtol(argv[2], nullptr, 10);
  if (level < 0 || level >= static_cast<long>(LEVEL_COUNT) || steps < 1) {
    std::fprintf(stderr, "step_trace: LEVEL must be 0 to %zu and STEPS at least 1\n", LEVEL_COUNT - 1);
    return 1;
  }
  PartScene scene;
  LEVEL_BUILDERS[static_cast<std::size_t>(level)](scene, Viewpoint{});
  const long count = static_cast<long>(scene.world.bodies.size());
  std::vector<std::uint64_t> traced;
  for (int i = 3; i < argc; ++i) {
    const long index = std::strtol(argv[i], nullptr, 10);
    const long resolved = index < 0 ? count + index : index;
    if (resolved < 0 || resolved >= count) {
      std::fprintf(stderr, "step_trace: no body %s among %ld\n", argv[i], count);
      return 1;
    }
    traced.push_back(static_cast<std::uint64_t>(resolved));
  }

  const std::vector<ControlInput> inputs(scene.vehicles.size());
  for (long step = 1; step <= steps; ++step) {
    const std::vector<RigidBody> before = scene.world.bodies;
    apply_vehicle_controls(scene, inputs);
    scene.world.step(scene.debug_draw);
    std::printf("=== step %ld\n", step);
    for (const std::uint64_t index : traced) trace_body(scene.world, index, before[index]);
  }
  return 0;
}
