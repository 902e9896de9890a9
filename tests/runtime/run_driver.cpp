// The program with test seams: runs the demo like kolvark does, optionally
// with one recording damaged and with a line per drawn frame of the
// interactive loop written to a file. Its own options come first:
//
//   kolvark_run_driver [--damage-part N] [--trace FILE] [program words...]
//
// Trace lines: "frame I tick T digest D bodies B part P paused U frozen F
// snapshots S copy C fullscreen W" (C: none, transforms or upload; F: 1 when
// a rewind freeze held the frame's clock).
#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/process_io.hpp"
#include "runtime/command_line.hpp"
#include "runtime/run.hpp"
#include "runtime/state_digest.hpp"

namespace {

// A recording cut after its magic: parsing it fails.
const std::uint8_t DAMAGED_RECORDING[] = {'K', 'L', 'C', '1', 0x02};

const char* copy_name(kolvark::SceneCopyUpdate update) {
  switch (update) {
    case kolvark::SceneCopyUpdate::None: return "none";
    case kolvark::SceneCopyUpdate::Transforms: return "transforms";
    case kolvark::SceneCopyUpdate::Upload: return "upload";
  }
  return "?";
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kolvark;
  prepare_standard_streams();
  std::vector<std::string> words(argv, argv + argc);
  std::array<PartSource, DEMO_PART_COUNT> sources = DEMO_PART_SOURCES;
  std::FILE* trace = nullptr;
  while (words.size() >= 3 && (words[1] == "--damage-part" || words[1] == "--trace")) {
    if (words[1] == "--damage-part") {
      sources.at(std::stoul(words[2])).source = DAMAGED_RECORDING;
    } else {
      trace = std::fopen(words[2].c_str(), "w");
      if (trace == nullptr) return 2;
    }
    words.erase(words.begin() + 1, words.begin() + 3);
  }

  RunSeams seams;
  seams.part_sources = sources;
  if (trace != nullptr) {
    seams.frame_observer = [trace](const DrawnFrame& frame) {
      std::fprintf(trace,
                   "frame %" PRIu64 " tick %" PRIu64 " digest %016" PRIx64 " bodies %zu part %" PRIu64
                   " paused %u frozen %d snapshots %zu copy %s fullscreen %d\n",
                   frame.index, frame.scene.tick, compute_state_digest(frame.scene),
                   frame.scene.world.bodies.size(), frame.sequence.current, frame.scene.paused,
                   frame.frozen ? 1 : 0, frame.state.history.count, copy_name(frame.copy_update),
                   frame.fullscreen ? 1 : 0);
      std::fflush(trace);
    };
  }

  const LevelResult level = parse_level_option(words);
  if (level.error) {
    std::fprintf(stderr, "%s\n", level.error->c_str());
    return 1;
  }
  const std::optional<std::string> message = run(words, level.level, seams);
  if (trace != nullptr) std::fclose(trace);
  std::fflush(stdout);
  if (message) {
    std::fprintf(stderr, "%s\n", message->c_str());
    return 1;
  }
  return 0;
}
