// The renderer's shadow state as the GPU sees it, evaluated on the CPU: the
// contour buffer and the live lists the occlusion compute pass fills. Also
// what the loops do to the state after a tick. Shared by the render tests
// and the frame benchmark.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "physics/world.hpp"
#include "render/occlusion_records.hpp"
#include "render/shadow_state.hpp"

namespace kolvark::test {

// The contour buffer: static floats, then dynamic ones.
inline std::vector<float> contour_floats(const ShadowState& state) {
  std::vector<float> floats = state.static_contours;
  floats.insert(floats.end(), state.dynamic_contours.begin(), state.dynamic_contours.end());
  return floats;
}

// The live lists as the compute pass leaves them (entries in pair order;
// the GPU's order inside a run may differ).
inline std::vector<std::uint32_t> fill_live_lists(const ShadowState& state) {
  const std::vector<float> floats = contour_floats(state);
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

// What the loops do after a tick: upload again when bodies or joints were
// added (fracture), else mark the shadow data stale.
inline void after_tick(ShadowState& state, const World& world) {
  if (world.bodies.size() + world.joints.size() != state.object_count ||
      world.joints.size() * LIGHT_COUNT != state.joint_sap_entries.size()) {
    state.upload_shadows(world);
  } else {
    state.mark_shadows_stale();
  }
}

}  // namespace kolvark::test
