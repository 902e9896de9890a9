// The shape every demo part's recording must have: the level, the masks per
// track, the waypoints and the byte size that the part schedule was made for.
#include "runtime/recordings/recording_source.hpp"

namespace kolvark::recordings {

std::span<const RecordingShape> demo_recording_shapes() {
  static const RecordingShape shapes[] = {
      // bytes, level, masks per track, waypoints, first and last waypoint tick
      {5363, 4, {2544, 0}, 9, 180, 4680},    {13651, 4, {2850, 3894}, 5, 1440, 5220},
      {2579, 4, {860, 348}, 5, 180, 1980},   {8421, 8, {4031, 0}, 12, 180, 2880},
      {9129, 5, {2645, 1810}, 7, 180, 3600}, {27777, 7, {6255, 7440}, 13, 180, 7020},
  };
  return shapes;
}

}  // namespace kolvark::recordings
