/*
 * Drives the shadow build by passing one shared set of member lists through helper functions in a
 * fixed order. An upload has to come first, because it sizes the tables by light and object slot
 * that the later refreshes work on. After that the two dirty flags decide what refresh_shadows
 * does. Contours go before live pairs, since laying out the live lists uses the record counts that
 * the contour step is handed.
 */
#include "render/shadow_state.hpp"

#include <cstddef>
#include <limits>

#include "physics/invariant.hpp"
#include "render/dynamic_contours.hpp"
#include "render/occlusion_records.hpp"
#include "render/scene_copy.hpp"

namespace kolvark {

void ShadowState::upload_shadows(const World& world) {
  object_count = scene_object_count(world);
  // Each light has one slot per object. With two lights and ten objects that would be 20 slots,
  // and 40 words in loop_ranges at two per slot.
  const std::size_t slots = LIGHT_COUNT * object_count;
  loop_ranges.assign(2 * slots, 0u);
  slot_reservations.assign(slots, 0u);
  record_counts.assign(slots, 0u);
  joint_sap_entries.assign(LIGHT_COUNT * world.joints.size(), 0u);
  receiver_counts.assign(world.bodies.size(), 0u);
  live_occlusion.clear();
  touched_slots.clear();
  stale_slots.clear();
  live_pairs.clear();
  grid_candidates.clear();
  clear_occlusion_grid(occlusion_grid);
  // The flag is cleared together with the structures, so it cannot claim a build that the fresh
  // ones do not hold.
  for (SweepAndPrune& sap : light_sap) sap = SweepAndPrune{};
  light_sap_built = 0;
  mark_shadows_stale();

  build_static_contours(world, object_count, static_contours, loop_ranges, record_counts);
  dynamic_contours.clear();
  contour_float_count = static_cast<std::int32_t>(static_contours.size());

  // This must follow build_static_contours, whose contours, ranges and record counts it takes as
  // input.
  const StaticOcclusionCounts counts = build_static_occlusion(world, object_count, static_contours, loop_ranges,
                                                              record_counts, receiver_counts, static_occlusion);
  static_pair_count = counts.pair_count;
  static_entry_count = counts.entry_count;
}

void ShadowState::mark_shadows_stale() {
  occlusion_dirty = 1;
  contours_dirty = 1;
}

void ShadowState::refresh_contours(const World& world, const LightFrames& lights) {
  // The static size goes in because the dynamic records follow the static ones in the contour
  // buffer; the returned total is stored as the count for both.
  const std::size_t total =
      update_dynamic_contours(world, lights, static_contours.size(), dynamic_contours, loop_ranges, record_counts);
  // The check precedes the narrowing cast, which would turn a total just above 2147483647 into a
  // negative count.
  if (total > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    invariant_failure("contour floats exceed the shaders' 32-bit count");
  }
  contour_float_count = static_cast<std::int32_t>(total);
  contours_dirty = 0;
}

void ShadowState::refresh_live_pairs(const World& world, const LightFrames& lights) {
  // The pairs have to exist before reserve_live_lists can lay out space for them.
  static_candidates = prepare_live_pairs(world, lights, light_sap, light_sap_built, joint_sap_entries,
                                         occlusion_grid, grid_candidates, joint_spheres, live_pairs);
  reserve_live_lists(live_pairs, record_counts, object_count, live_occlusion, touched_slots, stale_slots,
                     slot_reservations);
  add_occlusion_counters({static_pair_count, static_entry_count, static_occlusion.size(), live_pairs.size(),
                          static_candidates, OCCLUSION_HEADER_WORDS * LIGHT_COUNT * object_count,
                          live_occlusion.size()});
  occlusion_dirty = 0;
}

void ShadowState::refresh_shadows(const World& world, const LightFrames& lights) {
  // Each step clears its own flag, so a second call without a new mark does nothing.
  if (contours_dirty != 0) refresh_contours(world, lights);
  if (occlusion_dirty != 0) refresh_live_pairs(world, lights);
}

void ShadowState::reset_shadows() {
  dynamic_contours.clear();
  static_contours.clear();
  loop_ranges.clear();
  receiver_counts.clear();
  static_occlusion.clear();
  live_occlusion.clear();
  touched_slots.clear();
  stale_slots.clear();
  slot_reservations.clear();
  live_pairs.clear();
  grid_candidates.clear();
  joint_sap_entries.clear();
  record_counts.clear();
  object_count = 0;
  static_pair_count = 0;
  static_entry_count = 0;
  static_candidates = 0;
  contour_float_count = 0;
  clear_occlusion_grid(occlusion_grid);
  for (SweepAndPrune& sap : light_sap) sap = SweepAndPrune{};
  light_sap_built = 0;
  mark_shadows_stale();
}

}  // namespace kolvark
