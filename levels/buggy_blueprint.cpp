/*
 * Builds the buggy as lists of rigid bodies and joint specs, from hard-coded coordinates. Parts
 * that span x = 0 go into centre lists; the rest is built on the +x side alone and mirrored near
 * the end. The steps share one BuggyParts and depend on their order: braces look up specs left by
 * earlier steps, panel anchors probe the tubes already built, and the wheels must be the last side
 * bodies. The final step joins the lists, merges the specs and works out the wheels' indices from
 * the list sizes.
 */
#include <array>
#include <cmath>

#include "levels/buggy.hpp"
#include "levels/shapes.hpp"
#include "levels/structures.hpp"

namespace kolvark {
namespace {

// A spec with the frame's tube gains.
JointSpec frame_spec(Vec3 point, float search_radius, float display_radius) {
  // Designated initializers must follow the order in which JointSpec declares its fields; fields
  // not named here keep their defaults.
  return {.point = point,
          .search_radius = search_radius,
          .display_radius = display_radius,
          .angular_softness = 0.05f,
          .angular_error_rate = 80.0f,
          .plastic_limit = 0.02f,
          .linear_softness = 0.03f,
          .linear_error_rate = 10.0f,
          .linear_cap_factor = 80.0f};
}

// A panel anchor: the frame's gains with a low cap on the linear rows.
JointSpec anchor_spec(Vec3 point, float search_radius) {
  JointSpec spec = frame_spec(point, search_radius, 0.102000006f);
  spec.linear_cap_factor = 1.0f;
  return spec;
}

// The anchor joining one half [s0, s1] of a side panel to the nearest tube:
// samples on the panel's inner face are probed against every tube's box and
// the nearest pair wins (the first on a tie).
void push_side_panel_anchor(const RigidBody& panel, std::uint64_t number, float s0, float s1,
                            const std::vector<RigidBody>& side_bodies, std::vector<PanelAnchor>& anchors) {
  // Five by five samples per half. The values avoid 0 and 1, so no sample lies on the panel's edge
  // or on the seam between the halves.
  constexpr float PARAMETERS[5] = {0.1f, 0.3f, 0.5f, 0.7f, 0.9f};
  // The first four vertices must be the inner face in ring order: the weights below put e0 at (s,
  // t) = (0, 0), e1 at (1, 0), e2 at (1, 1) and e3 at (0, 1).
  const Vec3 e0 = panel.vertices[0], e1 = panel.vertices[1];
  const Vec3 e2 = panel.vertices[2], e3 = panel.vertices[3];
  std::vector<ProbeBox> tubes;
  for (const RigidBody& body : side_bodies) {
    // Colour is what marks a body as a tube here, so a tube painted differently would no longer be
    // found by the panels.
    if (body.colour == TUBE_COLOUR) tubes.push_back(probe_box_of(body));
  }
  bool found = false;
  float best = 0.0f;
  Vec3 best_sample{}, best_closest{};
  for (const float a : PARAMETERS) {
    // Maps the parameter into this half: for [0.5, 1], 0.1 becomes 0.55 and 0.9 becomes 0.95.
    const float s = a * (s1 - s0) + s0;
    for (const float t : PARAMETERS) {
      // Bilinear weights, which add up to 1. For s = 0.05 and t = 0.1 they are 0.855, 0.045, 0.005
      // and 0.095.
      const float w0 = (1.0f - s) * (1.0f - t);
      const float w1 = s * (1.0f - t);
      const float w2 = s * t;
      const float w3 = t * (1.0f - s);
      const Vec3 local = ((e0 * w0 + e1 * w1) + e2 * w2) + e3 * w3;
      const Vec3 world = world_point(panel, local);
      for (const ProbeBox& tube : tubes) {
        const Vec3 closest = probe_closest_point_on_box(*tube.body, tube.box_min, tube.box_max, world);
        const float d = length(closest - world);
        // The found flag lets the first pair in whatever its distance, so the initial value of
        // best has no effect.
        if (!found || d < best) {
          found = true;
          best = d;
          best_sample = world;
          best_closest = closest;
        }
      }
    }
  }
  // With no tube among the side bodies, this half gets no anchor.
  if (!found) return;
  // The anchor sits midway between the two points, and its radius is half the gap plus a margin of
  // 0.005. A gap of 0.04 gives 0.025, enough to reach both points, each 0.02 away.
  const Vec3 sum = best_sample + best_closest;
  anchors.push_back({number, anchor_spec(sum * 0.5f, best * 0.5f + 0.005f)});
}

// Start of a diagonal brace: the nearest side spec within reach of the
// target (the first on a tie), else the target itself.
Vec3 brace_start(const std::vector<JointSpec>& side_specs, Vec3 target) {
  Vec3 start = target;
  // A squared distance, so the reach is 0.05. A spec 0.04 away scores 0.0016 and is taken; one
  // 0.06 away scores 0.0036 and is not.
  float best = 0.0025000002f;
  for (const JointSpec& spec : side_specs) {
    const float d = length_squared(spec.point - target);
    if (d < best) {
      best = d;
      start = spec.point;
    }
  }
  return start;
}

// The blueprint's lists while it is built: the centre bodies and specs lie
// across x = 0, the side ones on the +x side and are mirrored at the end.
struct BuggyParts {
  // Panels stay in their own list until they are anchored, so that a panel's index there can serve
  // as its number.
  std::vector<RigidBody> centre_bodies, side_bodies, panels;
  std::vector<JointSpec> centre_specs, side_specs;
};

// The three side rails and the floor's cross struts.
void add_rails(BuggyParts& parts) {
  std::vector<RigidBody>& centre_bodies = parts.centre_bodies;
  std::vector<RigidBody>& side_bodies = parts.side_bodies;
  std::vector<JointSpec>& centre_specs = parts.centre_specs;
  std::vector<JointSpec>& side_specs = parts.side_specs;
  // A copy, so the zigzag applies to this rail and not to the two built from TUBE_STYLE below.
  ChainStyle main_rail_style = TUBE_STYLE;
  main_rail_style.zigzag = -0.15f;
  // At y = -1.9 and 1.9, the axle positions, the rail pulls in to x = 0.42 and rises to z = 0.9.
  // The diagonal braces aim at these two nodes, so move them together.
  add_polyline_chain(side_bodies, side_specs,
                     {{0.72f, -2.85f, 0.64f},
                      {0.66f, -2.45f, 0.64f},
                      {0.42000002f, -1.9f, 0.9f},
                      {0.66f, -1.3499999f, 0.64f},
                      {0.66f, -0.44999993f, 0.64f},
                      {0.66f, 0.45000005f, 0.64f},
                      {0.66f, 1.3499999f, 0.64f},
                      {0.42000002f, 1.9f, 0.9f},
                      {0.66f, 2.45f, 0.64f},
                      {0.72f, 3.0f, 0.64f}},
                     0.22f, 0.22f, main_rail_style);

  // These struts reach across x = 0 and therefore go into the centre lists; in the side lists they
  // would be doubled by the mirroring.
  for (const float y : {-2.55f, -0.55f, 0.55f, 2.55f}) {
    add_strut(centre_bodies, centre_specs, {-0.57199997f, y, 0.64f}, {0.57199997f, y, 0.64f}, 0.15f, 0.5f);
  }

  std::vector<Vec3> lower;
  // Each pair holds y and z in the x and y members of a Vec2. The rail climbs to z = 1.02 between
  // 1.5 and 2.3 on either side, passing over the wheels centred at 1.9.
  for (const Vec2 yz : {Vec2{-2.85f, 0.64f}, Vec2{-2.45f, 0.64f}, Vec2{-2.3f, 1.02f}, Vec2{-1.5f, 1.02f},
                        Vec2{-1.35f, 0.64f}, Vec2{-0.45f, 0.64f}, Vec2{0.45000005f, 0.64f}, Vec2{1.35f, 0.64f},
                        Vec2{1.5f, 1.02f}, Vec2{2.3f, 1.02f}, Vec2{2.45f, 0.64f}, Vec2{3.15f, 0.64f}}) {
    lower.push_back({1.02f, yz.x, yz.y});
  }
  add_polyline_chain(side_bodies, side_specs, lower, 0.17f, 0.17f, TUBE_STYLE);

  std::vector<Vec3> upper;
  for (const Vec2 yz : {Vec2{-2.85f, 1.1f}, Vec2{-2.0f, 1.3299999f}, Vec2{-1.15f, 1.56f},
                        Vec2{-0.42499995f, 1.756f}, Vec2{0.30000007f, 1.952f}, Vec2{1.0f, 1.8355f},
                        Vec2{1.7f, 1.719f}, Vec2{2.3999999f, 1.6025f}, Vec2{3.1f, 1.486f}}) {
    upper.push_back({1.02f, yz.x, yz.y});
  }
  add_polyline_chain(side_bodies, side_specs, upper, 0.2f, 0.2f, TUBE_STYLE);
}

// The side uprights and the frame specs at their nodes.
void add_uprights(BuggyParts& parts) {
  std::vector<RigidBody>& side_bodies = parts.side_bodies;
  std::vector<JointSpec>& side_specs = parts.side_specs;
  // Several heights are read off the upper rail and must follow it if it moves. At y = 1.6,
  // between nodes (1.0, 1.8355) and (1.7, 1.719), the rail is at 1.8355 - 0.6 * 0.1665 = 1.7356.
  const std::array<std::array<Vec3, 2>, 6> uprights{{
      {{{0.99f, -2.85f, 0.64f}, {0.99f, -2.85f, 1.1f}}},
      {{{0.99f, 3.1f, 1.486f}, {0.99f, 3.15f, 0.64f}}},
      {{{1.02f, -1.15f, 1.56f}, {1.02f, -1.15f, 0.64f}}},
      {{{1.02f, 0.3f, 1.952f}, {1.02f, 0.3f, 0.64f}}},
      {{{1.02f, -2.3f, 1.02f}, {1.02f, -2.3f, 1.1388235f}}},
      {{{1.02f, 1.6f, 1.7356429f}, {1.02f, 1.6f, 1.1f}}},
  }};
  for (const auto& [from, to] : uprights) add_strut(side_bodies, side_specs, from, to, 0.17f, 0.8f);

  struct Node {
    Vec3 point;
    float thickness;
  };
  // Specs at points of the lower and upper rails. The radius of 0.2 also reaches the first two
  // uprights, which stand 0.03 further in at x = 0.99.
  for (const Node& node :
       {Node{{1.02f, -2.85f, 0.64f}, 0.17f}, Node{{1.02f, -2.85f, 1.1f}, 0.2f}, Node{{1.02f, -1.15f, 1.56f}, 0.2f},
        Node{{1.02f, 0.3f, 1.952f}, 0.2f}, Node{{1.02f, 1.6f, 1.7356429f}, 0.2f},
        Node{{1.02f, 3.1f, 1.486f}, 0.2f}, Node{{1.02f, 3.15f, 0.64f}, 0.17f}, Node{{1.02f, -1.15f, 0.64f}, 0.17f},
        Node{{1.02f, 0.3f, 0.64f}, 0.17f}}) {
    side_specs.push_back(frame_spec(node.point, 0.2f, node.thickness * 0.6f));
  }
}

// Cross struts, the diagonal braces from the main rail and the roof bars.
void add_cross_struts_and_braces(BuggyParts& parts) {
  std::vector<RigidBody>& centre_bodies = parts.centre_bodies;
  std::vector<RigidBody>& side_bodies = parts.side_bodies;
  std::vector<JointSpec>& centre_specs = parts.centre_specs;
  std::vector<JointSpec>& side_specs = parts.side_specs;
  for (const Vec2 yz :
       {Vec2{-2.85f, 1.1f}, Vec2{-1.15f, 1.56f}, Vec2{0.3f, 1.952f}, Vec2{3.1f, 1.486f}, Vec2{3.15f, 0.64f}}) {
    add_strut(centre_bodies, centre_specs, {-0.945f, yz.x, yz.y}, {0.945f, yz.x, yz.y}, 0.13f, 0.5f);
  }
  add_strut(side_bodies, side_specs, {0.84000003f, -2.85f, 0.64f}, {0.925f, -2.85f, 0.64f}, 0.13f, 0.1f);
  add_strut(centre_bodies, centre_specs, {-0.9645f, -2.85f, 0.87f}, {0.9645f, -2.85f, 0.87f}, 0.13f, 0.5f);
  add_strut(centre_bodies, centre_specs, {-0.9645f, 3.15f, 1.063f}, {0.9645f, 3.15f, 1.063f}, 0.13f, 0.5f);

  // x = 0.84 is midway between the main rail at 0.66 and the lower rail at 1.02. Each is 0.18
  // away, within the search radius of 0.21.
  for (const float y : {-2.4f, -1.15f, 0.2f, 1.35f, 2.55f}) {
    side_specs.push_back(frame_spec({0.84000003f, y, 0.64f}, 0.20999998f, 0.132f));
  }

  for (const float y : {-1.9f, 1.9f}) {
    // Needs the main rail's specs in side_specs already; if none is near, the brace starts at the
    // bare target.
    const Vec3 start = brace_start(side_specs, {0.42000002f, y, 0.9f});
    // add_strut appends its own specs, so the old size marks where they begin and the loop leaves
    // earlier specs alone.
    const std::size_t before = side_specs.size();
    add_strut(side_bodies, side_specs, start, {1.02f, y, 1.02f}, 0.12f, 1.2f);
    for (std::size_t i = before; i < side_specs.size(); ++i) side_specs[i].display_radius = 0.132f;
  }
  side_specs.push_back(frame_spec({0.87f, -2.85f, 0.64f}, 0.17999998f, 0.132f));

  for (const float y : {1.75f, 2.3f}) {
    add_strut(centre_bodies, centre_specs, {-0.979f, y, 1.2f}, {0.979f, y, 1.2f}, 0.12f, 0.5f);
    // Centre specs are not mirrored, so both ends are written out.
    centre_specs.push_back(frame_spec({-0.979f, y, 1.2f}, 0.22f, 0.08400001f));
    centre_specs.push_back(frame_spec({0.979f, y, 1.2f}, 0.22f, 0.08400001f));
  }
}

// Side panels and their anchors (the mirrored panels get mirrored anchors);
// the panels join the side bodies.
void add_side_panels(BuggyParts& parts, std::vector<PanelAnchor>& anchors) {
  std::vector<RigidBody>& side_bodies = parts.side_bodies;
  std::vector<RigidBody>& panels = parts.panels;
  // Corners as (y, z). Sloping top edges follow the upper rail: at y = -2.55 it is at 1.1 + 0.3 *
  // 0.2706 = 1.1812.
  const std::array<std::array<Vec2, 4>, 5> panel_quads{{
      {{{-2.85f, 0.64f}, {-2.55f, 0.64f}, {-2.55f, 1.1811764f}, {-2.85f, 1.1f}}},
      {{{-2.45f, 0.96999997f}, {-1.45f, 0.96999997f}, {-1.45f, 1.4788234f}, {-2.45f, 1.2082353f}}},
      {{{-1.35f, 0.64f}, {1.35f, 0.64f}, {1.35f, 1.5058823f}, {-1.35f, 1.5058823f}}},
      {{{1.6f, 0.96999997f}, {3.0f, 0.96999997f}, {3.0f, 1.486f}, {1.6f, 1.7356429f}}},
      {{{2.55f, 0.64f}, {3.15f, 0.64f}, {3.15f, 0.86999995f}, {2.55f, 0.86999995f}}},
  }};
  for (const auto& quad : panel_quads) push_side_panel_body(panels, quad);
  // Must run while side_bodies still holds the tubes and before the panels are moved out below.
  // Each half is anchored separately, giving a panel up to two anchors per side.
  for (std::uint64_t i = 0; i < panels.size(); ++i) {
    push_side_panel_anchor(panels[i], i, 0.0f, 0.5f, side_bodies, anchors);
    push_side_panel_anchor(panels[i], i, 0.5f, 1.0f, side_bodies, anchors);
  }
  // The count is fixed beforehand because the loop appends to the list it reads; testing the live
  // size would never end.
  const std::size_t side_anchor_count = anchors.size();
  for (std::size_t i = 0; i < side_anchor_count; ++i) {
    // Copied by value, since push_back may reallocate the list. The copy keeps its panel number,
    // so one number stands for a panel and its mirror image.
    PanelAnchor mirrored = anchors[i];
    mirrored.spec.point.x = -mirrored.spec.point.x;
    anchors.push_back(mirrored);
  }
  for (RigidBody& panel : panels) side_bodies.push_back(std::move(panel));
}

// The floor, nose, tail and roof slabs.
void add_slabs(std::vector<RigidBody>& centre_bodies) {
  constexpr float SLAB_X = 1.0799999f;
  struct Slab {
    std::array<Vec3, 4> corners;
    Vec3 direction;
  };
  // The first four slabs lie 0.13 outside the tube lines along their unit direction. For the
  // third, the rail node (-2.85, 1.1) plus 0.13 * (-0.2612, 0.9653) gives (-2.884, 1.2255). Moving
  // a rail means recomputing both corners and direction.
  const std::array<Slab, 5> slabs{{
      {{{{-SLAB_X, -2.98f, 0.64f}, {SLAB_X, -2.98f, 0.64f}, {SLAB_X, -2.98f, 1.1f}, {-SLAB_X, -2.98f, 1.1f}}},
       {0.0f, -1.0f, 0.0f}},
      {{{{-SLAB_X, 3.2800002f, 0.64f},
         {SLAB_X, 3.2800002f, 0.64f},
         {SLAB_X, 3.2800002f, 1.486f},
         {-SLAB_X, 3.2800002f, 1.486f}}},
       {0.0f, 1.0f, 0.0f}},
      {{{{-SLAB_X, -2.8839552f, 1.2254872f},
         {SLAB_X, -2.8839552f, 1.2254872f},
         {SLAB_X, -1.1839553f, 1.6854872f},
         {-SLAB_X, -1.1839553f, 1.6854872f}}},
       {0.0f, -0.261195f, 0.965286f}},
      {{{{-SLAB_X, 0.32134217f, 2.0802362f},
         {SLAB_X, 0.32134217f, 2.0802362f},
         {SLAB_X, 1.6213422f, 1.8638791f},
         {-SLAB_X, 1.6213422f, 1.8638791f}}},
       {0.0f, 0.1641705f, 0.986432f}},
      {{{{-SLAB_X, 1.7f, 1.3f}, {SLAB_X, 1.7f, 1.3f}, {SLAB_X, 3.0f, 1.3f}, {-SLAB_X, 3.0f, 1.3f}}},
       {0.0f, 0.0f, 1.0f}},
  }};
  for (const Slab& slab : slabs) push_thin_slab_body(centre_bodies, slab.corners, slab.direction);
}

// The two hub blocks with their frame specs; returns their blueprint indices
// among the centre bodies.
std::array<std::uint64_t, 2> add_hubs(BuggyParts& parts) {
  std::vector<RigidBody>& centre_bodies = parts.centre_bodies;
  std::vector<JointSpec>& centre_specs = parts.centre_specs;
  std::uint64_t hubs[2] = {};
  for (int h = 0; h < 2; ++h) {
    const float y = h == 0 ? -1.9f : 1.9f;
    RigidBody hub = make_box_body({0.76f, 0.7f, 0.26f});
    hub.position = {0.0f, y, 0.516f};
    hub.colour = 0xff5a6470u;
    hub.kind = 2;
    // Read before the push, when the size equals the index the hub is about to get.
    hubs[h] = centre_bodies.size();
    centre_bodies.push_back(std::move(hub));
    for (const Vec3 point : {Vec3{-0.405f, y - 0.22f, 0.66599995f}, Vec3{-0.405f, y + 0.22f, 0.66599995f},
                             Vec3{0.405f, y - 0.22f, 0.66599995f}, Vec3{0.405f, y + 0.22f, 0.66599995f}}) {
      centre_specs.push_back(frame_spec(point, 0.09f, 0.132f));
    }
  }
  return {hubs[0], hubs[1]};
}

// The +x wheels (mirrored later), front then rear.
void add_wheels(std::vector<RigidBody>& side_bodies) {
  // The caller finds the wheels as the last two side bodies, the one at y = -1.9 first. Nothing
  // may be appended to side_bodies after them, and this order must stay.
  for (const float y : {-1.9f, 1.9f}) {
    RigidBody wheel = make_cylinder_body(0.46f, 0.26f, 32);
    wheel.position = {1.105f, y, 0.46f};
    wheel.colour = 0xff2b2b2bu;
    wheel.kind = 1;
    side_bodies.push_back(std::move(wheel));
  }
}

}  // namespace

BuggyBlueprint build_vehicle_buggy() {
  BuggyParts parts;
  add_rails(parts);
  add_uprights(parts);
  add_cross_struts_and_braces(parts);
  BuggyBlueprint blueprint;
  add_side_panels(parts, blueprint.panel_anchors);
  add_slabs(parts.centre_bodies);
  const std::array<std::uint64_t, 2> hubs = add_hubs(parts);
  add_wheels(parts.side_bodies);
  std::vector<RigidBody>& centre_bodies = parts.centre_bodies;
  std::vector<RigidBody>& side_bodies = parts.side_bodies;
  std::vector<JointSpec>& centre_specs = parts.centre_specs;
  std::vector<JointSpec>& side_specs = parts.side_specs;

  // Both sizes are taken before the side lists are moved away; the wheel indices below rest on
  // them.
  const std::uint64_t c = centre_bodies.size();
  const std::uint64_t k = side_bodies.size();
  // The indices below expect the centre bodies first, then the k side bodies, then their k mirror
  // images in the same order. The hub indices therefore stay valid unchanged.
  mirror_across_x(centre_bodies, centre_specs, std::move(side_bodies), std::move(side_specs));
  blueprint.bodies = std::move(centre_bodies);
  // Panel anchors are left out of the merge and keep their own list, so each still names its
  // panel.
  blueprint.specs = merge_joint_specs(centre_specs);

  // With c = 40 and k = 60, w0 is 58: the +x wheel at y = -1.9 is body 98 and its mirror image
  // body 158.
  const std::uint64_t w0 = k - 2, w1 = k - 1;
  // Distance from a mount point to its wheel's centre: 1.105 - 0.36 = 0.745 across and 0.46 -
  // 0.406 = 0.054 up, so sqrt(0.745^2 + 0.054^2) = 0.74695. Change it along with either position.
  constexpr float ARM = 0.74695444f;
  // The steered pair at y = -1.9 carries the wheelbase, 1.9 + 1.9 = 3.8; the other pair carries 0.
  blueprint.wheel_mounts = {
      {hubs[0], c + w0, {0.35999998f, -1.9f, 0.406f}, ARM, BUGGY_WHEELBASE},
      {hubs[0], c + k + w0, {-0.35999998f, -1.9f, 0.406f}, ARM, BUGGY_WHEELBASE},
      {hubs[1], c + w1, {0.35999998f, 1.9f, 0.406f}, ARM, 0.0f},
      {hubs[1], c + k + w1, {-0.35999998f, 1.9f, 0.406f}, ARM, 0.0f},
  };
  return blueprint;
}

}  // namespace kolvark
