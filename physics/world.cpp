// World construction, body and joint makers, and the light-space data.
#include "physics/world.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "physics/contours.hpp"
#include "physics/invariant.hpp"
#include "physics/light_frames.hpp"
#include "physics/work_counts.hpp"
#include "runtime/profiler.hpp"

namespace kolvark {
namespace {

// Squared distance from p to the triangle (a, b, c), by the closest-point
// regions of the triangle; every dot product sums left to right.
float squared_distance_to_triangle(Vec3 p, Vec3 a, Vec3 b, Vec3 c) {
  const Vec3 ab = b - a;
  const Vec3 ac = c - a;
  const Vec3 ap = p - a;
  const float d1 = dot(ab, ap);
  const float d2 = dot(ac, ap);
  // Neither edge leaving a leads towards p, so the nearest point is the corner a itself. The tests
  // at b and c follow the same pattern, and each region returns early, so the later code may
  // assume p is in none of those already tried.
  if (d1 <= 0.0f && d2 <= 0.0f) {
    return length_squared(ap);
  }
  const Vec3 bp = p - b;
  const float d3 = dot(ab, bp);
  const float d4 = dot(ac, bp);
  if (d3 >= 0.0f && d3 >= d4) {
    return length_squared(bp);
  }
  // vc, vb and va are the unscaled weights of c, b and a for p projected onto the plane. A weight
  // at or below zero puts p on or beyond the edge opposite that corner. With a=(0,0,0), b=(1,0,0),
  // c=(0,1,0) and p=(0.5,-1,0), d1=0.5, d2=-1, d3=-0.5 and d4=-1 give vc=-1, then v=0.5 and a
  // squared distance of 1.
  const float vc = d1 * d4 - d3 * d2;
  // d1 - d3 equals the squared length of ab, so the last condition keeps a collapsed edge from
  // causing a division by zero. The guards for ac and bc work the same way.
  if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f && std::fabs(d1 - d3) > 1e-20f) {
    const float v = d1 / (d1 - d3);
    return length_squared(p - (a + ab * v));
  }
  const Vec3 cp = p - c;
  const float d6 = dot(ac, cp);
  const float d5 = dot(ab, cp);
  if (d6 >= 0.0f && d6 >= d5) {
    return length_squared(cp);
  }
  const float vb = d5 * d2 - d1 * d6;
  if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f && std::fabs(d2 - d6) > 1e-20f) {
    const float w = d2 / (d2 - d6);
    return length_squared(p - (a + ac * w));
  }
  const float va = d3 * d6 - d5 * d4;
  if (va <= 0.0f && d4 - d3 >= 0.0f && d5 - d6 >= 0.0f && std::fabs((d5 - d6) + (d4 - d3)) > 1e-20f) {
    const float w = (d4 - d3) / ((d5 - d6) + (d4 - d3));
    return length_squared(p - (b + (c - b) * w));
  }
  const float s = (va + vb) + vc;
  // The sum equals the squared length of the cross product of ab and ac. Near zero the triangle
  // has no area to normalise by, so the nearest corner stands in.
  if (std::fabs(s) <= 1e-20f) {
    return std::min({length_squared(ap), length_squared(bp), length_squared(cp)});
  }
  const float v = vb / s;
  const float w = vc / s;
  const Vec3 closest{(ab.x * v + a.x) + ac.x * w, (ab.y * v + a.y) + ac.y * w, (ab.z * v + a.z) + ac.z * w};
  return length_squared(p - closest);
}

// Signed distance from a body-frame point to the body's surface: negative
// inside. NaN when the body has no triangle.
float signed_surface_distance(const RigidBody& body, Vec3 p) {
  // Infinity doubles as the mark for "no triangle measured", which is tested after the loop.
  float nearest = std::numeric_limits<float>::infinity();
  bool has_plane = false;
  bool inside = true;
  for (std::uint64_t f = 0; f < body.face_starts.size(); ++f) {
    const std::uint64_t start = body.face_starts[f];
    const std::int32_t n = body.faces[start];
    const std::int32_t* corners = &body.faces[start + 1];
    // A face is stored as its corner count followed by that many vertex indices, and is cut into a
    // fan around its first corner: a count of 4 gives corners (0,1,2) and (0,2,3). Counts below 3
    // give no triangle.
    for (std::int32_t k = 1; k + 1 < n; ++k) {
      const float u = squared_distance_to_triangle(p, body.vertices[corners[0]], body.vertices[corners[k]],
                                                   body.vertices[corners[k + 1]]);
      if (u < nearest) {
        nearest = u;
      }
    }
    if (n > 0 && f < body.face_normals.size()) {
      const Vec3 m = body.face_normals[f];
      // A face whose normal is shorter than about 1e-6 still counts for the distance but has no
      // say in the sign.
      if (length_squared(m) > 1e-12f) {
        has_plane = true;
        const Vec3 q = body.vertices[corners[0]];
        // Inner side means at most 1e-5 above the plane; a NaN is not.
        if (!(m.x * (p.x - q.x) + m.y * (p.y - q.y) + m.z * (p.z - q.z) <= 1e-5f)) {
          inside = false;
        }
      }
    }
  }
  if (std::isinf(nearest)) {
    return std::numeric_limits<float>::quiet_NaN();
  }
  // Squared distances are enough to find the nearest triangle, so one root is taken at the end.
  // The minus sign needs p behind every usable plane, which describes the interior of a convex
  // body. Since inside starts as true, has_plane keeps a body without usable normals from
  // reporting a negative distance.
  const float d = std::sqrt(nearest);
  return has_plane && inside ? -d : d;
}

}  // namespace

World::World(std::vector<RigidBody> new_bodies, std::vector<Joint> new_joints, const std::vector<JointSpec>& specs)
    : bodies(std::move(new_bodies)), joints(std::move(new_joints)) {
  // This loop must finish before any spec is attached: attaching reads the masses and takes its
  // moving candidates from dynamic_set.
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    RigidBody& body = bodies[i];
    body.index = i;
    body.compute_mass_properties();
    if (!body.is_static) {
      dynamic_set.insert(i);
    }
  }
  for (const JointSpec& spec : specs) {
    attach_joint_spec(spec);
  }
  rebuild_broad_phase(bodies, dynamic_set, broad_phase);
  rebuild_light_space();
}

void World::add_bodies(std::vector<RigidBody> new_bodies) {
  bool static_came = false;
  for (RigidBody& body : new_bodies) {
    // The index is taken before the push, so it equals the position the body is about to get: with
    // 10 bodies present, the first newcomer becomes 10 and the next 11.
    const std::uint64_t index = bodies.size();
    body.index = index;
    body.compute_mass_properties();
    if (body.is_static) {
      static_came = true;
    } else {
      dynamic_set.insert(index);
    }
    bodies.push_back(std::move(body));
  }
  rebuild_broad_phase(bodies, dynamic_set, broad_phase);
  // Dynamic bodies have no light contours, so they only need entries that keep the light-space
  // lists in step with the body list. One static newcomer is enough to send the whole call down
  // the full rebuild.
  if (!static_came) {
    append_light_space_entries(bodies, bodies.size(), light_space);
  } else {
    static_grid.clear();
    forward_grid_counts(static_grid);
    rebuild_light_space();
  }
}

void World::attach_joint_spec(const JointSpec& spec, const std::vector<std::uint64_t>& excluded) {
  std::vector<std::uint64_t> candidates;
  static_grid.query(bodies, spec.point, spec.search_radius, candidates);
  forward_grid_counts(static_grid);
  // Every dynamic body is added whatever its distance; the sphere test below discards the far
  // ones. Sorting then fixes the order of the candidates, and with it the tie-breaking and the
  // order of the new joints.
  candidates.insert(candidates.end(), dynamic_set.begin(), dynamic_set.end());
  std::sort(candidates.begin(), candidates.end());

  struct Kept {
    std::uint64_t index;
    float distance;
  };
  std::vector<Kept> kept;
  // A negative search radius is meaningful: -0.1 keeps only bodies that hold the point at least
  // 0.1 deep. It must not shrink the bounding sphere, so the cheap test uses zero instead.
  const float reach = std::max(spec.search_radius, 0.0f);
  for (const std::uint64_t index : candidates) {
    const RigidBody& body = bodies[index];
    const Vec3 p = local_point(body, spec.point);
    const float sphere = body.bounding_radius + reach;
    if (length_squared(p) > sphere * sphere) {
      continue;
    }
    // The exclusion list of a vehicle runs to thousands of bodies: it is
    // scanned only for the few candidates near the point.
    if (std::find(excluded.begin(), excluded.end(), index) != excluded.end()) {
      continue;
    }
    const float d = signed_surface_distance(body, p);
    if (std::isnan(d)) {
      continue;
    }
    if (spec.search_radius >= d) {
      kept.push_back({index, d});
    }
  }
  if (kept.size() < 2) {
    return;
  }
  // A is the heaviest; among equal masses the one whose surface is nearest
  // the point, and among fully equal ones the first.
  std::size_t chosen = 0;
  for (std::size_t k = 1; k < kept.size(); ++k) {
    const float mass = bodies[kept[k].index].mass;
    const float best = bodies[kept[chosen].index].mass;
    // Absolute distance makes a point just inside a surface rank like one just outside. Masses 5,
    // 8, 8 with distances 0.1, -0.3, 0.2 choose the third body: it ties on mass with the second
    // and is nearer its surface.
    if (mass > best || (mass == best && std::fabs(kept[k].distance) < std::fabs(kept[chosen].distance))) {
      chosen = k;
    }
  }
  const std::uint64_t a = kept[chosen].index;
  // The joints form a star around A, so four kept bodies give at most three joints and the others
  // are not tied to each other directly.
  for (std::size_t k = 0; k < kept.size(); ++k) {
    if (k == chosen) {
      continue;
    }
    const std::uint64_t b = kept[k].index;
    if (bodies[a].is_static && bodies[b].is_static) {
      continue;
    }
    joints.push_back(make_spec_joint(bodies, a, b, spec));
  }
}

std::size_t World::add_wheel_joint(std::uint64_t a, std::uint64_t b, Vec3 point, float rest_length) {
  if (a >= bodies.size() || b >= bodies.size()) {
    invariant_failure("wheel joint body index out of range");
  }
  joints.push_back(make_wheel_joint(bodies, a, b, point, rest_length));
  return joints.size() - 1;
}

std::size_t World::add_hinge_joint(std::uint64_t a, std::uint64_t b, Vec3 point, Vec3 axis) {
  if (a >= bodies.size() || b >= bodies.size()) {
    invariant_failure("hinge joint body index out of range");
  }
  joints.push_back(make_hinge_joint(bodies, a, b, point, axis));
  return joints.size() - 1;
}

void World::rebuild_light_space() {
  const LightFrames frames = make_light_frames();
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    RigidBody& body = bodies[i];
    // Contours are dropped for dynamic bodies too, so a body that is no longer static keeps none
    // from an earlier build.
    body.light_contours.clear();
    if (!body.is_static) {
      continue;
    }
    body.light_contours.resize(LIGHT_SPACE_COUNT);
    for (std::size_t k = 0; k < LIGHT_SPACE_COUNT; ++k) {
      extract_contours(body, i, frames.directions[k], frames.u_axes[k], frames.v_axes[k], body.light_contours[k]);
    }
  }
  std::vector<std::uint8_t> mask(bodies.size());
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    mask[i] = bodies[i].is_static ? 0 : 1;
  }
  for (std::size_t k = 0; k < LIGHT_SPACE_COUNT; ++k) {
    SweepAndPrune& structure = light_space[k];
    // The append below starts at the current entry count, so without this clearing it would add
    // nothing and leave the old boxes in place.
    structure.entries.clear();
    for (auto& axis : structure.endpoints) {
      axis.clear();
    }
  }
  append_light_space_entries(bodies, bodies.size(), light_space);
  // The rebuild needs the finished entries, and the mask has one value per body: 1 for dynamic, 0
  // for static.
  for (SweepAndPrune& structure : light_space) {
    structure.rebuild(SapMask(mask));
  }
}

void append_light_space_entries(const std::vector<RigidBody>& bodies, std::size_t body_count,
                                std::array<SweepAndPrune, LIGHT_SPACE_COUNT>& light_space) {
  const LightFrames frames = make_light_frames();
  for (std::size_t k = 0; k < LIGHT_SPACE_COUNT; ++k) {
    SweepAndPrune& structure = light_space[k];
    // Entry i belongs to body i, so the entry count is also the first body without one: 10 entries
    // and a body_count of 12 add entries 10 and 11. Existing entries and the endpoint lists are
    // left as they are.
    for (std::size_t i = structure.entries.size(); i < body_count; ++i) {
      const LightSpaceBox box = light_space_box(bodies[i], frames.frame(k));
      SapEntry entry;
      entry.id = i;
      entry.min = box.min;
      entry.max = box.max;
      structure.entries.push_back(std::move(entry));
    }
  }
}

}  // namespace kolvark
