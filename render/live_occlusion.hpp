// Live occlusion: which objects may shadow which, for every pair that
// involves something that moves, found again whenever the scene has moved.
//
// Per light, every dynamic body and joint sphere is a square in the light's
// (u, v) plane; the renderer's own sweep-and-prune per light turns square
// overlaps into receiver/occluder pairs, and the occlusion grid adds the
// static bodies near each moving object. The pairs are then given room in
// the live occlusion lists, which a compute pass fills with the records
// that pass the shadow test.
//
// Every (light, receiver, occluder) is listed at most once: a shadow listed
// twice would darken its receiver twice. Joint spheres that coincide form a
// group that casts one shadow, through its first member.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "physics/light_frames.hpp"
#include "physics/sweep_and_prune.hpp"
#include "physics/world.hpp"
#include "render/occlusion_grid.hpp"

namespace kolvark {

// A receiver/occluder pair of one light; also the GPU's uvec4 layout.
struct LivePair {
  std::uint32_t light = 0;
  std::uint32_t receiver = 0;  // object whose list receives records
  std::uint32_t occluder = 0;  // object whose records may shadow the receiver
  std::uint32_t one_way = 0;   // 1: only the receiver is tested; 0: each object is receiver once

  friend bool operator==(const LivePair&, const LivePair&) = default;
};
static_assert(sizeof(LivePair) == 16, "a live pair is one uvec4");

// Joints whose spheres lie within this of each other (squared distance of
// the anchors) and whose radii differ by at most JOINT_SPHERE_RADIUS_EPSILON
// are one sphere for shadowing.
inline constexpr float JOINT_SPHERE_DISTANCE_SQ_EPSILON = 1e-6f;
inline constexpr float JOINT_SPHERE_RADIUS_EPSILON = 1e-4f;

// The joint anchors of one preparation and, per joint, the first joint of
// its group of coinciding spheres. Kept between frames for the capacity.
struct JointSpheres {
  std::vector<Vec3> anchors;
  std::vector<std::uint32_t> canonical;
};

// Fills `spheres` for the world's joints: canonical(j) is canonical(i) of
// the first i < j whose sphere coincides with j's, else j itself.
void find_joint_spheres(const World& world, JointSpheres& spheres);

// The square of a sphere in a light's (u, v) plane, as a sweep-and-prune
// box whose third axis always overlaps.
void set_light_square(SapEntry& entry, Vec3 centre, float radius, const LightFrame& frame);

// Refills `live_pairs` for all four lights and returns the number of static
// bodies the grid found near moving objects. The first call after a scene
// upload (`light_sap_built` 0) fills the four structures and rebuilds them;
// later calls move the boxes and update them incrementally, which relies on
// the dynamic set and the joints being those of that first call.
// `joint_sap_entries` must hold LIGHT_COUNT x joint count words. Sets
// `light_sap_built`. Times the phases of boxes, broad phase and packing.
std::uint64_t prepare_live_pairs(const World& world, const LightFrames& lights,
                                 std::array<SweepAndPrune, LIGHT_COUNT>& light_sap, std::uint8_t& light_sap_built,
                                 std::vector<std::uint64_t>& joint_sap_entries, OcclusionGrid& grid,
                                 std::vector<std::uint32_t>& grid_candidates, JointSpheres& spheres,
                                 std::vector<LivePair>& live_pairs);

// Lays out the live occlusion lists for the pairs: every slot header zero
// except those of receiving slots, which get [start of their run, 0], with
// a run long enough for every record each of their pairs could add. Only
// the headers written by the previous call are cleared again, so
// `slot_reservations` (one per slot) must be zero on entry and is left so;
// `touched_slots` and `stale_slots` carry the written headers from one call
// to the next. `live_occlusion` ends exactly as long as the lists.
void reserve_live_lists(std::span<const LivePair> pairs, std::span<const std::uint32_t> record_counts,
                        std::size_t object_count, std::vector<std::uint32_t>& live_occlusion,
                        std::vector<std::uint32_t>& touched_slots, std::vector<std::uint32_t>& stale_slots,
                        std::vector<std::uint32_t>& slot_reservations);

// What one occlusion rebuild adds to the engine counters.
struct OcclusionRebuildCounts {
  std::uint64_t static_pair_count = 0;       // of the last scene upload
  std::uint64_t static_entry_count = 0;      // of the last scene upload
  std::uint64_t static_occlusion_words = 0;  // length of the static lists
  std::uint64_t live_pair_count = 0;
  std::uint64_t static_candidate_count = 0;  // from prepare_live_pairs
  std::uint64_t header_words = 0;            // 8 x object count
  std::uint64_t live_occlusion_words = 0;    // length of the live lists
};

// Adds one rebuild to the occlusion counters (while profiling).
void add_occlusion_counters(const OcclusionRebuildCounts& counts);

}  // namespace kolvark
