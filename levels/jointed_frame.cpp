/*
 * Builds a free-standing frame of bars and posts as bodies and joint specs. Four steps fill two
 * sets of lists: centre for what is laid out across the full width or placed on both sides by
 * hand, side for what is described at positive x alone. The side lists are then mirrored and
 * merged into the centre ones, and the whole frame is raised by 5. A part in the wrong list would
 * appear twice or be missing on one side.
 */
#include "levels/set_pieces.hpp"
#include "levels/shapes.hpp"
#include "levels/structures.hpp"

namespace kolvark {
namespace {

constexpr Vec3 X_AXIS{1.0f, 0.0f, 0.0f};
constexpr Vec3 Y_AXIS{0.0f, 1.0f, 0.0f};
constexpr Vec3 Z_AXIS{0.0f, 0.0f, 1.0f};

// The lists one step of the frame appends to.
struct Lists {
  // Specs find bodies by position, so a side spec may bind centre bodies and the other way round.
  std::vector<RigidBody> bodies;
  std::vector<JointSpec> specs;

  void spec(Vec3 point, float search_radius) {
    specs.push_back(style_spec(ORANGE_FRAME_STYLE, point, search_radius, 0.0f));
  }
  void box(Vec3 extents, Vec3 position, Quat orientation = {}) {
    RigidBody body = make_box_body(extents);
    body.position = position;
    body.orientation = orientation;
    body.colour = ORANGE_FRAME_STYLE.colour;
    body.kind = ORANGE_FRAME_STYLE.kind;
    bodies.push_back(std::move(body));
  }
  // count segments of length s along the axis, the gap equal to the thickness.
  void chain(Vec3 start, Vec3 axis, std::uint64_t count, float s, float thickness) {
    add_segment_chain(bodies, specs, start, axis, s, thickness, count, thickness, ORANGE_FRAME_STYLE);
  }
};

// The base: the side rails with their kinks, the cross bars and the beams
// across, each beam with its specs to the rail and to the post above it.
void add_base(Lists& centre, Lists& side) {
  // Given at positive x alone; the mirror step supplies the other rail.
  add_polyline_chain(side.bodies, side.specs,
                     {{0.475f, -3.0f, 0.0f},
                      {0.475f, -2.7450001f, 0.0f},
                      {0.315f, -2.525f, 0.2f},
                      {0.475f, -2.305f, 0.0f},
                      {0.475f, -1.8168751f, 0.0f},
                      {0.475f, -1.3287501f, 0.0f},
                      {0.475f, -0.84062505f, 0.0f},
                      {0.475f, -0.35250008f, 0.0f},
                      {0.475f, 0.13562489f, 0.0f},
                      {0.475f, 0.62375f, 0.0f},
                      {0.475f, 1.1118748f, 0.0f},
                      {0.475f, 1.5999999f, 0.0f},
                      {0.315f, 1.9f, 0.2f},
                      {0.475f, 2.2f, 0.0f},
                      {0.475f, 2.6f, 0.0f},
                      {0.475f, 3.0f, 0.0f}},
                     0.13f, 0.13f, ORANGE_FRAME_STYLE);

  for (const float y : {-2.87f, -1.3f, -0.2f, 2.87f}) {
    centre.box({0.8f, 0.065f, 0.065f}, {0.0f, y, 0.0f});
    // Midway between the bar's end at 0.4 and the rail's inner face at 0.475 - 0.065 = 0.41.
    centre.spec({0.405f, y, 0.0f}, 0.08400001f);
    centre.spec({-0.405f, y, 0.0f}, 0.08400001f);
  }

  for (const Vec2 beam : {Vec2{-2.0f, 0.12f}, Vec2{-1.0f, 0.12f}, Vec2{0.0f, 0.12f}, Vec2{0.42857146f, 0.06f},
                          Vec2{2.7142859f, 0.06f}}) {
    const float y = beam.x, h = beam.y;
    // Six segments and five gaps of h fill 1.6, from x = -0.8 to 0.8: h = 0.12 gives segments of
    // 1.0 / 6 = 0.1667. A thicker beam gets shorter segments.
    centre.chain({-0.8f, y, 0.13499999f}, X_AXIS, 6, ((h * -5.0f) + 1.6f) / 6.0f, h);
    // The height is the middle of the gap between the rail's top at 0.065 and the beam's
    // underside: for h = 0.12 that is 0.075, so 0.07.
    side.spec({0.475f, y, ((0.13499999f - h * 0.5f) + (-0.065f)) * 0.5f + 0.065f}, 0.08400001f);
    const float top = h * 0.5f + 0.13499999f;
    // Half the gap up to 0.205, where the posts start. For h = 0.12 the top is 0.195 and w 0.005,
    // so the spec sits at 0.2 with radius 0.012; for h = 0.06 it sits at 0.185 with radius 0.03.
    const float w = (0.205f - top) * 0.5f;
    side.spec({0.8f, y, top + w}, (w + 0.005f) * 1.2f);
  }
}

// The side posts, the slanted strut and the ladder across their tops.
void add_ladder(Lists& centre, Lists& side) {
  // Two segments of 0.635 and a gap of 0.13 reach z = 1.605, just under the ladder rail at 1.638 -
  // 0.023 = 1.615. The specs at 1.61 below bridge that gap.
  side.chain({0.8f, -1.0f, 0.205f}, Z_AXIS, 2, 0.635f, 0.13f);
  side.chain({0.8f, 0.0f, 0.205f}, Z_AXIS, 2, 0.635f, 0.13f);
  side.chain({0.8f, -2.0f, 0.205f}, Z_AXIS, 1, 0.635f, 0.13f);
  side.spec({0.8f, -1.9677027f, 0.8964082f}, 0.08400001f);
  // Tilted about 29.8 degrees around x, top towards +y. Its upper end lands at y = -1.562, z =
  // 1.605, beneath the start of the ladder rail, and the spec before it is the midpoint between
  // its lower end and the short post's top at 0.84.
  side.box({0.13f, 0.13f, 0.75152004f}, {0.8f, -1.748698f, 1.2789083f}, {-0.25708055f, -0.0f, -0.0f, 0.96638995f});

  centre.chain({-0.8f, -1.5619903f, 1.638f}, Y_AXIS, 9, 0.13266557f, 0.046f);
  centre.chain({0.8f, -1.5619903f, 1.638f}, Y_AXIS, 9, 0.13266557f, 0.046f);
  // The rungs sit at the middle of the first, fifth and ninth rail segments, away from the gaps
  // between segments.
  for (const Vec2 rung : {Vec2{0.0115f, -1.4956574f}, Vec2{0.0f, -0.78099513f}, Vec2{-0.0115f, -0.06633282f}}) {
    centre.box({1.534f, 0.038f, 0.038f}, {rung.x, rung.y, 1.638f});
    centre.spec({rung.x + 0.772f, rung.y, 1.638f}, 0.012f);
    centre.spec({rung.x - 0.772f, rung.y, 1.638f}, 0.012f);
  }
  side.spec({0.8f, -1.5619903f, 1.61f}, 0.012f);
  side.spec({0.8f, -1.0f, 1.61f}, 0.012f);
  side.spec({0.8f, 0.0f, 1.61f}, 0.012f);
}

// The -y end: the cage of thin bars around the front arch and the short post
// in the middle.
void add_front_cage(Lists& centre, Lists& side) {
  centre.chain({-0.725f, -2.0f, 0.84f}, X_AXIS, 9, 0.0988889f, 0.07f);
  centre.spec({-0.73f, -2.0f, 0.84f}, 0.012f);
  centre.spec({0.73f, -2.0f, 0.84f}, 0.012f);
  // Runs towards -y from just past the post's face at -2.065 and ends at -2.92; the bar across the
  // front has its back face at -2.93, so the specs at -2.07 and -2.925 fill both gaps.
  side.chain({0.8f, -2.075f, 0.84f}, {0.0f, -1.0f, 0.0f}, 4, 0.15874994f, 0.07f);
  side.spec({0.8f, -2.0700002f, 0.84f}, 0.012f);
  side.spec({0.8f, -2.9249997f, 0.84f}, 0.012f);
  centre.chain({-0.755f, -2.965f, 0.84f}, X_AXIS, 6, 0.19333333f, 0.07f);
  side.spec({0.76f, -2.965f, 0.84f}, 0.012f);
  for (const float y : {-2.2f, -2.83f}) {
    centre.chain({-0.475f, y, 0.13499999f}, X_AXIS, 4, 0.14750001f, 0.12f);
    centre.spec({-0.475f, y, 0.07f}, 0.012f);
    centre.spec({0.475f, y, 0.07f}, 0.012f);
  }
  centre.chain({-0.8f, -2.9525f, 0.122499995f}, X_AXIS, 4, 0.32875f, 0.095f);
  centre.spec({-0.475f, -2.9525f, 0.07f}, 0.012f);
  centre.spec({0.475f, -2.9525f, 0.07f}, 0.012f);
  centre.spec({-0.8f, -2.9525f, 0.17499998f}, 0.012f);
  centre.spec({0.8f, -2.9525f, 0.17499998f}, 0.012f);
  side.chain({0.8f, -2.965f, 0.17999999f}, Z_AXIS, 2, 0.295f, 0.07f);
  add_arch(side.bodies, side.specs, -2.49f);

  side.box({0.08f, 0.08f, 0.59f}, {0.475f, -2.0f, 0.49999997f});
  side.spec({0.475f, -2.0f, 0.2f}, 0.012f);
  side.spec({0.475f, -2.0f, 0.79999995f}, 0.012f);
  // One bar spans both sides and so goes to centre, while its end spec goes to side and is
  // mirrored to the other end.
  centre.box({0.85f, 0.08f, 0.08f}, {0.0f, -2.0f, 0.5225f});
  side.spec({0.43f, -2.0f, 0.5225f}, 0.012f);
}

// The +y end: the rails and posts of the rear cage, its cross bars and the
// rear arch.
void add_rear_cage(Lists& centre, Lists& side) {
  side.chain({0.8f, 0.42857146f, 0.935f}, Y_AXIS, 4, 0.5264286f, 0.06f);
  side.chain({0.8f, 0.42857146f, 0.235f}, Y_AXIS, 2, 0.49071428f, 0.06f);
  // The lower rail stops at y = 1.47 and resumes here at 2.33. The opening is centred on 1.9, the
  // y passed to the rear arch.
  side.chain({0.8f, 2.33f, 0.235f}, Y_AXIS, 1, 0.38428593f, 0.06f);
  for (const float y : {0.79307145f, 1.4200001f, 2.522143f}) {
    side.box({0.05f, 0.05f, 0.62f}, {0.8f, y, 0.585f});
    side.spec({0.8f, y, 0.26999998f}, 0.012f);
    side.spec({0.8f, y, 0.9f}, 0.012f);
  }
  // Fractions of the cage's length: 0.2 gives y = 0.886 and 0.4 gives 1.343. Steps of 0.6 and 0.8
  // would land at 1.8 and 2.257, inside the lower rail's opening, with nothing there to weld to.
  for (const float t : {0.0f, 0.2f, 0.4f, 1.0f}) {
    const float y = t * 2.2857144f + 0.42857146f;
    centre.chain({-0.76000005f, y, 0.235f}, X_AXIS, 4, 0.33500004f, 0.06f);
    side.spec({0.76500005f, y, 0.235f}, 0.042000003f);
    // Exact comparison works because t takes its values straight from the list.
    if (t == 0.0f || t == 1.0f) {
      centre.chain({-0.76000005f, y, 0.935f}, X_AXIS, 4, 0.33500004f, 0.06f);
      side.spec({0.76500005f, y, 0.935f}, 0.042000003f);
    }
  }
  add_arch(side.bodies, side.specs, 1.9f);
}

}  // namespace

BodiesAndSpecs build_jointed_frame() {
  Lists centre, side;
  add_base(centre, side);
  add_ladder(centre, side);
  add_front_cage(centre, side);
  add_rear_cage(centre, side);

  BodiesAndSpecs frame{std::move(centre.bodies), std::move(centre.specs)};
  // Mirroring comes before the lift, and bodies and specs must rise by the same amount or the
  // specs would miss their parts.
  mirror_across_x(frame.bodies, frame.specs, std::move(side.bodies), std::move(side.specs));
  for (RigidBody& body : frame.bodies) body.position.z = body.position.z + 5.0f;
  for (JointSpec& spec : frame.specs) spec.point.z = spec.point.z + 5.0f;
  return frame;
}

}  // namespace kolvark
