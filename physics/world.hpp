// The physics state of one scene: bodies, joints and the acceleration
// structures over them, advanced by World::step.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include "physics/contact.hpp"
#include "physics/debug_draw.hpp"
#include "physics/fracture.hpp"
#include "physics/joint.hpp"
#include "physics/narrow_phase.hpp"
#include "physics/rigid_body.hpp"
#include "physics/solver.hpp"
#include "physics/static_grid.hpp"
#include "physics/step_workers.hpp"
#include "physics/sweep_and_prune.hpp"

namespace kolvark {

inline constexpr std::size_t LIGHT_SPACE_COUNT = 4;
// Fewest tested pairs worth sharing among threads: waking the workers and
// waiting for the last of them costs about as much as testing a few hundred
// pairs alone (on a busy 16-core machine, steps of 100 to 200 pairs ran
// several times slower shared; from about 600 pairs sharing paid).
inline constexpr std::uint64_t MIN_PARALLEL_PAIRS = 512;

// A pair the narrow phase tests: a is the lower index, the hull clipped.
struct BodyPair {
  std::uint64_t a = 0;
  std::uint64_t b = 0;
};

// Where one pair's contacts sit: records [first, end) of a lane's list.
struct PairContacts {
  std::uint64_t lane = 0;
  std::uint64_t first = 0;
  std::uint64_t end = 0;
};

// The narrow-phase buffers one thread uses while pairs are shared out.
struct NarrowPhaseLane {
  NarrowPhaseScratch scratch;
  std::vector<ContactPoint> contacts;
};

// Buffers one world step fills and clears; kept between steps for their
// capacity, so that a warm step allocates nothing. They carry no meaning from
// one step to the next: the narrow phase's remembered pairs only spare it
// work, and give the contacts it would find afresh.
struct WorldStepScratch {
  // Copies start empty and assignment keeps the target's own buffers: a
  // scene copy (rewind snapshots, prepared parts) need not carry them.
  WorldStepScratch() = default;
  WorldStepScratch(const WorldStepScratch&) {}
  WorldStepScratch& operator=(const WorldStepScratch&) {
    forget_pairs();
    return *this;
  }
  WorldStepScratch(WorldStepScratch&&) = default;
  WorldStepScratch& operator=(WorldStepScratch&&) = default;

  std::vector<ContactPoint> contacts;
  NarrowPhaseScratch narrow_phase;
  std::vector<std::uint64_t> candidates;
  std::vector<BodyPair> pairs;              // this step's tested pairs, in contact order
  std::vector<PairContacts> pair_contacts;  // by pair, while pairs are shared out
  std::vector<NarrowPhaseLane> lanes;       // by lane, while pairs are shared out
  StepWorkers* workers = nullptr;           // not owned; nullptr: all work on the caller
  std::uint64_t min_parallel_pairs = MIN_PARALLEL_PAIRS;
  std::vector<BreakEvent> breaks;
  SolverScratch solver;
  std::vector<FractureRecord> fractures;

  // The narrow phase's remembered pairs name bodies by index: a scene copied
  // in brings other bodies.
  void forget_pairs() {
    narrow_phase.forget_pairs();
    for (NarrowPhaseLane& lane : lanes) lane.scratch.forget_pairs();
  }
};

struct World {
  std::vector<RigidBody> bodies;                             // a body's position is its index
  std::vector<Joint> joints;                                 // a joint's position is its index
  std::array<SweepAndPrune, LIGHT_SPACE_COUNT> light_space;  // static-static pairs per light
  SweepAndPrune broad_phase;                                 // world boxes of the dynamic bodies
  StaticGrid static_grid;
  std::vector<std::uint64_t> warm_started;  // owners of the maps written by the last step
  std::set<std::uint64_t> dynamic_set;      // bodies whose is_static is 0, ascending
  WorldStepScratch scratch;

  // An empty world.
  World() = default;
  // Sets up every body, keeps the joints in order, attaches every spec (its
  // joints follow the given ones) and builds the broad phase and light-space
  // data.
  World(std::vector<RigidBody> bodies, std::vector<Joint> joints, const std::vector<JointSpec>& specs);

  // Appends and sets up bodies, then refreshes the broad phase and the
  // light-space data (and clears the static grid when a static body came).
  void add_bodies(std::vector<RigidBody> new_bodies);

  // Welds the heaviest body near the joint spec's point to every other body near
  // it, skipping the excluded indices and static-static pairs.
  void attach_joint_spec(const JointSpec& spec, const std::vector<std::uint64_t>& excluded = {});

  // Appends a Wheel joint (B held at rest_length from the point on A) and
  // returns its index; gains are set by the caller through joints[index].
  std::size_t add_wheel_joint(std::uint64_t a, std::uint64_t b, Vec3 point, float rest_length);
  // Appends a Hinge joint turning about the world axis and returns its index.
  std::size_t add_hinge_joint(std::uint64_t a, std::uint64_t b, Vec3 point, Vec3 axis);

  // Static silhouettes and the four light-space structures, from scratch.
  void rebuild_light_space();

  // One fixed step of FIXED_STEP_SECONDS; empties the debug lists first.
  void step(DebugDraw& debug_draw);
};

// Gives each contact the impulse its body pair stored in the last step, in
// contact order (the map owner is body A unless A is static); contacts
// beyond the stored count keep a zero impulse.
void load_warm_start_impulses(std::vector<RigidBody>& bodies, std::vector<ContactPoint>& contacts);

// Drops the maps written in the last step (their owners are listed in
// warm_started) and stores this step's final impulses in their place.
void store_warm_start_impulses(std::vector<RigidBody>& bodies, const std::vector<ContactPoint>& contacts,
                               std::vector<std::uint64_t>& warm_started);

// Gives light-space entries (with empty overlap sets) to the bodies that do
// not have one yet.
void append_light_space_entries(const std::vector<RigidBody>& bodies, std::size_t body_count,
                                std::array<SweepAndPrune, LIGHT_SPACE_COUNT>& light_space);

}  // namespace kolvark
