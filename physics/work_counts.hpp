// Hands the work counts that the broad phase and the static grid keep to the
// profiler's engine counters (they only move while profiling is on).
#pragma once

#include "physics/static_grid.hpp"
#include "physics/sweep_and_prune.hpp"
#include "runtime/profiler.hpp"

namespace kolvark {

inline void forward_sap_counts(const SapUpdateCounts& counts) {
  add_counter(Counter::AabbEndpointsRefreshed, counts.endpoints_refreshed);
  add_counter(Counter::AabbEndpointComparisons, counts.endpoint_comparisons);
  add_counter(Counter::AabbBubblePasses, counts.bubble_passes);
  add_counter(Counter::AabbEndpointSwaps, counts.endpoint_swaps);
}

// Takes (and so resets) the grid's counts.
inline void forward_grid_counts(StaticGrid& grid) {
  const StaticGridCounts counts = grid.take_counts();
  add_counter(Counter::StaticGridQueries, counts.queries);
  add_counter(Counter::StaticGridCubesCreated, counts.cubes_created);
  add_counter(Counter::StaticGridCandidateTests, counts.candidate_tests);
  add_counter(Counter::StaticObjectsScanned, counts.static_objects_scanned);
  add_counter(Counter::StaticGridLevelWipes, counts.level_wipes);
}

}  // namespace kolvark
