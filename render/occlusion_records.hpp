// Reading contour records out of the renderer's contour float array, and the
// one test that decides whether a record may shadow a receiving object.
//
// Occlusion lists (static and live alike) are one array of 32-bit words:
// words 0 .. 8 x object_count - 1 hold a [first entry, entry count] header
// per light x object slot (slot = light x object_count + object), and the
// entry runs follow. An entry is the float offset of one contour record.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "physics/contours.hpp"

namespace kolvark {

// Words per slot header in an occlusion list.
inline constexpr std::size_t OCCLUSION_HEADER_WORDS = 2;
// Half the penumbra per unit of depth between occluder and receiver: a
// record's shadow reaches this far beyond its outline.
inline constexpr float HALF_PENUMBRA_SLOPE = 0.05f;

// Calls visit(offset) for every complete record in [first, end) of
// `floats`, in order. The walk stops at a record whose count is not a disc
// or a loop, or that would run past `end` (or past the array).
template <typename Visit>
void for_each_contour_record(std::span<const float> floats, std::size_t first, std::size_t end, Visit&& visit) {
  end = std::min(end, floats.size());
  while (first < end && end - first > 7) {
    const std::size_t size = contour_record_floats(floats[first]);
    if (size == 0 || size > end - first) {
      return;
    }
    visit(first);
    first += size;
  }
}

// The number of complete records in [first, end).
std::uint32_t count_contour_records(std::span<const float> floats, std::size_t first, std::size_t end);

// The light-space extent of a receiving object's own records: the box over
// their u, v bounds and the smallest of their minimum depths.
struct ReceiverBox {
  float min_u = 0.0f;
  float min_v = 0.0f;
  float max_u = 0.0f;
  float max_v = 0.0f;
  float min_depth = 0.0f;
};

// The box over the complete records of [first, end) (NaN values ignored);
// false when there is no complete record.
bool receiver_box(std::span<const float> floats, std::size_t first, std::size_t end, ReceiverBox& box);

// True when the record starting at `record` may shadow the receiver: it
// reaches above the receiver's lowest point, and its box grown by the half
// penumbra of that depth gap overlaps the receiver's box.
inline bool record_may_shadow(const float* record, const ReceiverBox& receiver) {
  const float depth_max = record[3];
  if (!(depth_max > receiver.min_depth)) {
    return false;
  }
  const float margin = HALF_PENUMBRA_SLOPE * (depth_max - receiver.min_depth);
  return receiver.min_u <= record[6] + margin && receiver.max_u >= record[4] - margin &&
         receiver.min_v <= record[7] + margin && receiver.max_v >= record[5] - margin;
}

// Appends to the run of the slot whose header starts at `header` the offset
// of every record of the occluder range [first, end) that may shadow the
// receiver, advancing the header's count. The run must have room for every
// record of the range (stopping the run otherwise).
void fill_static_occlusion_list(std::vector<std::uint32_t>& list, std::size_t header, const ReceiverBox& receiver,
                                std::span<const float> floats, std::size_t first, std::size_t end);

}  // namespace kolvark
