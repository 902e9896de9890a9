// Writes the embedded recordings: part_<n>.klc for every demo part, from the
// sources in demo_choreography.cpp, into the folder given as the only
// argument. Refuses (exit code 1, nothing written) when any source does not
// have its part's shape.
#include <cstdio>
#include <fstream>
#include <string>

#include "runtime/recordings/recording_source.hpp"

int main(int argc, char** argv) {
  using namespace kolvark::recordings;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 1;
  }
  const auto sources = demo_recording_sources();
  const auto shapes = demo_recording_shapes();
  if (sources.size() != shapes.size()) {
    std::fprintf(stderr, "%zu recording sources for %zu demo parts\n", sources.size(), shapes.size());
    return 1;
  }
  for (std::size_t part = 0; part < sources.size(); ++part) {
    if (const auto error = check_recording_source(part, sources[part], shapes[part])) {
      std::fprintf(stderr, "%s\n", error->c_str());
      return 1;
    }
  }
  for (std::size_t part = 0; part < sources.size(); ++part) {
    const std::string path = std::string(argv[1]) + "/part_" + std::to_string(part) + ".klc";
    const std::vector<std::uint8_t> bytes = encode_recording(sources[part]);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    file.close();
    if (!file) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
    std::printf("%s: %zu bytes\n", path.c_str(), bytes.size());
  }
  return 0;
}
