/*
 * Cuts rocks out of cubes with random planes and gives them a random pose, spin and tint. Both
 * pile makers loop over make_rock and pass it a lambda that turns three draws into a position, so
 * they share the cutting and differ in layout and scale. The generator is the state that links one
 * rock to the next: adding, dropping or moving a draw changes the rocks that follow.
 */
#include "levels/props.hpp"

#include <algorithm>
#include <cmath>

#include "levels/shapes.hpp"
#include "physics/det_math.hpp"
#include "physics/invariant.hpp"
#include "physics/numeric.hpp"

namespace kolvark {
namespace {

// Everything of a rock but its position, which each pile places from three
// draws of its own made between the cuts and the orientation.
template <typename Place>
RigidBody make_rock(SubtractiveRng& rng, float edge, float cut_low, float cut_span, std::uint32_t kind,
                    Place place) {
  RigidBody rock = make_box_body({edge, edge, edge});
  for (int cut = 0; cut < 20; ++cut) {
    const Vec3 normal = random_unit_vector(rng);
    // Both piles keep the offset below half the edge so that planes bite: for edge 1.265 it runs
    // from 0.368 to 0.529, against 0.6325.
    const float offset = rng.next_unit() * cut_span + cut_low;
    std::optional<RigidBody> kept = rock.slice(normal, offset);
    // Every plane keeps the cube's centre, so a cut never empties the rock.
    if (!kept) invariant_failure("rock cut removed the whole rock");
    rock = std::move(*kept);
  }
  // Named locals fix the draw order, since C++ leaves the evaluation order of function arguments
  // open.
  const float ux = rng.next_unit();
  const float uy = rng.next_unit();
  const float uz = rng.next_unit();
  rock.position = place(ux, uy, uz);

  const Vec3 axis = random_unit_vector(rng);
  const float half = (rng.next_unit() * FULL_TURN) * 0.5f;
  const float sh = sin_f32(half);
  const float ch = cos_f32(half);
  rock.orientation = {axis.x * sh, axis.y * sh, sh * axis.z, ch};

  const float wx = rng.next_unit();
  const float wy = rng.next_unit();
  const float wz = rng.next_unit();
  rock.angular_velocity = {(wx - 0.5f) * 2.0f, (wy - 0.5f) * 2.0f, (wz - 0.5f) * 2.0f};
  rock.linear_velocity = {};

  const double unit = static_cast<double>(rng.draw()) * (0x1p-31 + 0x1p-62);
  const auto k = static_cast<std::uint32_t>(saturating_to_i32(unit * 37.0));
  // The clamp to 255 stops a channel from carrying into the next one; k = 10 gives 0xff807870.
  rock.colour =
      0xff000000u + (std::min(k + 118u, 255u) << 16) + (std::min(k + 110u, 255u) << 8) + std::min(k + 102u, 255u);
  rock.kind = kind;
  return rock;
}

}  // namespace

// Each retry uses up three more draws. Points come from the whole cube, not a ball, so directions
// lean towards its corners.
Vec3 random_unit_vector(SubtractiveRng& rng) {
  for (;;) {
    const float ux = rng.next_unit();
    const float uy = rng.next_unit();
    const float uz = rng.next_unit();
    const float x = (ux + ux) + -1.0f;
    const float y = (uy + uy) + -1.0f;
    const float z = (uz + uz) + -1.0f;
    const float q = z * z + (y * y + x * x);
    if (q > 1e-4f) {
      const float r = std::sqrt(q);
      return {x / r, y / r, z / r};
    }
  }
}

std::vector<RigidBody> make_rock_pile(SubtractiveRng& rng, Vec3 base) {
  std::vector<RigidBody> rocks;
  rocks.reserve(40);
  for (std::uint64_t i = 0; i < 40; ++i) {
    // Rock 5 gets column 1 and layer 2, so it sits at base.x + 0.6 and base.z + 2, give or take
    // 0.025.
    const float column = static_cast<float>(i & 1);
    const float layer = static_cast<float>(i >> 1);
    rocks.push_back(make_rock(rng, 1.265f, 0.36799997f, 0.16100001f, 0, [&](float ux, float uy, float uz) {
      return Vec3{(ux - 0.5f) * 0.05f + ((column - 0.5f) * 1.2f + base.x), (uy - 0.5f) * 0.05f + base.y,
                  (uz - 0.5f) * 0.05f + (layer + base.z)};
    }));
  }
  return rocks;
}

std::vector<RigidBody> make_random_pile(SubtractiveRng& rng, std::uint64_t count, float size) {
  const float edge = 0.55f * size;
  const float low = 0.16f * size;
  const float span = 0.23f * size - 0.16f * size;
  const float root = std::sqrt(size);
  const float spacing = 2.2f * root;
  const float jitter = root * 0.5f;
  // Centres the rows on zero: 12 rocks fill rows 0 to 2, so centre_row is 1 and the rows land at
  // -1, 0 and 1 spacings.
  const float centre_row = static_cast<float>((count - 1) / 5) * 0.5f;
  std::vector<RigidBody> rocks;
  rocks.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    const float place = static_cast<float>(i % 5) - 2.0f;
    const float row = static_cast<float>(i / 5) - centre_row;
    rocks.push_back(make_rock(rng, edge, low, span, 2, [&](float ux, float uy, float uz) {
      return Vec3{(ux - 0.5f) * jitter + place * spacing, (uy - 0.5f) * jitter + row * spacing, uz * 3.0f + 3.0f};
    }));
  }
  return rocks;
}

}  // namespace kolvark
