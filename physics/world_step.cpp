// One fixed step of a world: broad phase, narrow phase, warm start, solver,
// warm-start store, fractures.
#include "physics/world.hpp"

#include "physics/work_counts.hpp"
#include "runtime/profiler.hpp"

namespace kolvark {
namespace {

// The body that keeps a contact's warm-start data: A, unless A is static.
std::uint64_t contact_owner(const std::vector<RigidBody>& bodies, const ContactPoint& contact) {
  return bodies[contact.body_a].is_static ? contact.body_b : contact.body_a;
}

std::uint64_t contact_partner(const std::vector<RigidBody>& bodies, const ContactPoint& contact) {
  return bodies[contact.body_a].is_static ? contact.body_a : contact.body_b;
}

}  // namespace

void load_warm_start_impulses(std::vector<RigidBody>& bodies, std::vector<ContactPoint>& contacts) {
  for (ContactPoint& contact : contacts) {
    const std::uint64_t partner = contact_partner(bodies, contact);
    WarmStartPair* pair = bodies[contact_owner(bodies, contact)].warm_start_pairs.find(partner);
    if (pair == nullptr || pair->partner != partner) {
      continue;
    }
    const std::uint64_t cursor = pair->cursor;
    pair->cursor += 1;
    if (cursor < pair->impulses.size()) {
      contact.impulse = pair->impulses[cursor];
    }
  }
}

void store_warm_start_impulses(std::vector<RigidBody>& bodies, const std::vector<ContactPoint>& contacts,
                               std::vector<std::uint64_t>& warm_started) {
  for (const std::uint64_t index : warm_started) {
    bodies[index].warm_start_pairs.clear();
  }
  warm_started.clear();
  for (const ContactPoint& contact : contacts) {
    const std::uint64_t owner = contact_owner(bodies, contact);
    WarmStartPair& pair = bodies[owner].warm_start_pairs.find_or_insert(contact_partner(bodies, contact));
    pair.impulses.push_back(contact.impulse);
    pair.cursor = 0;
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
    scratch.narrow_phase.new_step();
    {
      ScopedPhase narrow_phase_timer(Phase::NarrowPhase);
      for (const std::uint64_t a : dynamic_set) {
        for (const std::uint64_t b : broad_phase.entries[bodies[a].sap_entry].overlaps) {
          collide_hulls(bodies, a, b, scratch.narrow_phase, contacts);
        }
      }
    }
    for (const std::uint64_t d : dynamic_set) {
      {
        ScopedPhase grid_timer(Phase::StaticGrid);
        static_grid.query(bodies, bodies[d].position, bodies[d].bounding_radius, scratch.candidates);
        forward_grid_counts(static_grid);
      }
      ScopedPhase narrow_phase_timer(Phase::NarrowPhase);
      for (const std::uint64_t c : scratch.candidates) {
        collide_hulls(bodies, d < c ? d : c, d < c ? c : d, scratch.narrow_phase, contacts);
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
