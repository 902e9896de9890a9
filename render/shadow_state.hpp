// The CPU side of the renderer's shadows for one scene: the static bodies'
// contours and occlusion lists, built once per upload, and the moving
// objects' contours, live pairs and live list layout, rebuilt in the first
// frame after the scene moved. The renderer copies these lists into its
// storage buffers; the tests and the frame benchmark drive the same steps
// without a GL context.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "physics/light_frames.hpp"
#include "physics/sweep_and_prune.hpp"
#include "physics/world.hpp"
#include "render/live_occlusion.hpp"
#include "render/occlusion_grid.hpp"

namespace kolvark {

// One scene's CPU shadow lists, counts and flags, with the steps that
// build and refresh them.
struct ShadowState {
  std::vector<float> dynamic_contours;               // this frame's records of moving bodies and joint discs
  std::vector<float> static_contours;                // header and records of the static bodies
  std::vector<std::uint32_t> loop_ranges;            // two per light x object slot (binding 6)
  std::array<SweepAndPrune, LIGHT_COUNT> light_sap;  // moving objects' squares per light
  std::vector<std::uint32_t> receiver_counts;        // one per body, scratch of the static list build
  std::vector<std::uint32_t> static_occlusion;       // binding 4
  std::vector<std::uint32_t> live_occlusion;         // CPU image of binding 5
  std::vector<std::uint32_t> touched_slots;
  std::vector<std::uint32_t> stale_slots;
  std::vector<std::uint32_t> slot_reservations;
  std::vector<LivePair> live_pairs;  // binding 8
  std::vector<std::uint32_t> grid_candidates;
  std::vector<std::uint64_t> joint_sap_entries;
  std::vector<std::uint32_t> record_counts;  // records per light x object slot
  OcclusionGrid occlusion_grid;
  JointSpheres joint_spheres;  // anchors and coinciding groups of the last live pair rebuild

  std::uint64_t object_count = 0;  // bodies + joints at the last upload
  std::uint64_t static_pair_count = 0;
  std::uint64_t static_entry_count = 0;
  std::uint64_t static_candidates = 0;   // static bodies near moving objects at the last live pair rebuild
  std::int32_t contour_float_count = 0;  // floats of the contour buffer: static, then dynamic

  std::uint8_t light_sap_built = 0;
  std::uint8_t occlusion_dirty = 1;
  std::uint8_t contours_dirty = 1;

  // Sizes the per-slot lists for the world, empties the live state, builds
  // the static contours and the static occlusion lists, and marks the
  // moving objects' data stale.
  void upload_shadows(const World& world);
  // Marks the moving objects' contours and live lists stale (after a tick).
  void mark_shadows_stale();
  // Rebuilds the moving objects' contour records and their slots' ranges;
  // stops the run when the contour floats outgrow the shaders' 32-bit count.
  void refresh_contours(const World& world, const LightFrames& lights);
  // Rebuilds the live pairs, lays out the live lists for them and adds the
  // rebuild to the occlusion counters.
  void refresh_live_pairs(const World& world, const LightFrames& lights);
  // A frame's CPU shadow work: each refresh above, when its data are stale.
  void refresh_shadows(const World& world, const LightFrames& lights);
  // Empties every list and zeroes the counts, keeping the capacity.
  void reset_shadows();
};

}  // namespace kolvark
