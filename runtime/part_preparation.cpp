/*
 * Turns part sources into a playable sequence, spreading the work over a thread pool. Workers
 * claim part numbers from an atomic counter and build each scene independently, then publish their
 * results in a slot of their own. Once all have replied, the calling thread puts the chunks back
 * in part order, prints a line per part and stops at the first error. A failure travels as text
 * inside the result until that merge.
 */
#include "runtime/part_preparation.hpp"

#include <algorithm>
#include <cinttypes>

#include "runtime/tick_batch.hpp"

namespace kolvark {

namespace {

std::string part_error(std::uint64_t part, const std::string& message) {
  return "Demo part " + std::to_string(part) + ": " + message;
}

// Chunks would matter only with many more parts than workers; with six parts
// every chunk is one part, so the longest part bounds the preparation.
std::uint64_t chunk_size_for(std::uint64_t part_count, std::uint64_t worker_count) {
  // With 4 workers, 6 parts give 6 / 256 = 0, raised to 1, while 1000 parts give 3. The worker
  // count must not be zero.
  return std::max<std::uint64_t>(1, part_count / (64 * worker_count));
}

}  // namespace

// The spans and the viewpoint pointer own nothing, so what they refer to must outlive every run.
// The slots are created at full size because a mutex can't be moved, which rules out growing the
// vector later.
PreparationJob::PreparationJob(std::uint64_t worker_count, std::span<const PartSource> part_sources,
                               std::span<const LevelBuilder> level_builders, const Viewpoint& camera)
    : worker_slots(static_cast<std::size_t>(worker_count)),
      sources(part_sources),
      builders(level_builders),
      viewpoint(&camera),
      part_count(part_sources.size()),
      chunk_size(chunk_size_for(part_sources.size(), worker_count)) {}

void PreparationJob::run(std::uint64_t worker_index) {
  std::vector<PreparedChunk> local;
  // fetch_add hands each range to exactly one worker. The counter runs past part_count as workers
  // find nothing left, which is why the bound is tested on the claimed value.
  for (std::uint64_t r = next_part.fetch_add(chunk_size); r < part_count; r = next_part.fetch_add(chunk_size)) {
    std::vector<PreparationResult> results;
    // The last chunk may be short: with 10 parts in chunks of 4, r = 8 ends at 10, not 12.
    const std::uint64_t end = std::min(r + chunk_size, part_count);
    for (std::uint64_t p = r; p < end; ++p) {
      results.push_back(prepare_part(p, sources[static_cast<std::size_t>(p)], builders, *viewpoint));
    }
    local.emplace_back(r, std::move(results));
  }
  WorkerSlot& slot = worker_slots[static_cast<std::size_t>(worker_index)];
  // Declared outside the locked block so that whatever the slot held before is freed after the
  // lock is released.
  std::vector<PreparedChunk> previous;
  {
    const std::lock_guard guard(slot.lock);
    previous = std::exchange(slot.chunks, std::move(local));
  }
}

PreparationResult prepare_part(std::uint64_t part, const PartSource& source,
                               std::span<const LevelBuilder> builders, const Viewpoint& viewpoint) {
  PreparationResult result;
  RecordingParseResult parsed = parse_recording(source.source.data(), source.source.size());
  if (!parsed.recording) {
    result.outcome = part_error(part, parsed.error);
    return result;
  }
  const std::uint8_t level = parsed.recording->level;
  // The level byte comes from the recording and indexes the builders below, so it has to be
  // checked first.
  if (level >= builders.size()) {
    result.outcome = part_error(part, "recording uses unsupported level " + std::to_string(level));
    return result;
  }
  result.level = level;
  // Read before the recording is moved from further down.
  result.track_count = parsed.recording->control_tracks.size();

  Part prepared;
  builders[level](prepared.scene, viewpoint);
  // The scene must be built by now, since its vehicle count is passed on here.
  prepared.recording = make_recording(std::move(*parsed.recording), prepared.scene.vehicles.size());

  // The builders leave the scene unpaused, so every batch is exactly one
  // world step with the recorded controls of its tick.
  const std::uint64_t start_tick = seconds_to_ticks(source.start_seconds);
  const ControlInput no_input{};
  const StepControl no_control{};
  while (prepared.scene.tick < start_tick) {
    run_tick_batch(prepared.scene, no_input, prepared.recording, no_control);
  }
  prepared.duration_ticks = seconds_to_ticks(source.duration_seconds);
  result.outcome = std::move(prepared);
  return result;
}

PreparedParts prepare_parts(ThreadPool& pool, std::span<const PartSource> sources, const Viewpoint& viewpoint,
                            std::FILE* out) {
  const std::uint64_t workers = pool.worker_count;
  auto job =
      std::make_shared<PreparationJob>(workers, sources, std::span<const LevelBuilder>(LEVEL_BUILDERS), viewpoint);
  run_on_every_worker(pool, job);

  // Every worker has replied: the slots are no longer written.
  const std::uint64_t chunk_size = job->chunk_size;
  // Rounds up so that a short last chunk gets a place: 10 parts in chunks of 4 give 13 / 4 = 3.
  const std::uint64_t chunk_count = (job->part_count + chunk_size - 1) / chunk_size;
  std::vector<std::vector<PreparationResult>> chunks(static_cast<std::size_t>(chunk_count));
  for (WorkerSlot& slot : job->worker_slots) {
    std::vector<PreparedChunk> published;
    {
      const std::lock_guard guard(slot.lock);
      published = std::move(slot.chunks);
    }
    for (PreparedChunk& chunk : published) {
      // Chunks start at multiples of chunk_size, so the division is exact: first part 8 with size
      // 4 goes to index 2, whichever worker made it.
      chunks[static_cast<std::size_t>(chunk.first / chunk_size)] = std::move(chunk.second);
    }
  }
  job.reset();

  PartSequence sequence;
  // Counts along with the results, which carry no part number, to find the matching source.
  std::uint64_t part = 0;
  for (std::vector<PreparationResult>& chunk : chunks) {
    for (PreparationResult& result : chunk) {
      if (auto* error = std::get_if<std::string>(&result.outcome)) {
        // The first failing part decides; the parts prepared so far and the
        // later results are released on the way out.
        PreparedParts failed{std::nullopt, std::move(*error)};
        drop_part_list(sequence.parts);
        return failed;
      }
      const PartSource& source = sources[static_cast<std::size_t>(part)];
      std::fprintf(out,
                   "Demo    : part %" PRIu64 " level %" PRIu64 ", start %.2fs, duration %.2fs, %" PRIu64
                   " vehicle(s)\n",
                   part, result.level, static_cast<double>(source.start_seconds),
                   static_cast<double>(source.duration_seconds), result.track_count);
      sequence.parts.push_back(std::move(std::get<Part>(result.outcome)));
      ++part;
    }
  }
  std::fflush(out);
  // Without sources there are no chunks, both loops are skipped and this error is returned.
  if (sequence.parts.empty()) return {std::nullopt, "Demo: no parts configured"};
  return {std::move(sequence), {}};
}

PreparedParts prepare_demo_parts(const Viewpoint& viewpoint) {
  return prepare_parts(THREAD_POOL.get(), DEMO_PART_SOURCES, viewpoint, stdout);
}

// The job points at this by-value viewpoint, which stays alive until preparation has returned.
void preparation_thread_body(Viewpoint viewpoint, PreparedParts& result) {
  result = prepare_demo_parts(viewpoint);
}

}  // namespace kolvark
