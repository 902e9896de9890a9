// The velocity solver and integrator of one fixed step.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <vector>

#include "physics/contact.hpp"
#include "physics/joint.hpp"
#include "physics/lanes.hpp"
#include "physics/rigid_body.hpp"
#include "physics/solver_body.hpp"
#include "physics/solver_quads.hpp"
#include "physics/step_workers.hpp"
#include "physics/vec_math.hpp"

namespace kolvark {

inline constexpr float FIXED_STEP_SECONDS = 1.0f / 180.0f;
inline constexpr int SOLVER_ITERATIONS = 100;
inline constexpr float SOLVER_RELAXATION = 1.25f;
inline constexpr int BREAK_CHECK_ITERATION = 94;
inline constexpr float CONTACT_PUSH_RATE = 36.0f;
inline constexpr float GRAVITY = 9.81f;

// A body whose summed contact impulse exceeded its strength in one step.
struct BreakEvent {
  std::uint64_t body = 0;
  Vec3 point{};  // impulse-weighted centre of its contacts, body frame
};

// Per-body sums of contact impulse magnitudes and impulse-weighted points,
// the working data of break detection.
struct BreakSums {
  float total = 0.0f;
  Vec3 centre{};
};

// Rows and dynamic bodies of one island: joints and contacts linked through
// dynamic bodies (static bodies are only read, so they link nothing). Ranges
// into SolverScratch's island lists.
struct SolverIsland {
  std::uint32_t body_begin = 0;
  std::uint32_t body_end = 0;
  std::uint32_t joint_begin = 0;
  std::uint32_t joint_end = 0;
  std::uint32_t contact_begin = 0;
  std::uint32_t contact_end = 0;
};

// The inverse masses and inertias of a single row's two bodies, each in all
// four lanes, copied once per step so that a pass reads them as operands
// rather than spreading them again, and where the bodies are.
struct SingleRowBodies {
  __m128 a_inverse_mass;
  __m128 a_inverse_inertia;
  __m128 b_inverse_mass;
  __m128 b_inverse_inertia;
  // Byte offsets of body_a's and body_b's SolverBody in the step's bodies.
  std::uint32_t body_a_at;
  std::uint32_t body_b_at;
};

// A contact as the passes read it, gathered once per step; its impulse is
// written back to the ContactPoint after the passes.
struct alignas(16) ContactRow {
  MatLanes response;
  MatLanes inverse_response;
  Lanes normal;
  Lanes lever_a;
  Lanes lever_b;
  Lanes impulse;
  LeverLanes shuffled_lever_a;  // lever_a's copies for the single-row passes
  LeverLanes shuffled_lever_b;
  float friction = 0.0f;
  float depth = 0.0f;
  float normal_response = 0.0f;
  float normal_factor = 0.0f;
  std::uint32_t body_a = 0;
  std::uint32_t body_b = 0;
  // normal_response <= 0 || depth <= 0: the contact's target is zero.
  bool never_pushes = false;
  // The bodies' mass data in all four lanes, for the single-row passes
  // (zero for a static body, which they never change).
  SingleRowBodies sides;
};

// An enabled weld (JointKind::Spec) as the passes read it, with its error
// terms multiplied out once per step; its impulses are written back to the
// Joint after the passes.
struct alignas(16) WeldRow {
  MatLanes point_matrix;
  MatLanes inverse_point_matrix;
  MatLanes coupling;
  MatLanes inverse_block_matrix;
  Lanes point_lever_a;
  Lanes point_lever_b;
  LeverLanes shuffled_point_lever_a;  // the levers' copies for the single-row passes
  LeverLanes shuffled_point_lever_b;
  Lanes angular_bias;  // angular_error * angular_error_rate
  Lanes linear_bias;   // position_error * linear_error_rate
  Lanes linear_impulse;
  Lanes angular_impulse;
  float angular_limit = 0.0f;
  float linear_limit = 0.0f;
  std::uint32_t body_a = 0;
  std::uint32_t body_b = 0;
  // The weld's angular mass, its inverse and the softnesses, each in all four
  // lanes, and the bodies' mass data, for the single-row passes.
  __m128 spread_angular_mass;
  __m128 spread_inverse_angular_mass;
  __m128 spread_angular_softness;
  __m128 spread_linear_softness;
  SingleRowBodies sides;
};

// One row of a pass as the passes run it: rows are ordered by depth (one
// more than the deepest earlier row of the same pass that shares a dynamic
// body with it), then by kind, island and list position. Rows of one depth
// share no dynamic body, so their order does not change a bit, and the
// processor can overlap their work. Runs of four rows of one depth and kind
// (contacts or welds) are solved as one quad, a row per SSE lane.
// A single contact or weld with a static side runs as a kind of its own
// (StaticA: body A is static, and so on), so that its passes test nothing
// about its bodies; only the pass items carry these kinds.
enum class PassRowKind : std::uint8_t {
  Weld = 0,
  Joint = 1,
  Contact = 2,
  WeldQuad = 3,
  ContactQuad = 4,
  WeldStaticA = 5,
  WeldStaticB = 6,
  WeldStaticAB = 7,
  ContactStaticA = 8,
  ContactStaticB = 9,
  ContactStaticAB = 10,
  WeldQuadPair = 11,  // quads index and index + 1, solved side by side
  ContactQuadPair = 12,
  WeldPair = 13,  // the two welds weld_pairs[index], solved side by side
};
inline constexpr std::uint32_t PASS_ROW_KINDS = 3;  // the kinds of single rows in the pass order

struct PassRow {
  std::uint32_t index = 0;  // weld row, joint, contact row or quad
  std::uint32_t depth = 0;
  PassRowKind kind = PassRowKind::Contact;
};

// The buffers of one batch of islands while it runs its passes: one set per
// lane, so that batches may run on several threads at once.
struct BatchScratch {
  std::vector<std::uint32_t> batch;            // islands solved together
  std::vector<std::uint32_t> depth_counts;     // counting sort of the pass order
  std::vector<PassRow> pass_rows;              // the batch's rows in pass order
  std::vector<PassRow> pass_items;             // the same, runs of four as quads
  std::vector<PassRow> merged_items;           // merged passes' items, by depth
  std::vector<std::uint32_t> item_bodies;      // the dynamic bodies of each pass item, flat
  std::vector<std::uint32_t> item_bodies_end;  // per pass item: one past its last entry there
  std::vector<ContactQuad> contact_quads;      // hold their rows' impulses while the batch runs
  std::vector<WeldQuad> weld_quads;
  std::vector<std::array<std::uint32_t, 2>> weld_pairs;  // weld rows of one depth
};

// Fewest rows in a step worth sharing among threads: below this, waking the
// workers costs about as much as the passes themselves.
inline constexpr std::uint64_t MIN_PARALLEL_ROWS = 256;
// Fewest rows in a batch of islands shared out, unless the islands are used
// up first: smaller batches share the work more evenly, larger ones hold
// more rows of one depth for the processor to overlap.
inline constexpr std::uint64_t MIN_SHARED_BATCH_ROWS = 128;

// Working buffers of solve_step, kept by the caller so that a warm step
// allocates nothing. Nothing in them carries meaning from one call to the
// next except the settings at its end.
struct SolverScratch {
  std::vector<SolverBody> bodies;             // gathered once per step, written back after the passes
  std::vector<std::uint32_t> parent;          // union-find over body indices
  std::vector<std::uint32_t> reached_bodies;  // dynamic bodies the rows reach, in order of first reach
  std::vector<std::uint32_t> island_of;       // per root body: its island, or none
  std::vector<std::uint32_t> row_island;      // per enabled joint, then per contact
  std::vector<SolverIsland> islands;
  std::vector<std::uint32_t> island_bodies;     // dynamic bodies, in order of first reach within an island
  std::vector<std::uint32_t> island_joints;     // joint indices, array order within an island
  std::vector<std::uint32_t> island_contacts;   // contact indices, list order within an island
  std::vector<std::uint32_t> joint_depth;       // per island_joints entry: its depth in a pass
  std::vector<std::uint32_t> contact_depth;     // per island_contacts entry
  std::vector<std::uint32_t> body_depth;        // per body: depth of the last row reaching it
  std::vector<std::uint32_t> later_pass_depth;  // per body: the same in the later of merged passes
  std::vector<std::uint32_t> island_depth;      // per island: its deepest row
  std::vector<std::uint32_t> batch_ends;        // per batch of islands: one past its last island
  std::vector<BatchScratch> lanes;              // by lane; lane 0 serves a step on one thread
  std::vector<ContactRow> contact_rows;         // one per contact, in list order
  std::vector<WeldRow> weld_rows;
  std::vector<std::uint32_t> weld_of;  // per joint: its weld row, or none
  std::vector<BreakSums> break_sums;
  // Rows ordered by depth and run as quads where four of one depth and kind
  // meet. Off, each island's rows run one at a time in list order; the
  // results are the same bits.
  bool quads = true;
  // With the depth order on, several passes at a time run as one order of
  // their rows merged by depth, where the break check falls at none but the
  // last of them. Off,
  // every pass runs on its own; the results are the same bits.
  bool merged_passes = true;
  // Batches of islands share no dynamic body, so they may run on several
  // threads; the results are the same bits. Not owned; nullptr: all on the
  // caller.
  StepWorkers* workers = nullptr;
  std::uint64_t min_parallel_rows = MIN_PARALLEL_ROWS;
  std::uint64_t min_shared_batch_rows = MIN_SHARED_BATCH_ROWS;
};

// Prepares and warm-starts the joints and contacts, runs the solver passes
// (break detection once, after pass BREAK_CHECK_ITERATION), pushes
// penetrating contacts apart and integrates the dynamic bodies with gravity.
// The events list is emptied first. Islands are solved in batches, each
// batch through all its passes before the next: rows that share no dynamic
// body do not see each other's changes, so this gives the bits of
// interleaved passes over all islands. This form allocates its working
// buffers on each call; the world step uses the one below.
void solve_step(std::vector<RigidBody>& bodies, const std::set<std::uint64_t>& dynamic_set,
                std::vector<Joint>& joints, std::vector<ContactPoint>& contacts, std::vector<BreakEvent>& events);
// The same with the working buffers kept by the caller.
void solve_step(std::vector<RigidBody>& bodies, const std::set<std::uint64_t>& dynamic_set,
                std::vector<Joint>& joints, std::vector<ContactPoint>& contacts, std::vector<BreakEvent>& events,
                SolverScratch& scratch);

}  // namespace kolvark
