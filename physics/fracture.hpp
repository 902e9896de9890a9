// Breaking a body into five convex pieces at run time.
#pragma once

#include <cstdint>
#include <vector>

#include "physics/solver.hpp"
#include "physics/vec_math.hpp"

namespace kolvark {

struct World;

inline constexpr int FRACTURE_PIECES = 5;

// One fracture of the current step, kept until the joints are re-anchored.
struct FractureRecord {
  std::vector<std::uint64_t> pieces;  // indices of the new bodies, in seed order
  std::vector<Vec3> seeds;            // in the broken body's frame
  std::uint64_t body = 0;             // the broken body
  Quat orientation{};                 // the broken body's pose before the fracture
  Vec3 position{};
};

// Splits the event's body into FRACTURE_PIECES Voronoi cells, parks it at
// PARKED_Z outside the dynamic set and appends the pieces and a record. A
// body outside the dynamic set, or one that does not yield exactly five
// pieces, is left unchanged.
void fracture_body(World& world, const BreakEvent& event, std::vector<FractureRecord>& fractures);

// Moves every enabled joint end that held a broken body to the piece whose
// seed lies nearest to its anchor.
void reanchor_joints(World& world, const std::vector<FractureRecord>& fractures);

}  // namespace kolvark
