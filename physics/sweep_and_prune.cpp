#include "physics/sweep_and_prune.hpp"

#include <algorithm>
#include <bit>

#include "physics/invariant.hpp"
#include "physics/rigid_body.hpp"

namespace kolvark {
namespace {

// Up to this many endpoints an axis is sorted by insertion; both sorts are
// stable, so the order of equal endpoints (and with it the later swap and
// pass counts) is the same whichever runs.
constexpr std::size_t INSERTION_SORT_LIMIT = 20;

// Maps a float's bits to an unsigned key whose order is the IEEE total order.
std::uint32_t total_order_key(float value) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  return (bits & 0x80000000u) != 0 ? ~bits : (bits | 0x80000000u);
}

float axis_value(Vec3 v, std::size_t axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

void sort_endpoints(std::vector<SapEndpoint>& axis) {
  if (axis.size() <= INSERTION_SORT_LIMIT) {
    for (std::size_t i = 1; i < axis.size(); ++i) {
      const SapEndpoint moving = axis[i];
      std::size_t k = i;
      while (k > 0 && sap_endpoint_precedes(moving, axis[k - 1])) {
        axis[k] = axis[k - 1];
        --k;
      }
      axis[k] = moving;
    }
  } else {
    std::stable_sort(axis.begin(), axis.end(), sap_endpoint_precedes);
  }
}

}  // namespace

bool SapOverlapSet::contains(std::uint64_t id) const { return std::binary_search(ids_.begin(), ids_.end(), id); }

bool SapOverlapSet::insert(std::uint64_t id) {
  const auto at = std::lower_bound(ids_.begin(), ids_.end(), id);
  if (at != ids_.end() && *at == id) {
    return false;
  }
  ids_.insert(at, id);
  return true;
}

bool SapOverlapSet::erase(std::uint64_t id) {
  const auto at = std::lower_bound(ids_.begin(), ids_.end(), id);
  if (at == ids_.end() || *at != id) {
    return false;
  }
  ids_.erase(at);
  return true;
}

bool sap_endpoint_precedes(const SapEndpoint& a, const SapEndpoint& b) {
  const std::uint32_t ka = total_order_key(a.value);
  const std::uint32_t kb = total_order_key(b.value);
  if (ka != kb) {
    return ka < kb;
  }
  return a.is_min != 0 && b.is_min == 0;
}

bool sap_boxes_overlap(const SapEntry& a, const SapEntry& b) {
  return a.max.x >= b.min.x && b.max.x >= a.min.x && a.max.y >= b.min.y && b.max.y >= a.min.y &&
         a.max.z >= b.min.z && b.max.z >= a.min.z;
}

void SweepAndPrune::update_pair(std::span<SapEntry> entries, std::size_t p, std::size_t q,
                                std::optional<SapMask> mask) {
  if (p == q) {
    return;
  }
  if (p >= entries.size() || q >= entries.size()) {
    invariant_failure("sweep and prune: entry position out of range");
  }
  SapEntry& lo = entries[p].id < entries[q].id ? entries[p] : entries[q];
  const SapEntry& hi = entries[p].id < entries[q].id ? entries[q] : entries[p];
  bool keep = sap_boxes_overlap(lo, hi);
  if (keep && mask) {
    if (lo.id >= mask->size() || hi.id >= mask->size()) {
      invariant_failure("sweep and prune: id beyond the mask");
    }
    keep = (*mask)[lo.id] == 0 && (*mask)[hi.id] == 0;
  }
  if (keep) {
    lo.overlaps.insert(hi.id);
  } else {
    lo.overlaps.erase(hi.id);
  }
}

void SweepAndPrune::rebuild(std::optional<SapMask> mask) {
  for (std::size_t a = 0; a < 3; ++a) {
    std::vector<SapEndpoint>& axis = endpoints[a];
    axis.clear();
    for (std::size_t i = 0; i < entries.size(); ++i) {
      axis.push_back({i, axis_value(entries[i].min, a), 1});
      axis.push_back({i, axis_value(entries[i].max, a), 0});
    }
    sort_endpoints(axis);
  }
  for (SapEntry& entry : entries) {
    entry.overlaps.clear();
  }
  // Sweep x with the positions of the boxes open at each endpoint, kept in
  // ascending order so that the pairs are tested in a fixed order.
  std::vector<std::uint64_t> active;
  for (const SapEndpoint& endpoint : endpoints[0]) {
    const auto at = std::lower_bound(active.begin(), active.end(), endpoint.entry);
    if (endpoint.is_min != 0) {
      for (const std::uint64_t other : active) {
        update_pair(entries, endpoint.entry, other, mask);
      }
      if (at == active.end() || *at != endpoint.entry) {
        active.insert(at, endpoint.entry);
      }
    } else if (at != active.end() && *at == endpoint.entry) {
      active.erase(at);
    }
  }
}

SapUpdateCounts SweepAndPrune::update() {
  SapUpdateCounts counts;
  for (std::size_t a = 0; a < 3; ++a) {
    std::vector<SapEndpoint>& axis = endpoints[a];
    for (SapEndpoint& endpoint : axis) {
      if (endpoint.entry >= entries.size()) {
        invariant_failure("sweep and prune: endpoint names an entry out of range");
      }
      const SapEntry& entry = entries[endpoint.entry];
      endpoint.value = axis_value(endpoint.is_min != 0 ? entry.min : entry.max, a);
    }
    counts.endpoints_refreshed += axis.size();

    // The order is restored by insertion, which swaps exactly the pairs of
    // endpoints that bubble passes would swap. The pass and comparison counts
    // are those of bubble passes over a shrinking range (at most count - 1
    // passes, the last one without swaps): every pass moves each endpoint
    // that still stands behind larger ones one place forward, so the passes
    // with swaps number the most places any endpoint has to move.
    std::size_t farthest = 0;
    for (std::size_t i = 1; i < axis.size(); ++i) {
      if (!sap_endpoint_precedes(axis[i], axis[i - 1])) {
        continue;
      }
      const SapEndpoint moving = axis[i];
      std::size_t k = i;
      while (k > 0 && sap_endpoint_precedes(moving, axis[k - 1])) {
        axis[k] = axis[k - 1];
        update_pair(entries, moving.entry, axis[k].entry, std::nullopt);
        --k;
      }
      axis[k] = moving;
      counts.endpoint_swaps += i - k;
      farthest = std::max(farthest, i - k);
    }
    const std::uint64_t n = axis.size();
    const std::uint64_t passes = n < 2 ? 0 : std::min<std::uint64_t>(farthest + 1, n - 1);
    counts.bubble_passes += passes;
    // Pass j compares n - 1 - j neighbours.
    counts.endpoint_comparisons += passes * (n - 1) - passes * (passes - 1) / 2;
  }
  return counts;
}

void rebuild_broad_phase(std::span<RigidBody> bodies, const std::set<std::uint64_t>& dynamic_set,
                         SweepAndPrune& broad_phase) {
  // Entries are overwritten in place rather than released, so that a rebuild
  // with no more bodies than before reuses the overlap sets' storage.
  broad_phase.entries.resize(dynamic_set.size());
  std::size_t position = 0;
  for (const std::uint64_t index : dynamic_set) {
    if (index >= bodies.size()) {
      invariant_failure("broad phase: dynamic body index beyond the body count");
    }
    RigidBody& body = bodies[index];
    const RigidBody::Aabb box = body.world_aabb();
    SapEntry& entry = broad_phase.entries[position];
    entry.id = index;
    entry.overlaps.clear();
    entry.min = box.min;
    entry.max = box.max;
    body.sap_entry = position;
    ++position;
  }
  broad_phase.rebuild(std::nullopt);
}

}  // namespace kolvark
