// One fixed step of a world: broad phase, narrow phase, warm start, solver,
// warm-start store, fractures.
#include "physics/world.hpp"

#include <algorithm>
#include <cstddef>

#include "physics/work_counts.hpp"
#include "runtime/profiler.hpp"

namespace kolvark {
namespace {

// The body that keeps a contact's warm-start data: A, unless A is static.
std::uint64_t contact_owner(const std::vector<RigidBody>& bodies, const ContactPoint& contact) {
  return bodies[contact.body_a].is_static ? contact.body_b : contact.body_a;
}

std::uint64_t contact_partner(const std::vector<RigidBody>& bodies, const ContactPoint& contact) {
  // This must stay the mirror of contact_owner, because storing and loading both look a pair up by
  // owner and partner. If body 3 is static and body 7 is dynamic, 7 owns the data and 3 is the
  // key.
  return bodies[contact.body_a].is_static ? contact.body_a : contact.body_b;
}

// Pairs handed out per item: enough to keep the hand-over cost small
// against the tests, few enough to share the load evenly.
constexpr std::uint64_t PAIRS_PER_ITEM = 8;

// Tests the scratch's pairs, PAIRS_PER_ITEM per item, each lane into its own
// buffers; every pair records where its contacts went.
class PairTests final : public StepTask {
 public:
  PairTests(const std::vector<RigidBody>& bodies, WorldStepScratch& scratch)
      : bodies_(bodies), scratch_(scratch) {}

  void run_item(std::uint64_t item, std::uint64_t lane) override {
    NarrowPhaseLane& buffers = scratch_.lanes[lane];
    // The last item may be short: with 20 pairs, item 2 covers pairs 16 to 19.
    const std::uint64_t end = std::min<std::uint64_t>((item + 1) * PAIRS_PER_ITEM, scratch_.pairs.size());
    for (std::uint64_t p = item * PAIRS_PER_ITEM; p < end; ++p) {
      const BodyPair pair = scratch_.pairs[p];
      // Contacts are appended to the lane's list, so the sizes before and after the test bound
      // this pair's records. A pair that adds no contact gets an empty range. No lock is needed
      // here, since each pair belongs to one item and each lane writes to its own buffers.
      const std::uint64_t first = buffers.contacts.size();
      collide_hulls(bodies_, pair.a, pair.b, buffers.scratch, buffers.contacts);
      scratch_.pair_contacts[p] = {lane, first, buffers.contacts.size()};
    }
  }

 private:
  const std::vector<RigidBody>& bodies_;
  WorldStepScratch& scratch_;
};

// Tests the scratch's pairs on the workers and appends their contacts to
// scratch.contacts in pair order, as one thread testing them in turn would.
void collide_pairs_shared(const std::vector<RigidBody>& bodies, StepWorkers& workers, WorldStepScratch& scratch) {
  const std::uint64_t lane_count = workers.lane_count();
  if (scratch.lanes.size() < lane_count) scratch.lanes.resize(static_cast<std::size_t>(lane_count));
  // Lanes are never removed, and all of them are reset, even if fewer are in use now. Offsets
  // recorded in this step therefore count from an empty list.
  for (NarrowPhaseLane& lane : scratch.lanes) {
    lane.scratch.new_step();
    lane.contacts.clear();
  }
  // The list is sized before the workers start, so that they can write to separate elements
  // without the storage moving. Every element is overwritten, so old values do not matter.
  scratch.pair_contacts.resize(scratch.pairs.size());
  PairTests tests(bodies, scratch);
  // The division rounds up: 20 pairs give 27 / 8 = 3 items. The merge below reads the results at
  // once, so it relies on run returning only after the last item is done.
  workers.run(tests, (scratch.pairs.size() + PAIRS_PER_ITEM - 1) / PAIRS_PER_ITEM);
  // Which lane tested a pair can vary from run to run. Walking the records by pair hides that and
  // keeps the contact order repeatable.
  for (const PairContacts& placed : scratch.pair_contacts) {
    const std::vector<ContactPoint>& from = scratch.lanes[placed.lane].contacts;
    scratch.contacts.insert(scratch.contacts.end(), from.begin() + static_cast<std::ptrdiff_t>(placed.first),
                            from.begin() + static_cast<std::ptrdiff_t>(placed.end));
  }
}

}  // namespace

void load_warm_start_impulses(std::vector<RigidBody>& bodies, std::vector<ContactPoint>& contacts) {
  for (ContactPoint& contact : contacts) {
    const std::uint64_t partner = contact_partner(bodies, contact);
    WarmStartPair* pair = bodies[contact_owner(bodies, contact)].warm_start_pairs.find(partner);
    if (pair == nullptr || pair->partner != partner) {
      continue;
    }
    // The cursor hands the stored impulses out in turn, matching contacts by their order within
    // the pair rather than by position. With two stored impulses and three contacts, the first two
    // contacts take one each and the third keeps what it had.
    const std::uint64_t cursor = pair->cursor;
    pair->cursor += 1;
    if (cursor < pair->impulses.size()) {
      contact.impulse = pair->impulses[cursor];
    }
  }
}

void store_warm_start_impulses(std::vector<RigidBody>& bodies, const std::vector<ContactPoint>& contacts,
                               std::vector<std::uint64_t>& warm_started) {
  // The old maps must go before anything is stored, or new impulses would be appended behind the
  // previous step's and the next load would read the old ones first.
  for (const std::uint64_t index : warm_started) {
    bodies[index].warm_start_pairs.clear();
  }
  warm_started.clear();
  for (const ContactPoint& contact : contacts) {
    const std::uint64_t owner = contact_owner(bodies, contact);
    WarmStartPair& pair = bodies[owner].warm_start_pairs.find_or_insert(contact_partner(bodies, contact));
    pair.impulses.push_back(contact.impulse);
    // The cursor is back at the start for the next step's load.
    pair.cursor = 0;
    // An owner is listed once per contact, so duplicates occur; clearing its map a second time
    // changes nothing.
    warm_started.push_back(owner);
  }
}

void World::step(DebugDraw& debug_draw) {
  ScopedPhase physics_phase(Phase::Physics);
  debug_draw.clear_lists();
  std::vector<ContactPoint>& contacts = scratch.contacts;
  contacts.clear();

  {
    ScopedPhase collision_phase(Phase::Collision);
    {
      ScopedPhase broad_phase_timer(Phase::DynamicBroadPhase);
      for (const std::uint64_t index : dynamic_set) {
        const RigidBody& body = bodies[index];
        const RigidBody::Aabb box = body.world_aabb();
        SapEntry& entry = broad_phase.entries[body.sap_entry];
        entry.min = box.min;
        entry.max = box.max;
      }
      forward_sap_counts(broad_phase.update());
    }
    // The pairs are gathered in contact order first (a grid query may
    // create cubes, so queries stay on this thread), then tested.
    std::vector<BodyPair>& pairs = scratch.pairs;
    pairs.clear();
    for (const std::uint64_t a : dynamic_set) {
      for (const std::uint64_t b : broad_phase.entries[bodies[a].sap_entry].overlaps) {
        pairs.push_back({a, b});
      }
    }
    {
      // One timer for all the queries: its two clock reads cost about as
      // much as a small query.
      ScopedPhase grid_timer(Phase::StaticGrid);
      for (const std::uint64_t d : dynamic_set) {
        static_grid.query(bodies, bodies[d].position, bodies[d].bounding_radius, scratch.candidates);
        forward_grid_counts(static_grid);
        for (const std::uint64_t c : scratch.candidates) {
          pairs.push_back({d < c ? d : c, d < c ? c : d});
        }
      }
    }
    ScopedPhase narrow_phase_timer(Phase::NarrowPhase);
    if (scratch.workers != nullptr && scratch.workers->lane_count() > 1 &&
        pairs.size() >= scratch.min_parallel_pairs) {
      collide_pairs_shared(bodies, *scratch.workers, scratch);
    } else {
      scratch.narrow_phase.new_step();
      for (const BodyPair& pair : pairs) {
        collide_hulls(bodies, pair.a, pair.b, scratch.narrow_phase, contacts);
      }
    }
  }

  add_contact_points(contacts.size());
  add_counter(Counter::ContactsEmitted, contacts.size());

  {
    ScopedPhase load_phase(Phase::LoadWarmStartForces);
    load_warm_start_impulses(bodies, contacts);
  }

  {
    ScopedPhase solve_phase(Phase::Solve);
    scratch.solver.workers = scratch.workers;
    solve_step(bodies, dynamic_set, joints, contacts, scratch.breaks, scratch.solver);
  }

  {
    ScopedPhase store_phase(Phase::StoreWarmStartForces);
    store_warm_start_impulses(bodies, contacts, warm_started);
  }

  scratch.fractures.clear();
  for (const BreakEvent& event : scratch.breaks) {
    fracture_body(*this, event, scratch.fractures);
  }
  if (!scratch.fractures.empty()) {
    reanchor_joints(*this, scratch.fractures);
    rebuild_broad_phase(bodies, dynamic_set, broad_phase);
    append_light_space_entries(bodies, bodies.size(), light_space);
  }
  contacts.clear();
  scratch.breaks.clear();
  scratch.fractures.clear();
}

}  // namespace kolvark
