// Warm-start impulses a body keeps for each partner it touched last step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "physics/vec_math.hpp"

namespace kolvark {

struct WarmStartPair {
  std::vector<Vec3> impulses;  // one per contact of the pair, in contact order
  std::uint64_t partner = 0;   // equals the map key
  std::uint64_t cursor = 0;    // read position into impulses
};

// Map from a partner body's index to its WarmStartPair, iterated in ascending
// key order. Stored as a sorted array whose cleared slots keep their impulse
// buffers, so that the world step refills the maps without allocating once
// the pairs of a scene have been seen.
class WarmStartMap {
 public:
  // The entry for partner, or null.
  WarmStartPair* find(std::uint64_t partner);
  const WarmStartPair* find(std::uint64_t partner) const;
  // The entry for partner; a missing one is made with no impulses and cursor 0.
  WarmStartPair& find_or_insert(std::uint64_t partner);
  // Removes every entry (their buffers stay reserved).
  void clear() { used_ = 0; }

  std::size_t size() const { return used_; }
  bool empty() const { return used_ == 0; }
  const WarmStartPair* begin() const { return slots_.data(); }
  const WarmStartPair* end() const { return slots_.data() + used_; }

 private:
  std::size_t lower_bound(std::uint64_t partner) const;

  std::vector<WarmStartPair> slots_;  // [0, used_) sorted by partner; the rest are spare
  std::size_t used_ = 0;
};

inline std::size_t WarmStartMap::lower_bound(std::uint64_t partner) const {
  std::size_t lo = 0;
  std::size_t hi = used_;
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (slots_[mid].partner < partner) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

inline WarmStartPair* WarmStartMap::find(std::uint64_t partner) {
  const std::size_t at = lower_bound(partner);
  return at < used_ && slots_[at].partner == partner ? &slots_[at] : nullptr;
}

inline const WarmStartPair* WarmStartMap::find(std::uint64_t partner) const {
  const std::size_t at = lower_bound(partner);
  return at < used_ && slots_[at].partner == partner ? &slots_[at] : nullptr;
}

inline WarmStartPair& WarmStartMap::find_or_insert(std::uint64_t partner) {
  const std::size_t at = lower_bound(partner);
  if (at < used_ && slots_[at].partner == partner) {
    return slots_[at];
  }
  if (used_ == slots_.size()) {
    slots_.emplace_back();
  }
  // Bring the first spare slot down to its sorted place; swaps move buffers,
  // so no impulse storage is freed or allocated here.
  for (std::size_t k = used_; k > at; --k) {
    std::swap(slots_[k], slots_[k - 1]);
  }
  ++used_;
  WarmStartPair& pair = slots_[at];
  pair.impulses.clear();
  pair.partner = partner;
  pair.cursor = 0;
  return pair;
}

}  // namespace kolvark
