/*
 * Reduces a receiver's contour records to one box, then tests ranges of occluder records against
 * that box and appends the offsets of those that pass to the receiver's run. Counting and filling
 * walk a range by the same rule, so a count gives the room a fill over that range can need.
 */
#include "render/occlusion_records.hpp"

#include <limits>

#include "physics/invariant.hpp"

namespace kolvark {

std::uint32_t count_contour_records(std::span<const float> floats, std::size_t first, std::size_t end) {
  std::uint32_t count = 0;
  for_each_contour_record(floats, first, end, [&](std::size_t) { ++count; });
  return count;
}

bool receiver_box(std::span<const float> floats, std::size_t first, std::size_t end, ReceiverBox& box) {
  const float inf = std::numeric_limits<float>::infinity();
  // Starts inverted so that the first finite value on a side replaces it; `box` is written only
  // when a record was seen.
  ReceiverBox b{inf, inf, -inf, -inf, inf};
  bool any = false;
  // Written so that a NaN fails every comparison and leaves the box alone.
  for_each_contour_record(floats, first, end, [&](std::size_t offset) {
    const float* r = floats.data() + offset;
    any = true;
    if (r[4] < b.min_u) b.min_u = r[4];
    if (r[5] < b.min_v) b.min_v = r[5];
    if (r[6] > b.max_u) b.max_u = r[6];
    if (r[7] > b.max_v) b.max_v = r[7];
    if (r[2] < b.min_depth) b.min_depth = r[2];
  });
  if (any) {
    box = b;
  }
  return any;
}

void fill_static_occlusion_list(std::vector<std::uint32_t>& list, std::size_t header, const ReceiverBox& receiver,
                                std::span<const float> floats, std::size_t first, std::size_t end) {
  if (header + 1 >= list.size()) {
    invariant_failure("occlusion list header out of range");
  }
  for_each_contour_record(floats, first, end, [&](std::size_t offset) {
    if (!record_may_shadow(floats.data() + offset, receiver)) {
      return;
    }
    // The count doubles as the write cursor, so calls for several ranges extend one run: a header
    // of [100, 3] puts the next offset in word 103.
    const std::size_t word = static_cast<std::size_t>(list[header]) + list[header + 1];
    if (word >= list.size()) {
      invariant_failure("occlusion list run overflows its reservation");
    }
    list[word] = static_cast<std::uint32_t>(offset);
    ++list[header + 1];
  });
}

}  // namespace kolvark
