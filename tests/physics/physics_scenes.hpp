// Small worlds shared by the dynamics tests and the step benchmark.
#pragma once

#include <vector>

#include "physics/world.hpp"
#include "tests/physics/placed_bodies.hpp"

namespace kolvark::test {

// A static floor and a pile of unit boxes in layers of side x side, each box
// offset a little so that the pile settles with sliding and spinning contacts.
inline World box_pile(int side, int layers) {
  std::vector<RigidBody> bodies;
  bodies.push_back(floor_slab());
  for (int layer = 0; layer < layers; ++layer) {
    for (int i = 0; i < side; ++i) {
      for (int j = 0; j < side; ++j) {
        const float jitter = static_cast<float>((i * 7 + j * 3 + layer * 5) % 11) * 0.01f;
        bodies.push_back(placed_box({1.0f, 1.0f, 1.0f},
                                    {static_cast<float>(i) * 1.1f - static_cast<float>(side) * 0.55f + jitter,
                                     static_cast<float>(j) * 1.1f - static_cast<float>(side) * 0.55f,
                                     0.5f + static_cast<float>(layer) * 1.05f}));
      }
    }
  }
  return World(std::move(bodies), {}, {});
}

// A static floor and side x side towers of height unit boxes each, a small
// gap between neighbouring towers and between the boxes of a tower.
inline World box_towers(int side, int height) {
  std::vector<RigidBody> bodies;
  bodies.push_back(floor_slab());
  for (int i = 0; i < side; ++i) {
    for (int j = 0; j < side; ++j) {
      for (int level = 0; level < height; ++level) {
        bodies.push_back(
            placed_box({1.0f, 1.0f, 1.0f}, {static_cast<float>(i) * 1.2f - static_cast<float>(side) * 0.6f,
                                            static_cast<float>(j) * 1.2f - static_cast<float>(side) * 0.6f,
                                            0.5f + static_cast<float>(level) * 1.01f}));
      }
    }
  }
  return World(std::move(bodies), {}, {});
}

}  // namespace kolvark::test
