// Screenshots of the post pass's output: the file holds the picture top row first and the
// success line names it; a file that cannot be written gives one message naming the path and
// the system's error, and no success line. A capture frame leaves the picture alone after it.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "post_fixture.hpp"
#include "render/frame_output.hpp"

namespace kolvark {
namespace {

using test::Picture;

constexpr std::int32_t W = 64;
constexpr std::int32_t H = 36;

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class ScreenshotGl : public test::PostPassFixture {
 protected:
  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::temp_directory_path() / (std::string("kolvark_screenshot_") + test->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    // Every pixel different, the top-left one marked red.
    set_scene(W, H, [](std::int32_t x, std::int32_t y) {
      if (x == 0 && y == 0) return std::array<std::uint8_t, 3>{255, 0, 0};
      return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(4 * x), static_cast<std::uint8_t>(7 * y), 90};
    });
    picture_ = post(W, H, 0.0f);
    // The frame leaves the post pass's output bound for the screenshot; reading it back for
    // the comparison above bound another one.
    GL_FUNCTIONS->glBindFramebuffer(gl_enums::GL_FRAMEBUFFER, renderer_.offscreen_target.framebuffer);
  }
  void TearDown() override {
    GL_FUNCTIONS->glBindFramebuffer(gl_enums::GL_FRAMEBUFFER, 0);
    std::filesystem::remove_all(dir_);
  }

  std::filesystem::path dir_;
  Picture picture_;
};

TEST_F(ScreenshotGl, WritesTheBoundPictureTopRowFirst) {
  const std::string path = (dir_ / "shot $1 *.ppm").string();
  testing::internal::CaptureStdout();
  EXPECT_EQ(take_screenshot(path, 30, 30, W, H), std::nullopt);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Screenshot written to " + path + "\n");

  const std::vector<std::uint8_t> file = read_file(path);
  const std::string header = "P6\n64 36\n255\n";
  ASSERT_EQ(file.size(), header.size() + 3u * W * H);
  EXPECT_EQ(std::string(file.begin(), file.begin() + header.size()), header);
  EXPECT_TRUE(std::equal(picture_.rgb.begin(), picture_.rgb.end(), file.begin() + header.size()));
  // The first pixel of the file is the picture's top-left one (dimmed by the vignette).
  EXPECT_GT(file[header.size()], 180);
  EXPECT_EQ(file[header.size() + 1], 0);
}

TEST_F(ScreenshotGl, OnlyTheCaptureFrameWithAPathIsWritten) {
  const std::string path = (dir_ / "shot.ppm").string();
  testing::internal::CaptureStdout();
  EXPECT_EQ(take_screenshot(path, 29, 30, W, H), std::nullopt);
  EXPECT_EQ(take_screenshot(path, 30, -1, W, H), std::nullopt);
  EXPECT_EQ(take_screenshot(std::nullopt, 30, 30, W, H), std::nullopt);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(ScreenshotGl, AFileThatCannotBeWrittenIsTheRunsErrorNotASuccess) {
  struct Case {
    const char* what;
    std::string path;
    const char* error;
  };
  std::vector<Case> cases = {
      {"missing folder", (dir_ / "missing" / "shot.ppm").string(), "(os error 2)"},
      {"path is a folder", dir_.string(), "(os error 21)"},
  };
  if (std::filesystem::exists("/proc/sys/kernel/ostype")) {
    cases.push_back({"read-only place", "/proc/sys/kernel/ostype", "(os error 13)"});
  }
  if (std::filesystem::exists("/dev/full")) {
    // The whole small picture sits in the write buffer: only closing the file fails.
    cases.push_back({"full device", "/dev/full", "(os error 28)"});
  }
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    const std::optional<std::string> message = take_screenshot(c.path, 30, 30, W, H);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.what;
    ASSERT_TRUE(message.has_value()) << c.what;
    EXPECT_EQ(message->rfind("screenshot " + c.path + " could not be written: ", 0), 0u) << *message;
    EXPECT_NE(message->find(c.error), std::string::npos) << *message;
    EXPECT_EQ(message->find('\n'), std::string::npos) << *message;
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "missing"));
}

TEST_F(ScreenshotGl, ACaptureFrameEndsWithTheWindowsFramebufferBoundAgain) {
  // What is drawn after the frame no longer lands in the captured picture.
  finish_frame(window_, false);
  const auto& gl = GL_FUNCTIONS.get();
  gl.glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
  gl.glClear(gl_enums::GL_COLOR_BUFFER_BIT);
  EXPECT_EQ(read_output(W, H).rgb, picture_.rgb);
  EXPECT_EQ(gl.glGetError(), GL_NO_ERROR);
}

}  // namespace
}  // namespace kolvark
