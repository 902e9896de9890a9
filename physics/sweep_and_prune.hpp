// Sweep and prune over axis-aligned boxes: keeps the set of overlapping box
// pairs and updates it incrementally when the boxes move a little.
//
// Owners write new boxes into `entries` and call `update`; readers walk each
// entry's `overlaps`, which hold every overlapping pair once, in the entry
// with the lower id, in ascending id order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "physics/vec_math.hpp"

namespace kolvark {

struct RigidBody;

// An ordered set of ids kept as a sorted vector. Clearing keeps the capacity,
// so an owner that reuses its structure stops allocating once the sets have
// reached their largest size.
class SapOverlapSet {
 public:
  using const_iterator = std::vector<std::uint64_t>::const_iterator;

  const_iterator begin() const { return ids_.begin(); }
  const_iterator end() const { return ids_.end(); }
  std::size_t size() const { return ids_.size(); }
  bool empty() const { return ids_.empty(); }
  bool contains(std::uint64_t id) const;
  // True when the id was not there yet.
  bool insert(std::uint64_t id);
  // True when the id was there.
  bool erase(std::uint64_t id);
  void clear() { ids_.clear(); }

  friend bool operator==(const SapOverlapSet&, const SapOverlapSet&) = default;

 private:
  std::vector<std::uint64_t> ids_;
};

// One box and the ids greater than its own whose boxes overlap it.
struct SapEntry {
  std::uint64_t id = 0;  // the owner's identifier; distinct within a structure
  SapOverlapSet overlaps;
  Vec3 min{};
  Vec3 max{};
};

// One end of a box on one axis.
struct SapEndpoint {
  std::uint64_t entry = 0;  // position in entries
  float value = 0.0f;
  std::uint8_t is_min = 0;  // 1 for a box minimum, 0 for a maximum
};

// Work done by one `SweepAndPrune::update`. The update itself touches no
// global counter: every caller adds these to the engine's "AABB ..." counters
// (while profiling), or that update's work is missing from the profile.
struct SapUpdateCounts {
  std::uint64_t endpoints_refreshed = 0;
  std::uint64_t endpoint_comparisons = 0;
  std::uint64_t bubble_passes = 0;
  std::uint64_t endpoint_swaps = 0;

  friend bool operator==(const SapUpdateCounts&, const SapUpdateCounts&) = default;
};

// One byte per id (indexed by id): a pair is kept only when both bytes are 0.
using SapMask = std::span<const std::uint8_t>;

struct SweepAndPrune {
  std::vector<SapEntry> entries;
  std::array<std::vector<SapEndpoint>, 3> endpoints;  // x, y, z

  // Rebuilds the endpoints and every overlap set from the entries' boxes.
  void rebuild(std::optional<SapMask> mask = std::nullopt);

  // Refreshes the endpoints from the boxes, restores their order by bubble
  // passes and re-tests the pairs whose endpoints swapped (no mask).
  SapUpdateCounts update();

  // Re-tests the boxes at positions p and q and adds or removes their pair.
  static void update_pair(std::span<SapEntry> entries, std::size_t p, std::size_t q, std::optional<SapMask> mask);

  // A deep copy; later changes to either do not reach the other.
  SweepAndPrune clone() const { return *this; }
};

// True when endpoint a must stand before endpoint b: a lower value in the
// IEEE total order (-0 before +0, NaNs at the ends by sign), or an equal
// value with a a minimum and b a maximum.
bool sap_endpoint_precedes(const SapEndpoint& a, const SapEndpoint& b);

// Inclusive overlap on all three axes; a NaN makes the boxes not overlap.
bool sap_boxes_overlap(const SapEntry& a, const SapEntry& b);

// Refills `broad_phase` with one entry per dynamic body (ascending index, the
// body's world box), records each entry's position in the body's `sap_entry`,
// and rebuilds it without a mask.
void rebuild_broad_phase(std::span<RigidBody> bodies, const std::set<std::uint64_t>& dynamic_set,
                         SweepAndPrune& broad_phase);

}  // namespace kolvark
