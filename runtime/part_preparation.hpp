// Preparing the demo parts before the demo plays: every part's recording is
// parsed, its level built and its scene simulated with the recorded controls
// up to the part's start, in parallel on the worker pool. Results come back
// in part order whichever worker made them.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "levels/scene.hpp"
#include "runtime/demo_parts.hpp"
#include "runtime/thread_pool.hpp"

namespace kolvark {

// One part's preparation: the prepared part, or the text that ends the run.
struct PreparationResult {
  std::uint64_t level = 0;        // the recording's level byte
  std::uint64_t track_count = 0;  // tracks declared in the recording header
  std::variant<Part, std::string> outcome;
};

// A run of consecutive parts one worker prepared: the first part's number
// and the results in part order.
using PreparedChunk = std::pair<std::uint64_t, std::vector<PreparationResult>>;

// Where one worker publishes its chunks, once, when it has no more to claim.
struct WorkerSlot {
  std::mutex lock;
  std::vector<PreparedChunk> chunks;
};

// The job that every worker runs: each claims chunks of parts through the
// shared counter until none is left, then publishes what it prepared in its
// own slot.
class PreparationJob final : public Job {
 public:
  PreparationJob(std::uint64_t worker_count, std::span<const PartSource> sources,
                 std::span<const LevelBuilder> builders, const Viewpoint& viewpoint);

  void run(std::uint64_t worker_index) override;

  std::vector<WorkerSlot> worker_slots;  // index = worker index
  std::span<const PartSource> sources;
  std::span<const LevelBuilder> builders;
  const Viewpoint* viewpoint;  // outlives the job's runs: the preparer waits for every reply
  std::uint64_t part_count = 0;
  std::uint64_t chunk_size = 1;
  std::atomic<std::uint64_t> next_part{0};
};

// Parses, builds and pre-simulates one part (number `part`).
PreparationResult prepare_part(std::uint64_t part, const PartSource& source,
                               std::span<const LevelBuilder> builders, const Viewpoint& viewpoint);

// Either the parts ready to play, or the one message that ends the run.
struct PreparedParts {
  std::optional<PartSequence> sequence;
  std::string error;
};

// Prepares the demo's parts on the process's worker pool with the command
// line's viewpoint (present 0 when none was given), printing one
// "Demo    : " line per part on standard output.
PreparedParts prepare_demo_parts(const Viewpoint& viewpoint);

// The same for any pool, sources and output stream.
PreparedParts prepare_parts(ThreadPool& pool, std::span<const PartSource> sources, const Viewpoint& viewpoint,
                            std::FILE* out);

// The preparation thread's work: prepares the parts with its own copy of
// the viewpoint and stores the outcome where the joining thread reads it.
void preparation_thread_body(Viewpoint viewpoint, PreparedParts& result);

}  // namespace kolvark
