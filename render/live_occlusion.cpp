/*
 * Finds the shadow pairs of moving objects on the CPU and lays out the lists they need, working in
 * vectors the caller owns. prepare_live_pairs groups the joint spheres first, since packing reads
 * the groups, then for each light places the squares, runs the broad phase and packs the pairs.
 * reserve_live_lists turns those pairs and the record counts per slot into run offsets. Objects
 * share one numbering, bodies from 0 and joint j at body count + j, and a slot is light x object
 * count + object.
 */
#include "render/live_occlusion.hpp"

#include <algorithm>
#include <cmath>

#include "physics/invariant.hpp"
#include "physics/work_counts.hpp"
#include "render/occlusion_records.hpp"
#include "render/scene_copy.hpp"
#include "runtime/profiler.hpp"

namespace kolvark {
namespace {

// The distance limit applies to the square, so 1e-6 means anchors up to 0.001 apart. A NaN fails
// the comparison, which leaves such a sphere in a group of its own.
bool spheres_coincide(Vec3 a, float radius_a, Vec3 b, float radius_b) {
  return std::fabs(radius_a - radius_b) <= JOINT_SPHERE_RADIUS_EPSILON &&
         length_squared(a - b) <= JOINT_SPHERE_DISTANCE_SQ_EPSILON;
}

// Places every moving object's square in the light's structure: the k-th
// body of the dynamic set at entry k, joint j at its recorded entry.
void place_light_squares(const World& world, const LightFrame& frame, const JointSpheres& spheres,
                         std::size_t light, SweepAndPrune& sap, bool built,
                         std::vector<std::uint64_t>& joint_sap_entries) {
  const std::size_t body_count = world.bodies.size();
  const std::size_t joint_count = world.joints.size();
  // Later calls write squares by position, so a changed count would put them on the wrong objects.
  // An equal count does not prove equal members; keeping those is up to the caller.
  if (built && sap.entries.size() != world.dynamic_set.size() + joint_count) {
    invariant_failure("light-space structure does not match the scene");
  }
  std::size_t k = 0;
  for (const std::uint64_t b : world.dynamic_set) {
    // The new entry lands at index k only if the structure is empty before the first build, with
    // the bodies added ahead of the joints.
    if (!built) {
      sap.entries.push_back(SapEntry{b, {}, {}, {}});
    }
    set_light_square(sap.entries[k], world.bodies[b].position, world.bodies[b].bounding_radius, frame);
    ++k;
  }
  for (std::size_t j = 0; j < joint_count; ++j) {
    std::uint64_t& position = joint_sap_entries[light * joint_count + j];
    if (!built) {
      position = sap.entries.size();
      // Id and position differ because bodies outside the dynamic set get no entry: with 10
      // bodies, 4 of them dynamic, joint 0 has id 10 but sits at entry 4. The recorded position
      // finds it again on later calls.
      sap.entries.push_back(SapEntry{body_count + j, {}, {}, {}});
    }
    if (position >= sap.entries.size()) {
      invariant_failure("joint entry out of range");
    }
    set_light_square(sap.entries[position], spheres.anchors[j], world.joints[j].display_radius, frame);
  }
  add_counter(Counter::OcclusionBoxes, world.dynamic_set.size() + joint_count);
}

// Turns the light's overlapping squares into pairs. Two bodies shadow each
// other both ways; a sphere receives every body, and a body receives a
// sphere only from the first of its group; two spheres of different groups
// shadow each other through the groups' first members, each listed once.
void pack_overlap_pairs(const SweepAndPrune& sap, std::uint32_t light, std::uint64_t body_count,
                        const JointSpheres& spheres, std::vector<LivePair>& out) {
  const auto is_first_of_group = [&](std::uint64_t joint) { return spheres.canonical[joint] == joint; };
  // An overlap must stand in the list of only one of its two entries; listed under both, it would
  // be packed twice.
  for (const SapEntry& entry : sap.entries) {
    const auto p = static_cast<std::uint32_t>(entry.id);
    for (const std::uint64_t other : entry.overlaps) {
      const auto q = static_cast<std::uint32_t>(other);
      // Testing q alone is enough only while the overlaps of an entry name higher ids than its
      // own. A sphere p with a body q would otherwise be packed both ways, whatever its group.
      if (q < body_count) {
        out.push_back({light, p, q, 0});
      } else if (p < body_count) {
        // With 10 bodies, p = 3 and q = 12 meet joint 2. If its group starts at joint 1, only the
        // pair with receiver 12 and occluder 3 is added, and body 3 gets its shadow from joint 1.
        out.push_back({light, q, p, 1});
        if (is_first_of_group(q - body_count)) {
          out.push_back({light, p, q, 1});
        }
      } else if (spheres.canonical[p - body_count] != spheres.canonical[q - body_count]) {
        if (is_first_of_group(q - body_count)) {
          out.push_back({light, p, q, 1});
        }
        if (is_first_of_group(p - body_count)) {
          out.push_back({light, q, p, 1});
        }
      }
    }
  }
}

// Adds the static bodies near each moving object; returns how many came back.
std::uint64_t pack_static_candidates(const World& world, const LightFrame& frame, std::uint32_t light,
                                     const JointSpheres& spheres, OcclusionGrid& grid,
                                     std::vector<std::uint32_t>& candidates, std::vector<LivePair>& out) {
  const auto body_count = static_cast<std::uint32_t>(world.bodies.size());
  std::uint64_t found = 0;
  for (const std::uint64_t index : world.dynamic_set) {
    const auto b = static_cast<std::uint32_t>(index);
    const RigidBody& body = world.bodies[b];
    grid.query(world, light, dot(body.position, frame.u_axis), dot(body.position, frame.v_axis),
               body.bounding_radius, frame.u_axis, frame.v_axis, candidates);
    found += candidates.size();
    for (const std::uint32_t s : candidates) {
      // With one_way 0 each of the two is receiver once, so the order sets no roles; it only puts
      // the lower index first.
      out.push_back({light, std::min(s, b), std::max(s, b), 0});
    }
  }
  for (std::uint32_t j = 0; j < world.joints.size(); ++j) {
    const Vec3 anchor = spheres.anchors[j];
    grid.query(world, light, dot(anchor, frame.u_axis), dot(anchor, frame.v_axis), world.joints[j].display_radius,
               frame.u_axis, frame.v_axis, candidates);
    found += candidates.size();
    const std::uint32_t sphere = body_count + j;
    for (const std::uint32_t s : candidates) {
      // Each sphere of a group receives the static body, but only the first one casts on it.
      if (spheres.canonical[j] == j) {
        out.push_back({light, s, sphere, 1});
      }
      out.push_back({light, sphere, s, 1});
    }
  }
  return found;
}

}  // namespace

void find_joint_spheres(const World& world, JointSpheres& spheres) {
  const std::size_t joint_count = world.joints.size();
  spheres.anchors.resize(joint_count);
  spheres.canonical.resize(joint_count);
  for (std::size_t j = 0; j < joint_count; ++j) {
    spheres.anchors[j] = world.joints[j].anchor_world_position(world.bodies);
  }
  for (std::size_t j = 0; j < joint_count; ++j) {
    spheres.canonical[j] = static_cast<std::uint32_t>(j);
    const float radius = world.joints[j].display_radius;
    for (std::size_t i = 0; i < j; ++i) {
      if (spheres_coincide(spheres.anchors[i], world.joints[i].display_radius, spheres.anchors[j], radius)) {
        // Copying the group of i, not i itself, lets chains share one first member. With equal
        // radii and anchors at 0, 0.0008 and 0.0016 on a line, joint 2 matches joint 1 but not
        // joint 0, and still gets canonical 0.
        spheres.canonical[j] = spheres.canonical[i];
        break;
      }
    }
  }
}

void set_light_square(SapEntry& entry, Vec3 centre, float radius, const LightFrame& frame) {
  const float u = dot(centre, frame.u_axis);
  const float v = dot(centre, frame.v_axis);
  entry.min = {u - radius, v - radius, 0.0f};
  entry.max = {u + radius, v + radius, 1.0f};
}

std::uint64_t prepare_live_pairs(const World& world, const LightFrames& lights,
                                 std::array<SweepAndPrune, LIGHT_COUNT>& light_sap, std::uint8_t& light_sap_built,
                                 std::vector<std::uint64_t>& joint_sap_entries, OcclusionGrid& grid,
                                 std::vector<std::uint32_t>& grid_candidates, JointSpheres& spheres,
                                 std::vector<LivePair>& live_pairs) {
  const std::uint64_t body_count = scene_object_count(world) - world.joints.size();
  if (joint_sap_entries.size() != LIGHT_COUNT * world.joints.size()) {
    invariant_failure("joint entry list not sized for the scene");
  }
  live_pairs.clear();
  find_joint_spheres(world, spheres);
  // Read once before the loop, so that every light takes the same path; the flag is set only after
  // the last light has been built.
  const bool built = light_sap_built != 0;
  std::uint64_t static_candidates = 0;
  for (std::uint32_t light = 0; light < LIGHT_COUNT; ++light) {
    const LightFrame frame = lights.frame(light);
    SweepAndPrune& sap = light_sap[light];
    {
      ScopedPhase timer(Phase::LightSpaceBoxes);
      place_light_squares(world, frame, spheres, light, sap, built, joint_sap_entries);
    }
    {
      ScopedPhase timer(Phase::BroadPhase);
      // An incremental update needs the order left by an earlier build, so the first call sorts
      // from scratch. Both paths must follow the placing of this light's squares.
      if (built) {
        forward_sap_counts(sap.update());
      } else {
        sap.rebuild();
      }
    }
    ScopedPhase timer(Phase::PackLivePairIndices);
    pack_overlap_pairs(sap, light, body_count, spheres, live_pairs);
    static_candidates += pack_static_candidates(world, frame, light, spheres, grid, grid_candidates, live_pairs);
  }
  light_sap_built = 1;
  return static_candidates;
}

// Works in two passes: the first sums the records each receiving slot may get, the second hands
// out consecutive runs behind the headers in the order the slots were first touched.
void reserve_live_lists(std::span<const LivePair> pairs, std::span<const std::uint32_t> record_counts,
                        std::size_t object_count, std::vector<std::uint32_t>& live_occlusion,
                        std::vector<std::uint32_t>& touched_slots, std::vector<std::uint32_t>& stale_slots,
                        std::vector<std::uint32_t>& slot_reservations) {
  const std::size_t slot_count = LIGHT_COUNT * object_count;
  const std::size_t header_words = OCCLUSION_HEADER_WORDS * slot_count;
  if (record_counts.size() < slot_count || slot_reservations.size() < slot_count) {
    invariant_failure("slot lists not sized for the scene");
  }
  if (live_occlusion.size() < header_words) {
    live_occlusion.resize(header_words, 0u);
  }
  // These are the headers written last time. They must be cleared before the new ones are written,
  // or a slot that no longer receives anything would keep its old run.
  for (const std::uint32_t slot : stale_slots) {
    live_occlusion[OCCLUSION_HEADER_WORDS * slot] = 0;
    live_occlusion[OCCLUSION_HEADER_WORDS * slot + 1] = 0;
  }
  stale_slots.clear();
  touched_slots.clear();

  const auto reserve = [&](std::size_t receiver_slot, std::uint32_t records) {
    // A zero reservation doubles as the mark of an untouched slot. Without this return such a slot
    // could enter touched_slots twice, and its second turn in the layout would move its start past
    // its own run.
    if (records == 0) {
      return;
    }
    if (slot_reservations[receiver_slot] == 0) {
      touched_slots.push_back(static_cast<std::uint32_t>(receiver_slot));
    }
    slot_reservations[receiver_slot] += records;
  };
  for (const LivePair& pair : pairs) {
    if (pair.light >= LIGHT_COUNT || pair.receiver >= object_count || pair.occluder >= object_count) {
      invariant_failure("live pair names no slot");
    }
    const std::size_t receiver_slot = pair.light * object_count + pair.receiver;
    const std::size_t occluder_slot = pair.light * object_count + pair.occluder;
    // The room needed is the occluder's record count. With 10 objects, light 1, receiver 3 and
    // occluder 7 use slots 13 and 17; if slot 17 has 5 records, slot 13 reserves 5 more.
    reserve(receiver_slot, record_counts[occluder_slot]);
    if (pair.one_way == 0) {
      reserve(occluder_slot, record_counts[receiver_slot]);
    }
  }

  // Offsets count from the start of the whole vector, headers included. With 80 header words and
  // runs of 5 and 2, the starts are 80 and 85 and the final length is 87.
  std::size_t cursor = header_words;
  for (const std::uint32_t slot : touched_slots) {
    if (cursor > UINT32_MAX) {
      invariant_failure("live occlusion list exceeds 32-bit offsets");
    }
    live_occlusion[OCCLUSION_HEADER_WORDS * slot] = static_cast<std::uint32_t>(cursor);
    live_occlusion[OCCLUSION_HEADER_WORDS * slot + 1] = 0;
    cursor += slot_reservations[slot];
    slot_reservations[slot] = 0;
  }
  // Only words added here are zeroed; run words within the old length keep their earlier contents.
  live_occlusion.resize(cursor, 0u);
  // The slots just written become the stale ones of the next call, and the emptied vector is
  // reused for its capacity.
  std::swap(touched_slots, stale_slots);
}

void add_occlusion_counters(const OcclusionRebuildCounts& counts) {
  // The subtraction is unsigned, so the live length must include the headers: 87 words with 80 of
  // header leave 7 record slots.
  const std::uint64_t live_slot_words = counts.live_occlusion_words - counts.header_words;
  add_counter(Counter::OcclusionStaticStaticPairs, counts.static_pair_count);
  add_counter(Counter::OcclusionStaticLoopRefs, counts.static_entry_count);
  add_counter(Counter::OcclusionLivePairs, counts.live_pair_count);
  add_counter(Counter::OcclusionStaticDynamicPairs, counts.static_candidate_count);
  add_counter(Counter::OcclusionOverlapPairs, counts.live_pair_count + counts.static_pair_count);
  add_counter(Counter::OcclusionLiveLoopSlots, live_slot_words);
  add_counter(Counter::OcclusionListEntries, live_slot_words + counts.static_entry_count);
  add_counter(Counter::OcclusionUintsUsed, counts.live_occlusion_words + counts.static_occlusion_words);
}

}  // namespace kolvark
