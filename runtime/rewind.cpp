#include "runtime/rewind.hpp"

#include <bit>
#include <utility>

namespace kolvark {

namespace {

// The division rounds down to a multiple of 18 and the addition makes the result strictly later
// than `tick`: 17 gives 18, 18 gives 36 and 40 gives 54.
std::uint64_t next_multiple_after(std::uint64_t tick) {
  return tick / SNAPSHOT_INTERVAL_TICKS * SNAPSHOT_INTERVAL_TICKS + SNAPSHOT_INTERVAL_TICKS;
}

// Needs at least one held snapshot, since `count - 1` is unsigned. With `oldest` 5 and 300 held,
// the newest sits in slot (5 + 299) % 300 = 4.
std::size_t newest_slot(const RewindHistory& history) {
  return (history.oldest + history.count - 1) % REWIND_HISTORY_CAPACITY;
}

// Bit for bit: the endpoint order tells -0 from +0.
bool same_bits(Vec3 a, Vec3 b) {
  return std::bit_cast<std::uint32_t>(a.x) == std::bit_cast<std::uint32_t>(b.x) &&
         std::bit_cast<std::uint32_t>(a.y) == std::bit_cast<std::uint32_t>(b.y) &&
         std::bit_cast<std::uint32_t>(a.z) == std::bit_cast<std::uint32_t>(b.z);
}

bool same_structure(const SweepAndPrune& a, const SweepAndPrune& b) {
  if (a.entries.size() != b.entries.size()) return false;
  for (std::size_t axis = 0; axis < 3; ++axis) {
    const std::vector<SapEndpoint>& ea = a.endpoints[axis];
    const std::vector<SapEndpoint>& eb = b.endpoints[axis];
    if (ea.size() != eb.size()) return false;
    for (std::size_t i = 0; i < ea.size(); ++i) {
      if (ea[i].entry != eb[i].entry || ea[i].is_min != eb[i].is_min ||
          std::bit_cast<std::uint32_t>(ea[i].value) != std::bit_cast<std::uint32_t>(eb[i].value)) {
        return false;
      }
    }
  }
  // The entry counts were found equal at the top, so `i` is valid in both vectors.
  for (std::size_t i = 0; i < a.entries.size(); ++i) {
    const SapEntry& x = a.entries[i];
    const SapEntry& y = b.entries[i];
    if (x.id != y.id || !same_bits(x.min, y.min) || !same_bits(x.max, y.max) || !(x.overlaps == y.overlaps)) {
      return false;
    }
  }
  return true;
}

bool same_light_space(const LightSpace& a, const LightSpace& b) {
  for (std::size_t light = 0; light < LIGHT_SPACE_COUNT; ++light) {
    if (!same_structure(a[light], b[light])) return false;
  }
  return true;
}

// The newest snapshot's light space when the live one still equals it, else
// a new copy.
std::shared_ptr<const LightSpace> light_space_of(const RewindHistory& history, const LightSpace& live) {
  if (history.count > 0) {
    const std::shared_ptr<const LightSpace>& held = history.ring[newest_slot(history)].light_space;
    if (held && same_light_space(*held, live)) return held;
  }
  auto copy = std::make_shared<LightSpace>();
  for (std::size_t light = 0; light < LIGHT_SPACE_COUNT; ++light) (*copy)[light] = live[light].clone();
  return copy;
}

// Must run before the ring is changed, because `light_space_of` looks at the newest slot that is
// still held.
void take_snapshot(SceneSnapshot& snapshot, const PartScene& scene, const RewindHistory& history) {
  const World& world = scene.world;
  World& copy = snapshot.scene.world;
  copy.bodies.clear();
  copy.bodies.reserve(world.dynamic_set.size());
  for (const RigidBody& body : world.bodies) {
    if (body.is_static == 0) copy.bodies.push_back(body);
  }
  copy.joints = world.joints;
  snapshot.light_space = light_space_of(history, world.light_space);
  copy.warm_started = world.warm_started;
  copy.dynamic_set = world.dynamic_set;
  snapshot.scene.vehicles = scene.vehicles;
  snapshot.scene.camera = scene.camera;
  snapshot.scene.tick = scene.tick;
  snapshot.scene.paused = scene.paused;
  // Counts static bodies too, unlike `copy.bodies`: a rewind uses it as the full length of the
  // live body list.
  snapshot.body_count = world.bodies.size();
}

}  // namespace

RewindHistory::RewindHistory() { ring.reserve(REWIND_HISTORY_CAPACITY); }

void RewindHistory::clear() {
  // Released snapshot by snapshot; the ring's own storage stays reserved.
  ring.clear();
  oldest = 0;
  count = 0;
  next_snapshot_tick = SNAPSHOT_INTERVAL_TICKS;
  cooldown = 0;
}

void record_snapshot(RewindHistory& history, const PartScene& scene) {
  if (history.cooldown > 0) --history.cooldown;
  if (scene.tick < history.next_snapshot_tick) return;

  SceneSnapshot snapshot;
  take_snapshot(snapshot, scene, history);
  // The newest snapshot goes to the slot after the one before it; with 300
  // held that slot is the oldest's, which is dropped.
  const std::size_t slot = (history.oldest + history.count) % REWIND_HISTORY_CAPACITY;
  // The ring grows only until it has 300 slots. A rewind lowers `count` but not the ring's size,
  // so with 10 slots and one rewind the next slot is 9, which exists and is assigned over.
  if (slot == history.ring.size()) {
    history.ring.push_back(std::move(snapshot));
  } else {
    history.ring[slot] = std::move(snapshot);
  }
  if (history.count == REWIND_HISTORY_CAPACITY) {
    history.oldest = (history.oldest + 1) % REWIND_HISTORY_CAPACITY;
  } else {
    ++history.count;
  }
  // Computed from the actual tick instead of adding 18, since a batch of several steps can jump
  // past a multiple: a snapshot taken at tick 20 sets the next to 36.
  history.next_snapshot_tick = next_multiple_after(scene.tick);
}

bool rewind_one_snapshot(PartScene& scene, RewindHistory& history) {
  if (history.cooldown != 0 || history.count == 0) return false;
  const std::size_t newest = newest_slot(history);
  SceneSnapshot snapshot = std::move(history.ring[newest]);
  history.ring[newest] = SceneSnapshot{};
  --history.count;

  World& world = scene.world;
  World& saved = snapshot.scene.world;
  // Pieces of bodies that broke since the snapshot are dropped; each broken
  // body, still at its index, gets its stored state back.
  world.bodies.resize(static_cast<std::size_t>(snapshot.body_count));
  // Later pieces may take the dropped pieces' indices: what the narrow phase
  // remembers of pairs by index no longer holds.
  world.scratch.forget_pairs();
  for (RigidBody& body : saved.bodies) {
    if (body.index < snapshot.body_count) world.bodies[static_cast<std::size_t>(body.index)] = std::move(body);
  }
  world.joints = std::move(saved.joints);
  // Unchanged since the snapshot unless something broke in between; a copy
  // assignment reuses the live structures' storage.
  if (!same_light_space(world.light_space, *snapshot.light_space)) world.light_space = *snapshot.light_space;
  world.warm_started = std::move(saved.warm_started);
  world.dynamic_set = std::move(saved.dynamic_set);
  scene.vehicles = std::move(snapshot.scene.vehicles);
  scene.tick = snapshot.scene.tick;
  scene.paused = snapshot.scene.paused;
  rebuild_broad_phase(world.bodies, world.dynamic_set, world.broad_phase);

  history.cooldown = REWIND_COOLDOWN_TICKS;
  history.next_snapshot_tick = next_multiple_after(scene.tick);
  return true;
}

}  // namespace kolvark
