#include <gtest/gtest.h>

#include "platform/window_placement.hpp"

namespace kolvark {
namespace {

TEST(CentredOrigin, CentresWhereTheScreenHasRoomElseFallsBack) {
  constexpr int FALLBACK = -99;
  struct Case {
    int screen, size, origin;
  };
  const Case cases[] = {
      {2560, 1936, 312},                               // framed 1920-wide window on a wider screen
      {3840, 1920, 960},      {1920, 1936, FALLBACK},  // screen narrower than the framed window
      {1920, 1920, FALLBACK},                          // exactly as wide: no room to spare
      {1921, 1920, 0},                                 // one spare pixel rounds down to the edge
      {1440, 1119, 160},      {0, 1080, FALLBACK},
  };
  for (const Case& c : cases)
    EXPECT_EQ(centred_origin(c.screen, c.size, FALLBACK), c.origin) << c.screen << " " << c.size;
}

}  // namespace
}  // namespace kolvark
