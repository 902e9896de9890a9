/*
 * Builds a buggy blueprint, moves it to the requested point and turns it into world bodies, joints
 * and a vehicle handle. Panels are sorted by side, and for the centre ones joint anchors are
 * derived from how close their surfaces come to the tubes. That probing needs the bodies while the
 * blueprint still owns them, so it runs before they are handed to the world; the joints follow,
 * since they bind bodies by world index. An exclusion list, rewritten for each panel anchor,
 * limits what a joint may bind.
 */
#include <cmath>

#include "levels/buggy.hpp"
#include "levels/shapes.hpp"
#include "levels/structures.hpp"

namespace kolvark {
namespace {

float axis_of(Vec3 v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

Vec3 with_axis(Vec3 v, int axis, float value) {
  if (axis == 0) v.x = value;
  if (axis == 1) v.y = value;
  if (axis == 2) v.z = value;
  return v;
}

// Anchors of one centre slab: its faces are sampled on a 5 x 5 grid (or at
// their corners) and probed against the tubes; at each end of the slab's
// long axis the sample nearest the end's middle among the nearly closest ones
// becomes the anchor.
void push_centre_slab_anchors(const RigidBody& slab, std::uint64_t number, const std::vector<ProbeBox>& tubes,
                              std::vector<PanelAnchor>& anchors) {
  const ProbeBox box = probe_box_of(slab);
  const Vec3 n = box.box_min, m = box.box_max;
  const Vec3 c = (m + n) * 0.5f;
  const Vec3 extent = m - n;
  // Ties go to x, then to y: extents 1, 1 and 0.2 give axis 0.
  const int axis = (extent.x >= extent.y && extent.x >= extent.z) ? 0 : extent.y >= extent.z ? 1 : 2;

  std::vector<ProbeRecord> records;
  // Faces lie in one flat array: a start holds the corner count and the corner indices follow it,
  // hence the + 1 in corner.
  for (const std::uint64_t start : slab.face_starts) {
    const std::int32_t count = slab.faces[start];
    const auto corner = [&](std::int32_t i) {
      return slab.vertices[static_cast<std::size_t>(slab.faces[start + 1 + static_cast<std::uint64_t>(i)])];
    };
    if (count == 4) {
      const Vec3 f0 = corner(0), f1 = corner(1), f2 = corner(2), f3 = corner(3);
      for (int a = 0; a < 5; ++a) {
        const float fa = static_cast<float>(a) * 0.25f;
        for (int b = 0; b < 5; ++b) {
          const float fb = static_cast<float>(b) * 0.25f;
          // Bilinear blend: fa runs from f0 to f1 and fb from f0 to f3. With fa 0.25 and fb 0.5
          // the weights of f0 to f3 are 0.375, 0.125, 0.125 and 0.375, which sum to 1.
          const Vec3 local = ((f0 * ((1.0f - fa) * (1.0f - fb)) + f1 * ((1.0f - fb) * fa)) + f2 * (fa * fb)) +
                             f3 * (fb * (1.0f - fa));
          build_probe_records(slab, tubes, records, local);
        }
      }
    } else {
      for (std::int32_t i = 0; i < count; ++i) build_probe_records(slab, tubes, records, corner(i));
    }
  }

  for (int end = 0; end < 2; ++end) {
    const float middle = axis_of(c, axis);
    const auto on_end = [&](const ProbeRecord& r) {
      const float coordinate = axis_of(r.local_sample, axis);
      // A sample exactly on the middle counts for end 0 alone, so no record serves both ends.
      return end == 0 ? coordinate <= middle : coordinate > middle;
    };
    bool any = false;
    float nearest = 0.0f;
    for (const ProbeRecord& r : records) {
      if (!on_end(r)) continue;
      if (!any || r.distance < nearest) nearest = r.distance;
      any = true;
    }
    if (!any) continue;
    // Halfway from the centre to the end: a long axis from -0.6 to 0.6 gives -0.3 and 0.3.
    const Vec3 target = with_axis(c, axis, (axis_of(end == 0 ? n : m, axis) + middle) * 0.5f);
    const ProbeRecord* chosen = nullptr;
    float chosen_distance = 0.0f;
    for (const ProbeRecord& r : records) {
      // The slack of 0.02 lets a better placed sample beat one that is barely closer; the negated
      // test also drops a NaN distance.
      if (!on_end(r) || !(r.distance <= nearest + 0.02f)) continue;
      const float d = length_squared(r.local_sample - target);
      if (!chosen || d < chosen_distance) {
        chosen = &r;
        chosen_distance = d;
      }
    }
    if (!chosen) continue;
    const Vec3 sum = chosen->world_sample + chosen->closest_point;
    // The radius passes half the gap by 0.005, so it reaches both surfaces: a distance of 0.04
    // gives 0.025 where 0.02 separates the midpoint from each.
    anchors.push_back(
        {number,
         {sum * 0.5f, chosen->distance * 0.5f + 0.005f, 0.102000006f, 0.05f, 80.0f, 0.02f, 0.03f, 10.0f, 1.0f}});
  }
}

}  // namespace

VehicleHandle place_vehicle_buggy(World& world, Vec3 p) {
  BuggyBlueprint blueprint = build_vehicle_buggy();
  move_blueprint(p, blueprint.bodies, blueprint.specs, blueprint.wheel_mounts);
  for (PanelAnchor& anchor : blueprint.panel_anchors) anchor.spec.point = anchor.spec.point + p;
  // Read before the bodies are added: it turns blueprint indices into world indices.
  const std::uint64_t base = world.bodies.size();

  std::vector<std::uint64_t> panels, right, left, centre;
  for (std::uint64_t i = 0; i < blueprint.bodies.size(); ++i) {
    if (blueprint.bodies[i].colour != PANEL_COLOUR) continue;
    panels.push_back(i);
    const float x = blueprint.bodies[i].position.x - p.x;
    (x > 0.5f ? right : x < -0.5f ? left : centre).push_back(i);
  }
  std::vector<ProbeBox> tubes;
  for (const RigidBody& body : blueprint.bodies) {
    if (body.colour == TUBE_COLOUR) tubes.push_back(probe_box_of(body));
  }
  std::vector<PanelAnchor> centre_anchors;
  for (std::uint64_t j = 0; j < centre.size(); ++j) {
    push_centre_slab_anchors(blueprint.bodies[centre[j]], j, tubes, centre_anchors);
  }
  tubes.clear();  // they point into the blueprint, which the world takes next

  world.add_bodies(std::move(blueprint.bodies));

  std::vector<std::uint64_t> excluded = indices_below(base);
  for (const WheelMount& mount : blueprint.wheel_mounts) excluded.push_back(base + mount.wheel_body);
  // Everything before this mark stays excluded for all the buggy's specs and anchors; the panels
  // after it are swapped per anchor.
  const std::size_t shared_part = excluded.size();
  for (const std::uint64_t u : panels) excluded.push_back(base + u);
  for (const JointSpec& spec : blueprint.specs) world.attach_joint_spec(spec, excluded);

  // A panel's anchor may bind that panel and the frame, nothing else.
  const auto attach_panel_anchor = [&](const JointSpec& spec, std::uint64_t panel) {
    excluded.resize(shared_part);
    for (const std::uint64_t u : panels) {
      if (u != panel) excluded.push_back(base + u);
    }
    world.attach_joint_spec(spec, excluded);
  };
  for (const PanelAnchor& anchor : blueprint.panel_anchors) {
    const std::vector<std::uint64_t>& group = anchor.spec.point.x > p.x ? right : left;
    // anchor.panel counts within its side's group, not within the bodies, and at() throws if the
    // group is shorter than that.
    attach_panel_anchor(anchor.spec, group.at(anchor.panel));
  }
  for (const PanelAnchor& anchor : centre_anchors) {
    attach_panel_anchor(anchor.spec, centre.at(anchor.panel));
  }

  VehicleHandle handle;
  add_vehicle_wheels(world, base, blueprint.wheel_mounts, 0.2f, handle);
  handle.max_wheel_spin = BUGGY_MAX_WHEEL_SPIN;
  handle.max_steer_angle = BUGGY_MAX_STEER_ANGLE;
  return handle;
}

}  // namespace kolvark
