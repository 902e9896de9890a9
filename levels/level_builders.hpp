// The nine level builders. Each fills a scene with the level's terrain,
// bodies, joints and vehicles (in the level's fixed order) and sets its
// camera from the viewpoint when one is given, else to the level's default.
#pragma once

#include "levels/scene.hpp"

namespace kolvark {

void build_level_cube_stack(PartScene& scene, const Viewpoint& viewpoint);
void build_level_cube_chain(PartScene& scene, const Viewpoint& viewpoint);
void build_level_hinged_rig(PartScene& scene, const Viewpoint& viewpoint);
void build_level_jointed_frame(PartScene& scene, const Viewpoint& viewpoint);
void build_level_two_buggies(PartScene& scene, const Viewpoint& viewpoint);
void build_level_loader_and_truck(PartScene& scene, const Viewpoint& viewpoint);
void build_level_truck(PartScene& scene, const Viewpoint& viewpoint);
void build_level_two_loaders(PartScene& scene, const Viewpoint& viewpoint);
void build_level_stunt_ramp(PartScene& scene, const Viewpoint& viewpoint);

}  // namespace kolvark
