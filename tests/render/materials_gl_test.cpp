// The four painted materials, read back from the GPU: what each looks like on
// average, the height channel and the normals made from it, tiling across
// the edges, and the same bytes from a second painting.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gl_readback.hpp"
#include "render/materials.hpp"
#include "render/renderer.hpp"
#include "support/gl_context_fixture.hpp"

namespace kolvark {
namespace {

// Paints the materials once for the whole suite and judges them from texels read back from the
// GPU. Most tests reduce a material's diffuse and bump textures to a few statistics, or compare
// height steps at the seam with steps in the middle, and hold these against fixed limits. Others
// compare mip levels with their parents, or the shared renderer with a freshly painted one.
// Painting and reading need the suite's GL context, so the shared renderer is made after it and
// released before it goes.
constexpr int SIZE = MATERIAL_TEXTURE_SIZE;

struct Texels {
  std::vector<std::uint8_t> diffuse;  // RGBA8
  std::vector<float> bump;            // RGBA16F as floats
};

Texels read_material(const Material& material, GLint level = 0) {
  // Each level halves the side, from 2048 at level 0 to 2048 >> 11 = 1 at level 11.
  const GLsizei side = SIZE >> level;
  return {test::read_texture_level<std::uint8_t>(material.diffuse_texture, level, side, side, gl_enums::GL_RGBA,
                                                 gl_enums::GL_UNSIGNED_BYTE, 4),
          test::read_texture_level<float>(material.bump_texture, level, side, side, gl_enums::GL_RGBA,
                                          gl_enums::GL_FLOAT, 4)};
}

// The minima start high and the maxima low so that the first texel replaces them. The two flags
// start true and are cleared by the first texel that contradicts them.
struct Summary {
  double mean[4] = {};  // diffuse channels, 0..1
  float min_alpha = 1.0f;
  float min_height = 1e30f, max_height = -1e30f;
  bool finite = true;
  float worst_normal_length_error = 0.0f;
  bool flat = true;  // every normal exactly (0, 0, 1)
};

Summary summarise(const Texels& t) {
  Summary s;
  const std::size_t count = t.diffuse.size() / 4;
  for (std::size_t i = 0; i < count; ++i) {
    for (int c = 0; c < 4; ++c) s.mean[c] += t.diffuse[4 * i + c] / 255.0;
    s.min_alpha = std::min(s.min_alpha, t.diffuse[4 * i + 3] / 255.0f);
    const float* n = &t.bump[4 * i];
    // A texel with an infinity or NaN clears the flag and is left out of the height and normal
    // figures, so those describe finite texels. Its colour has been counted already.
    if (!std::isfinite(n[0]) || !std::isfinite(n[1]) || !std::isfinite(n[2]) || !std::isfinite(n[3])) {
      s.finite = false;
      continue;
    }
    s.min_height = std::min(s.min_height, n[3]);
    s.max_height = std::max(s.max_height, n[3]);
    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    s.worst_normal_length_error = std::max(s.worst_normal_length_error, std::fabs(length - 1.0f));
    // Exact comparison works here because 0 and 1 are stored without rounding in a half float.
    if (n[0] != 0.0f || n[1] != 0.0f || n[2] != 1.0f) s.flat = false;
  }
  for (double& m : s.mean) m /= static_cast<double>(count);
  return s;
}

// The largest height step across the texture's seam (last column to first,
// or last row to first) relative to the largest step between neighbours
// inside it.
double seam_ratio(const std::vector<float>& bump, bool across_columns) {
  // Rows are stored one after another with four floats per texel, and the height is the fourth.
  auto height = [&](int x, int y) { return bump[4 * (static_cast<std::size_t>(y) * SIZE + x) + 3]; };
  double seam = 0.0, inside = 0.0;
  for (int i = 0; i < SIZE; ++i) {
    if (across_columns) {
      seam = std::max(seam, double(std::fabs(height(SIZE - 1, i) - height(0, i))));
      // The inside steps are sampled at one place, between columns 1023 and 1024, once for each
      // row.
      inside = std::max(inside, double(std::fabs(height(SIZE / 2, i) - height(SIZE / 2 - 1, i))));
    } else {
      seam = std::max(seam, double(std::fabs(height(i, SIZE - 1) - height(i, 0))));
      inside = std::max(inside, double(std::fabs(height(i, SIZE / 2) - height(i, SIZE / 2 - 1))));
    }
  }
  // A seam step of 0.03 against 0.02 inside gives 1.5. With no steps inside there is nothing to
  // divide by, so the bare seam step is returned, which is 0 for a flat texture.
  return inside > 0.0 ? seam / inside : seam;
}

// All tests of the suite read the same static renderer, so a test that changed it would affect
// those that run later.
class MaterialsTest : public test::GlContextTest {
 protected:
  static void SetUpTestSuite() {
    // The base class goes first here and last in the teardown, because the textures and programs
    // can be created and deleted only while the context exists.
    GlContextTest::SetUpTestSuite();
    make_materials(renderer_);
  }
  static void TearDownTestSuite() {
    renderer_.release_gl();
    drop_renderer(renderer_);
    GlContextTest::TearDownTestSuite();
  }
  static inline Renderer renderer_;
};

TEST_F(MaterialsTest, FourMaterialsWithTheirProgramsAndNoGlError) {
  ASSERT_EQ(renderer_.materials.size(), 4u);
  EXPECT_EQ(renderer_.generator_programs.size(), 4u);
  // OpenGL gives out no program or texture named 0, so 0 means that creation failed or did not
  // happen.
  EXPECT_NE(renderer_.bump_program, 0u);
  // A location of -1 would mean that the linked program has no such active uniform.
  EXPECT_GE(renderer_.bump_strength_location, 0);
  for (const Material& m : renderer_.materials) {
    EXPECT_EQ(m.size, 2048);
    EXPECT_NE(m.diffuse_texture, 0u);
    EXPECT_NE(m.bump_texture, 0u);
  }
  EXPECT_EQ(GL_FUNCTIONS->glGetError(), GL_NO_ERROR);
}

TEST_F(MaterialsTest, EachMaterialLooksAsDescribed) {
  ASSERT_EQ(renderer_.materials.size(), 4u);
  // 0: white surface with stony relief, its height compressed into [0.25, 0.75].
  {
    // One full-size material takes 16 MiB of diffuse bytes and 64 MiB of bump floats, so each
    // block frees its texels before the next material is read.
    Texels t = read_material(renderer_.materials[0]);
    Summary s = summarise(t);
    // A mean of exactly 1 requires every texel to be 255, for even one lower value would pull it
    // down.
    for (int c = 0; c < 4; ++c) EXPECT_EQ(s.mean[c], 1.0) << c;
    EXPECT_TRUE(s.finite);
    EXPECT_GE(s.min_height, 0.25f);
    EXPECT_LE(s.max_height, 0.75f);
    EXPECT_GT(s.max_height - s.min_height, 0.25f) << "the relief uses most of its range";
    // The components are rounded to half floats, with steps of about 0.0005 just below 1, so a
    // unit normal does not come back with a length of exactly 1.
    EXPECT_LT(s.worst_normal_length_error, 2e-3f);
    EXPECT_FALSE(s.flat);
    EXPECT_LT(seam_ratio(t.bump, true), 2.0);
    EXPECT_LT(seam_ratio(t.bump, false), 2.0);
  }
  // 1: earth and rock: warm browns lifted into [0.5, 1], the full-range relief.
  {
    Texels t = read_material(renderer_.materials[1]);
    Summary s = summarise(t);
    EXPECT_GT(s.mean[0], s.mean[1]);
    EXPECT_GT(s.mean[1], s.mean[2]);
    for (int c = 0; c < 3; ++c) {
      EXPECT_GT(s.mean[c], 0.55) << c;
      EXPECT_LT(s.mean[c], 0.80) << c;
    }
    EXPECT_EQ(s.mean[3], 1.0);
    EXPECT_TRUE(s.finite);
    EXPECT_GE(s.min_height, 0.0f);
    EXPECT_LE(s.max_height, 1.0f);
    EXPECT_GT(s.max_height - s.min_height, 0.5f);
    EXPECT_LT(s.worst_normal_length_error, 2e-3f);
    EXPECT_LT(seam_ratio(t.bump, true), 2.0);
    EXPECT_LT(seam_ratio(t.bump, false), 2.0);
  }
  // 2: off-white paint, stains darker and duller, a flat surface.
  {
    Summary s = summarise(read_material(renderer_.materials[2]));
    EXPECT_GE(s.mean[0], s.mean[1]);
    EXPECT_GE(s.mean[1], s.mean[2]);
    // With the channels in descending order, a floor for the blue mean and a ceiling for the red
    // one bound all three.
    EXPECT_GT(s.mean[2], 0.70);
    EXPECT_LT(s.mean[0], 0.97);
    EXPECT_GT(s.mean[3], 0.85) << "mostly glossy";
    EXPECT_LT(s.min_alpha, 0.6f) << "cracks and scratches dull it";
    EXPECT_TRUE(s.finite);
    // 0.5 is exact in a half float, so the flat height can be tested for equality.
    EXPECT_EQ(s.min_height, 0.5f);
    EXPECT_EQ(s.max_height, 0.5f);
    EXPECT_TRUE(s.flat);
  }
  // 3: night sky: dark blue, flat.
  {
    Summary s = summarise(read_material(renderer_.materials[3]));
    EXPECT_LT(s.mean[0], s.mean[1]);
    EXPECT_LT(s.mean[1], s.mean[2]);
    // Blue is the largest mean, so this ceiling holds for red and green as well.
    EXPECT_LT(s.mean[2], 0.2);
    EXPECT_GT(s.mean[2], 0.02);
    EXPECT_EQ(s.mean[3], 1.0);
    EXPECT_TRUE(s.finite);
    EXPECT_EQ(s.min_height, 0.5f);
    EXPECT_EQ(s.max_height, 0.5f);
    EXPECT_TRUE(s.flat);
  }
}

TEST_F(MaterialsTest, TheSkyIsBrightestAtTheHorizonAndWrapsAroundTheAzimuth) {
  ASSERT_EQ(renderer_.materials.size(), 4u);
  Texels t = read_material(renderer_.materials[3]);
  auto row_blue = [&](int y) {
    double sum = 0.0;
    for (int x = 0; x < SIZE; ++x) sum += t.diffuse[4 * (static_cast<std::size_t>(y) * SIZE + x) + 2];
    return sum / SIZE;
  };
  // The middle row, 1024, is taken as the horizon and compared with rows 256 and 1792, which lie
  // equally far from it.
  EXPECT_GT(row_blue(SIZE / 2), 2.0 * row_blue(SIZE / 8));
  EXPECT_GT(row_blue(SIZE / 2), 2.0 * row_blue(SIZE - SIZE / 8));
  int worst_seam = 0, worst_inside = 0;
  for (int y = 0; y < SIZE; ++y) {
    for (int c = 0; c < 3; ++c) {
      auto at = [&](int x) { return int(t.diffuse[4 * (static_cast<std::size_t>(y) * SIZE + x) + c]); };
      worst_seam = std::max(worst_seam, std::abs(at(SIZE - 1) - at(0)));
      worst_inside = std::max(worst_inside, std::abs(at(SIZE / 2) - at(SIZE / 2 - 1)));
    }
  }
  // The limit is twice the largest step in the middle, so 3 inside allows 6 at the seam. The floor
  // of 2 leaves room for 8-bit rounding where neighbouring columns hardly differ.
  EXPECT_LE(worst_seam, std::max(2, 2 * worst_inside));
}

TEST_F(MaterialsTest, EveryMipLevelIsTheMeanOfTheLevelAbove) {
  ASSERT_EQ(renderer_.materials.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE("material " + std::to_string(i));
    // The first reduction, one halfway down and the last, which is a single texel.
    for (GLint level : {1, 6, 11}) {
      const int side = SIZE >> level;
      Texels above = read_material(renderer_.materials[i], level - 1);
      Texels below = read_material(renderer_.materials[i], level);
      ASSERT_EQ(below.diffuse.size(), static_cast<std::size_t>(side) * side * 4) << level;
      double worst_colour = 0.0, worst_bump = 0.0;
      for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
          for (int c = 0; c < 4; ++c) {
            double colour = 0.0, bump = 0.0;
            for (int dy = 0; dy < 2; ++dy) {
              for (int dx = 0; dx < 2; ++dx) {
                // The level above is 2 * side texels wide. Texel (3, 5) is therefore made from
                // columns 6 and 7 of rows 10 and 11.
                const std::size_t parent =
                    4 * (static_cast<std::size_t>(2 * y + dy) * (2 * side) + 2 * x + dx) + c;
                colour += above.diffuse[parent] / 4.0;
                bump += static_cast<double>(above.bump[parent]) / 4.0;
              }
            }
            const std::size_t texel = 4 * (static_cast<std::size_t>(y) * side + x) + c;
            worst_colour = std::max(worst_colour, std::fabs(below.diffuse[texel] - colour));
            // The error is relative for means larger than 1 and absolute below that, which avoids
            // dividing by values near zero.
            worst_bump = std::max(worst_bump, std::fabs(static_cast<double>(below.bump[texel]) - bump) /
                                                  std::max(1.0, std::fabs(bump)));
          }
        }
      }
      // Colours are in steps of 1/255, so one step is allowed for rounding the mean to a byte.
      EXPECT_LE(worst_colour, 1.0) << "level " << level;
      EXPECT_LE(worst_bump, 1e-3) << "level " << level;
    }
  }
}

TEST_F(MaterialsTest, ASecondPaintingGivesTheSameBytes) {
  // A separate renderer with textures of its own, so both paintings exist at once and can be read
  // side by side.
  Renderer again;
  make_materials(again);
  ASSERT_EQ(again.materials.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    for (GLint level : {0, 5}) {
      Texels first = read_material(renderer_.materials[i], level);
      Texels second = read_material(again.materials[i], level);
      // Two empty reads would compare equal, so the test first makes sure that there is something
      // to compare.
      ASSERT_FALSE(first.diffuse.empty());
      EXPECT_TRUE(first.diffuse == second.diffuse) << "material " << i << " level " << level;
      // Compared as bits: the half floats widen exactly.
      EXPECT_EQ(0, std::memcmp(first.bump.data(), second.bump.data(), first.bump.size() * sizeof(float)))
          << "material " << i << " level " << level;
    }
  }
  // Done by hand while the context is still there, since the suite's teardown releases just the
  // shared renderer.
  again.release_gl();
  drop_renderer(again);
}

}  // namespace
}  // namespace kolvark
