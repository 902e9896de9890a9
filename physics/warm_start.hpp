// Warm-start impulses a body keeps for each partner it touched last step.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "physics/vec_math.hpp"

namespace kolvark {

struct WarmStartPair {
  std::vector<Vec3> impulses;  // one per contact of the pair, in contact order
  std::uint64_t partner = 0;   // equals the map key
  std::uint64_t cursor = 0;    // read position into impulses
};

// Keyed by the partner body's index, iterated in ascending key order.
using WarmStartMap = std::map<std::uint64_t, WarmStartPair>;

}  // namespace kolvark
