// The PPM image of a frame: header, top row first, alpha dropped, nothing else.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "render/frame_output.hpp"

namespace kolvark {
namespace {

TEST(Ppm, TopRowComesFirstAndAlphaIsDropped) {
  // Two rows of two RGBA pixels as OpenGL reads them back: the bottom row first.
  const std::vector<std::uint8_t> bottom_up = {
      1, 2, 3, 200, 4,  5,  6,  201,  // bottom row
      7, 8, 9, 202, 10, 11, 12, 203,  // top row
  };
  const std::string header = "P6\n2 2\n255\n";
  std::vector<std::uint8_t> want(header.begin(), header.end());
  want.insert(want.end(), {7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6});
  EXPECT_EQ(encode_ppm(bottom_up, 2, 2), want);
}

TEST(Ppm, AFullHdFrameIsAHeaderAndExactlyItsRgbBytes) {
  const std::vector<std::uint8_t> file = encode_ppm(std::vector<std::uint8_t>(4u * 1920u * 1080u), 1920, 1080);
  EXPECT_EQ(file.size(), 6220817u);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 17), "P6\n1920 1080\n255\n");
}

}  // namespace
}  // namespace kolvark
