// Compound structures: chains of thin boxes held together by joint specs
// (ropes, polyline chains, straight segment chains, struts), a mirror that
// doubles a half-built structure across x = 0, the arch of the jointed frame,
// and the probes with which the buggy finds where a panel touches a tube.
//
// Every builder appends to a body list and a spec list owned by the caller;
// nothing reaches a world here. Returned body indices are positions in the
// given body list.
#pragma once

#include <cstdint>
#include <vector>

#include "physics/joint.hpp"
#include "physics/rigid_body.hpp"
#include "physics/vec_math.hpp"

namespace kolvark {

// Look of a chain and the parameters of its joint specs.
struct ChainStyle {
  std::uint32_t colour = 0;
  std::uint32_t kind = 0;
  float radius_base = 0.0f;  // search radius = (radius_base + gap * 0.5) * radius_scale
  float radius_scale = 0.0f;
  float zigzag = 0.0f;  // sideways offset of inner points, times the thickness
  float angular_softness = 0.0f;
  float angular_error_rate = 0.0f;
  float plastic_limit = 0.0f;
  float linear_softness = 0.0f;
  float linear_error_rate = 0.0f;
  float display_radius = 0.0f;  // used when display_scale <= 0
  float display_scale = 0.0f;   // when > 0: display radius = thickness * display_scale
};

// Colour of every tube of the buggy; the buggy finds its tubes by it.
inline constexpr std::uint32_t TUBE_COLOUR = 0xffc3c8ceu;

inline constexpr ChainStyle TUBE_STYLE{.colour = TUBE_COLOUR,
                                       .kind = 2,
                                       .radius_base = 0.003f,
                                       .radius_scale = 1.0f,
                                       .zigzag = 0.15f,
                                       .angular_softness = 0.05f,
                                       .angular_error_rate = 80.0f,
                                       .plastic_limit = 0.02f,
                                       .linear_softness = 0.03f,
                                       .linear_error_rate = 10.0f,
                                       .display_radius = 0.02f,
                                       .display_scale = 0.6f};

// The orange frames: the jointed frame and the arches.
inline constexpr ChainStyle ORANGE_FRAME_STYLE{.colour = 0xffffa030u,
                                               .kind = 2,
                                               .radius_base = 0.005f,
                                               .radius_scale = 1.2f,
                                               .zigzag = 0.5f,
                                               .angular_softness = 0.005f,
                                               .angular_error_rate = 40.0f,
                                               .plastic_limit = 0.06f,
                                               .linear_softness = 0.01f,
                                               .linear_error_rate = 8.0f,
                                               .display_radius = 0.0f,
                                               .display_scale = 0.0f};

// A joint spec with the style's gains; its display radius is thickness *
// display_scale when the style scales it, else the style's display radius.
JointSpec style_spec(const ChainStyle& style, Vec3 point, float search_radius, float thickness);

// Segment boxes from start to end with gaps of 0.8 * thickness, specs at both
// ends and in every gap. Returns the new body indices (empty when the rope is
// too short or too thin).
std::vector<std::uint64_t> add_rope(std::vector<RigidBody>& bodies, std::vector<JointSpec>& specs, Vec3 start,
                                    Vec3 end, float thickness, float longest_segment, const ChainStyle& style);

// Angular softness of the welds that hold the dump truck's cab posts and roof
// frame. Those boxes are light and are welded at points past their ends, about
// twice their radius of gyration from their centres. There a weld's point rows
// turn the box far more than they move it, and a soft angular row lets the
// relaxed passes overshoot: each pass then amplifies the weld's velocity error
// instead of removing it (at 0.2 a parked truck's posts reach 10 m/s within
// two steps and tear their welds). Every such weld settles below about 0.11.
inline constexpr float CAB_FRAME_ANGULAR_SOFTNESS = 0.1f;

// add_rope with the dump truck's cab style.
std::vector<std::uint64_t> add_rope_indexed(std::vector<RigidBody>& bodies, std::vector<JointSpec>& specs,
                                            Vec3 start, Vec3 end, float thickness, float longest_segment);

// One box per leg of the polyline and a spec at every inner point; inner
// points zigzag in x on legs that do not run along x.
void add_polyline_chain(std::vector<RigidBody>& bodies, std::vector<JointSpec>& specs,
                        const std::vector<Vec3>& points, float thickness, float gap, const ChainStyle& style);

// count boxes of the given length along a unit axis, separated by gap, with a
// spec in every gap.
void add_segment_chain(std::vector<RigidBody>& bodies, std::vector<JointSpec>& specs, Vec3 start, Vec3 axis,
                       float segment_length, float thickness, std::uint64_t count, float gap,
                       const ChainStyle& style);

// A tube from p to q (one box or a segment chain, inset by inset * thickness
// at both ends) with a spec at each end.
void add_strut(std::vector<RigidBody>& bodies, std::vector<JointSpec>& specs, Vec3 p, Vec3 q, float thickness,
               float inset);

// Appends the inputs, then their mirror images across x = 0. The hulls are
// not reflected: every caller passes bodies symmetric in their local x.
void mirror_across_x(std::vector<RigidBody>& bodies, std::vector<JointSpec>& specs,
                     std::vector<RigidBody> input_bodies, std::vector<JointSpec> input_specs);

// Half circle of five boxes in the plane x = 0.8 around y = centre_y, with six
// specs (both feet and the four inner knots).
void add_arch(std::vector<RigidBody>& bodies, std::vector<JointSpec>& specs, float centre_y);

// A body and its local box, as a target of the panel probes.
struct ProbeBox {
  const RigidBody* body = nullptr;
  Vec3 box_min;
  Vec3 box_max;
};

struct ProbeRecord {
  float distance = 0.0f;
  Vec3 world_sample;
  Vec3 closest_point;  // on the probe box, world
  Vec3 local_sample;   // frame of the probed body
};

// World point of a body's local box nearest to a world point (min <= max).
Vec3 probe_closest_point_on_box(const RigidBody& body, Vec3 box_min, Vec3 box_max, Vec3 point);

// One record per probe box for a sample point given in the probed body's frame.
void build_probe_records(const RigidBody& probed, const std::vector<ProbeBox>& boxes,
                         std::vector<ProbeRecord>& records, Vec3 local_sample);

// Local box of a body's vertices (componentwise minimum and maximum).
ProbeBox probe_box_of(const RigidBody& body);

}  // namespace kolvark
