// The renderer's scene-side shadow state without a GL context, driven in the
// order the frame renderer drives it: an upload per scene, then per frame
// the contour update and the occlusion rebuild, each only after the scene
// moved. Shared by the render tests and the frame benchmark.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "physics/light_frames.hpp"
#include "physics/world.hpp"
#include "render/dynamic_contours.hpp"
#include "render/live_occlusion.hpp"
#include "render/occlusion_grid.hpp"
#include "render/occlusion_records.hpp"
#include "render/scene_copy.hpp"

namespace kolvark::test {

struct SceneShadowState {
  LightFrames lights = make_light_frames();
  std::vector<float> static_contours;
  std::vector<float> dynamic_contours;
  std::vector<std::uint32_t> loop_ranges;
  std::vector<std::uint32_t> record_counts;
  std::vector<std::uint32_t> receiver_counts;
  std::vector<std::uint32_t> static_occlusion;
  std::array<SweepAndPrune, LIGHT_COUNT> light_sap;
  std::uint8_t light_sap_built = 0;
  std::vector<std::uint64_t> joint_sap_entries;
  OcclusionGrid occlusion_grid;
  std::vector<std::uint32_t> grid_candidates;
  JointSpheres joint_spheres;
  std::vector<LivePair> live_pairs;
  std::vector<std::uint32_t> live_occlusion;
  std::vector<std::uint32_t> touched_slots;
  std::vector<std::uint32_t> stale_slots;
  std::vector<std::uint32_t> slot_reservations;
  StaticOcclusionCounts static_counts;
  std::uint64_t static_candidates = 0;
  std::size_t object_count = 0;
  std::size_t contour_float_count = 0;
  std::uint8_t contours_dirty = 1;
  std::uint8_t occlusion_dirty = 1;
  std::uint64_t contour_updates = 0;
  std::uint64_t occlusion_rebuilds = 0;

  // The CPU part of a scene upload.
  void upload(const World& world) {
    object_count = scene_object_count(world);
    loop_ranges.assign(2 * LIGHT_COUNT * object_count, 0u);
    record_counts.assign(LIGHT_COUNT * object_count, 0u);
    slot_reservations.assign(LIGHT_COUNT * object_count, 0u);
    joint_sap_entries.assign(LIGHT_COUNT * world.joints.size(), 0u);
    live_occlusion.clear();
    touched_slots.clear();
    stale_slots.clear();
    live_pairs.clear();
    grid_candidates.clear();
    clear_occlusion_grid(occlusion_grid);
    for (SweepAndPrune& sap : light_sap) {
      sap = SweepAndPrune{};
    }
    light_sap_built = 0;
    build_static_contours(world, object_count, static_contours, loop_ranges, record_counts);
    dynamic_contours.clear();
    contour_float_count = static_contours.size();
    static_counts = build_static_occlusion(world, object_count, static_contours, loop_ranges, record_counts,
                                           receiver_counts, static_occlusion);
    moved();
  }

  // What the loops do after a tick: upload again when bodies or joints were
  // added (fracture), else mark the shadow data stale.
  void after_tick(const World& world) {
    if (world.bodies.size() + world.joints.size() != object_count ||
        world.joints.size() * LIGHT_COUNT != joint_sap_entries.size()) {
      upload(world);
    } else {
      moved();
    }
  }

  // What a tick does to the renderer: the shadow data are stale.
  void moved() {
    contours_dirty = 1;
    occlusion_dirty = 1;
  }

  // The CPU phases of one frame.
  void frame(const World& world) {
    if (contours_dirty) {
      contour_float_count = update_dynamic_contours(world, lights, static_contours.size(), dynamic_contours,
                                                    loop_ranges, record_counts);
      contours_dirty = 0;
      ++contour_updates;
    }
    if (occlusion_dirty) {
      static_candidates = prepare_live_pairs(world, lights, light_sap, light_sap_built, joint_sap_entries,
                                             occlusion_grid, grid_candidates, joint_spheres, live_pairs);
      reserve_live_lists(live_pairs, record_counts, object_count, live_occlusion, touched_slots, stale_slots,
                         slot_reservations);
      occlusion_dirty = 0;
      ++occlusion_rebuilds;
    }
  }

  // The contour buffer as the GPU sees it: static floats, then dynamic ones.
  std::vector<float> contour_buffer() const {
    std::vector<float> floats = static_contours;
    floats.insert(floats.end(), dynamic_contours.begin(), dynamic_contours.end());
    return floats;
  }
};

// A CPU evaluation of the live occlusion compute pass: the live lists as
// the dispatch leaves them (entries in pair order; the GPU's order inside a
// run may differ).
inline std::vector<std::uint32_t> fill_live_lists(const SceneShadowState& state) {
  const std::vector<float> floats = state.contour_buffer();
  std::vector<std::uint32_t> lists = state.live_occlusion;
  const auto test = [&](std::uint32_t light, std::uint32_t receiver, std::uint32_t occluder) {
    if (receiver == occluder) {
      return;
    }
    const std::size_t receiver_slot = light * state.object_count + receiver;
    const std::size_t occluder_slot = light * state.object_count + occluder;
    ReceiverBox box;
    if (!receiver_box(floats, state.loop_ranges[2 * receiver_slot], state.loop_ranges[2 * receiver_slot + 1],
                      box)) {
      return;
    }
    fill_static_occlusion_list(lists, OCCLUSION_HEADER_WORDS * receiver_slot, box, floats,
                               state.loop_ranges[2 * occluder_slot], state.loop_ranges[2 * occluder_slot + 1]);
  };
  for (const LivePair& pair : state.live_pairs) {
    test(pair.light, pair.receiver, pair.occluder);
    if (pair.one_way == 0) {
      test(pair.light, pair.occluder, pair.receiver);
    }
  }
  return lists;
}

}  // namespace kolvark::test
