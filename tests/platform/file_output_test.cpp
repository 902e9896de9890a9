// Whole-file writes: the name is used as it stands, an old file is truncated, and every failing
// step, closing included, comes back with the system's error and leaves no partial file.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/file_output.hpp"

#if !defined(_WIN32)
#include <sys/resource.h>

#include <csignal>
#endif

namespace kolvark {
namespace {

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A fresh folder of the running test's own.
std::filesystem::path scratch_dir() {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  auto dir = std::filesystem::temp_directory_path() / (std::string("kolvark_file_output_") + test->name());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

TEST(FileOutput, WritesUnderTheNameAsItStandsTruncatingAnOldFile) {
  const auto dir = scratch_dir();
  const std::vector<std::uint8_t> bytes = {'P', '6', 0, 255, '\n'};
  // Nothing in a name is expanded or interpreted.
  for (const char* name : {"shot.ppm", "with space $HOME *.ppm", "~", "a;b|c`d`.ppm", "\xc3\xa4.ppm"}) {
    const std::string path = (dir / name).string();
    std::ofstream(path, std::ios::binary) << std::string(1000, 'x');
    EXPECT_EQ(write_whole_file(path, bytes).has_value(), false) << name;
    EXPECT_EQ(read_file(path), bytes) << name;
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 5);
  std::filesystem::remove_all(dir);
}

TEST(FileOutput, FailuresCarryTheSystemErrorAndLeaveNoFile) {
  const auto dir = scratch_dir();
  struct Case {
    const char* what;
    std::string path;
    int code;
    std::size_t bytes;
  };
  std::vector<Case> cases = {
      {"missing folder", (dir / "missing" / "shot.ppm").string(), 2, 10},
      {"path is a folder", dir.string(), 21, 10},
  };
  // Root may write anywhere on an ordinary file system; the kernel's settings are read-only.
  if (std::filesystem::exists("/proc/sys/kernel/ostype")) {
    cases.push_back({"read-only file", "/proc/sys/kernel/ostype", 13, 10});
  }
  if (std::filesystem::exists("/dev/full")) {
    // A few bytes stay buffered until the file is closed, so only closing fails.
    cases.push_back({"full device, failing on close", "/dev/full", 28, 10});
    cases.push_back({"full device, failing on write", "/dev/full", 28, 1 << 20});
  }
  for (const Case& c : cases) {
    const std::optional<FileError> error = write_whole_file(c.path, std::vector<std::uint8_t>(c.bytes, 7));
    ASSERT_TRUE(error.has_value()) << c.what;
    EXPECT_EQ(error->code, c.code) << c.what;
    EXPECT_EQ(describe_file_error(*error), error->text + " (os error " + std::to_string(c.code) + ")");
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
  std::filesystem::remove_all(dir);
}

#if !defined(_WIN32)
TEST(FileOutput, AFileThatCannotGrowIsRemovedAgain) {
  const auto dir = scratch_dir();
  const std::string path = (dir / "shot.ppm").string();
  std::ofstream(path, std::ios::binary) << "an older picture";
  // The file may not grow past 4096 bytes: the write stops part way with EFBIG.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto* const previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::optional<FileError> error = write_whole_file(path, std::vector<std::uint8_t>(1 << 20, 7));
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->code, 27);
  EXPECT_FALSE(std::filesystem::exists(path));
  std::filesystem::remove_all(dir);
}
#endif

}  // namespace
}  // namespace kolvark
