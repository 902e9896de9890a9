// The music file: header layout, contents, and failures that leave nothing behind.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/music_wav.hpp"

namespace kolvark {
namespace {

// An unopened file yields an empty vector, which the caller's size assertion then reports.
std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The seed keeps the name constant within one round of tests, so callers get the same folder and
// each removes it when done.
std::filesystem::path scratch_dir() {
  auto dir = std::filesystem::temp_directory_path() /
             ("kolvark_music_wav_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  std::filesystem::create_directories(dir);
  return dir;
}

TEST(MusicWav, HeaderOfTheFullPieceMatchesTheFormatTable) {
  // The RIFF size leaves out its own eight leading bytes: 19,584,000 + 44 - 8 = 19,584,036. The
  // byte rate is 48000 frames x 4 bytes = 192,000.
  const std::array<std::uint8_t, 44> want = {'R',  'I',  'F',  'F',  0x24, 0xd4, 0x2a, 0x01,  // 19,584,036
                                             'W',  'A',  'V',  'E',  'f',  'm',  't',  ' ',
                                             16,   0,    0,    0,     // format chunk size
                                             1,    0,    2,    0,     // PCM, two channels
                                             0x80, 0xbb, 0x00, 0x00,  // 48000 frames per second
                                             0x00, 0xee, 0x02, 0x00,  // 192000 bytes per second
                                             4,    0,    16,   0,     // bytes per frame, bits per sample
                                             'd',  'a',  't',  'a',  0x00, 0xd4, 0x2a, 0x01};  // 19,584,000
  EXPECT_EQ(music_wav_header(19584000), want);
}

TEST(MusicWav, WritesHeaderAndSamplesTruncatingAnOldFileAndPrintsThePathAsGiven) {
  auto dir = scratch_dir();
  std::string path = (dir / "music.wav").string();
  {
    // The inner block closes the stream, so the old content is on disk before the write. It is far
    // longer than the new file, so any leftover would show in the size check.
    std::ofstream old(path, std::ios::binary);
    old << std::string(100000, 'x');
  }
  MusicBuffer music{{1, 2, 3, 4, 5, 6, 7, 8}};
  testing::internal::CaptureStdout();
  EXPECT_EQ(write_music_wav(path, music), std::nullopt);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Music   : wrote " + path + "\n");

  std::vector<std::uint8_t> bytes = read_file(path);
  // 44 header bytes plus the 8 bytes of samples.
  ASSERT_EQ(bytes.size(), 52u);
  auto header = music_wav_header(8);
  EXPECT_TRUE(std::equal(header.begin(), header.end(), bytes.begin()));
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 44, bytes.end()), music.bytes);
  std::filesystem::remove_all(dir);
}

TEST(MusicWav, FailureNamesThePathAndTheSystemErrorAndPrintsNoSuccess) {
  auto dir = scratch_dir();
  struct Case {
    const char* what;
    std::string path;
    const char* error;
  };
  // Both numbers are Linux errno values: 2 for a path component that does not exist, 21 for a
  // directory opened for writing. The folder named missing must therefore never be created.
  const Case cases[] = {
      {"missing folder", (dir / "missing" / "music.wav").string(), "(os error 2)"},
      {"path is a folder", dir.string(), "(os error 21)"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    std::optional<std::string> message = write_music_wav(c.path, MusicBuffer{{1, 2, 3, 4}});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.what;
    // The checks below dereference the message, so an absent one has to end the test here.
    ASSERT_TRUE(message.has_value()) << c.what;
    EXPECT_NE(message->find(c.path), std::string::npos) << *message;
    EXPECT_NE(message->find(c.error), std::string::npos) << *message;
    EXPECT_EQ(message->find('\n'), std::string::npos) << *message;
  }
  std::filesystem::remove_all(dir);
}

TEST(MusicWav, AFullDiskIsReportedWithItsError) {
  // On Linux this device opens normally but refuses written data with error 28, no space left.
  // That reaches the failure after opening, whereas both cases of the previous test already fail
  // at opening.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  testing::internal::CaptureStdout();
  std::optional<std::string> message =
      write_music_wav("/dev/full", MusicBuffer{std::vector<std::uint8_t>(1 << 20)});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  ASSERT_TRUE(message.has_value());
  EXPECT_NE(message->find("(os error 28)"), std::string::npos) << *message;
}

}  // namespace
}  // namespace kolvark
