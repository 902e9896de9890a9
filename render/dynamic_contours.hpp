// The contour records of everything that moves, rebuilt whenever the scene
// has moved: the silhouettes of the dynamic bodies and a disc per joint
// sphere, light by light, laid out after the static records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "physics/light_frames.hpp"
#include "physics/world.hpp"

namespace kolvark {

// Smallest radius of a joint's disc record.
inline constexpr float MIN_DISC_RADIUS = 1e-5f;

// Appends the 12-float disc record of a sphere at `centre` (radius floored
// at MIN_DISC_RADIUS) seen from one light.
void append_disc_record(Vec3 centre, float radius, std::uint32_t owner, const LightFrame& frame,
                        std::vector<float>& out);

// Refills `dynamic_contours`: for each light, the records of every body of
// the dynamic set (ascending) and then every joint's disc. Writes the loop
// range (absolute float offsets, after the `static_float_count` static
// floats) and the record count of those slots; static bodies' slots are left
// as they are. Returns the float count of the whole contour buffer. Keeps
// the list's capacity, so a warm update does not allocate.
std::size_t update_dynamic_contours(const World& world, const LightFrames& lights, std::size_t static_float_count,
                                    std::vector<float>& dynamic_contours, std::vector<std::uint32_t>& loop_ranges,
                                    std::vector<std::uint32_t>& record_counts);

}  // namespace kolvark
