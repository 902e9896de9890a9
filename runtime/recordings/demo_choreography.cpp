// What the six demo parts play: per part the level, each vehicle's controls
// as timed segments from tick 0, and the camera waypoints in absolute ticks
// of the part's scene (a part plays from its start tick for its duration;
// see DEMO_PART_SOURCES).
//
// After editing, regenerate the embedded bytes:
//   cmake --build <build> --target regenerate_recordings
// The generator refuses a source whose shape differs from its part's
// (demo_shapes.cpp), naming the part and the field.
#include "runtime/recordings/recording_source.hpp"

namespace kolvark::recordings {

std::span<const RecordingSource> demo_recording_sources() {
  static const RecordingSource sources[] = {
      // Part 0: level 4, buggy 0 sets off from its start; buggy 1 stays put.
      {4,
       {{{
            {180, IDLE},
            {1200, DRIVE},
            {300, DRIVE | STEER_POSITIVE},
            {600, DRIVE},
            {264, BRAKE},
        }},
        {}},
       {
           {180, {6.5f, -8.0f, 5.0f}, {0.0f, -10.0f, 1.0f}},     // the level's own view of buggy 0
           {720, {8.0f, -16.0f, 4.0f}, {0.0f, -12.0f, 1.0f}},    // from behind as it starts
           {1260, {6.0f, -24.0f, 5.0f}, {0.0f, -18.0f, 1.0f}},   // alongside
           {1800, {-4.0f, -30.0f, 6.0f}, {0.0f, -22.0f, 1.0f}},  // swinging round
           {2340, {-12.0f, -26.0f, 7.0f}, {-2.0f, -24.0f, 1.0f}},
           {2880, {-16.0f, -18.0f, 8.0f}, {-4.0f, -24.0f, 1.0f}},  // high, looking back down
           {3420, {-10.0f, -8.0f, 9.0f}, {-4.0f, -20.0f, 1.0f}},
           {4050, {0.0f, -4.0f, 10.0f}, {-2.0f, -16.0f, 1.0f}},
           {4680, {6.0f, -6.0f, 10.0f}, {0.0f, -14.0f, 1.0f}},  // settling above the start
       }},

      // Part 1: level 4, both buggies drive; the camera follows buggy 1 in.
      {4,
       {{{
            {360, IDLE},
            {1500, DRIVE},
            {400, DRIVE | STEER_NEGATIVE},
            {590, DRIVE},
        }},
        {{
            {720, IDLE},
            {2400, DRIVE},
            {600, DRIVE | STEER_POSITIVE},
            {174, BRAKE},
        }}},
       {
           {1440, {-30.0f, -50.0f, 8.0f}, {-42.0f, -42.0f, 1.0f}},  // buggy 1 from the far side
           {2520, {-36.0f, -30.0f, 9.0f}, {-36.0f, -40.0f, 1.0f}},  // the part begins
           {3240, {-24.0f, -22.0f, 10.0f}, {-28.0f, -34.0f, 1.0f}},
           {3960, {-12.0f, -14.0f, 10.0f}, {-20.0f, -26.0f, 1.0f}},  // both buggies in view
           {5220, {0.0f, 0.0f, 14.0f}, {-10.0f, -18.0f, 1.0f}},     // pulling up and back
       }},

      // Part 2: level 4, a short start for both buggies.
      {4,
       {{{
            {120, IDLE},
            {600, DRIVE},
            {140, BRAKE},
        }},
        {{
            {48, IDLE},
            {300, DRIVE},
        }}},
       {
           {180, {4.0f, -4.0f, 3.0f}, {0.0f, -10.0f, 1.0f}},  // low, close to buggy 0
           {540, {6.0f, -10.0f, 3.5f}, {0.0f, -12.0f, 1.0f}},
           {900, {5.0f, -18.0f, 4.0f}, {0.0f, -16.0f, 1.0f}},  // passing alongside
           {1440, {-2.0f, -24.0f, 5.0f}, {0.0f, -18.0f, 1.0f}},
           {1980, {-8.0f, -20.0f, 6.0f}, {0.0f, -18.0f, 1.0f}},  // looking back at it
       }},

      // Part 3: level 8, the loader lifts its boom and drives past the ramp;
      // the buggy has no track.
      {8,
       {{{
            {180, IDLE},
            {600, RAISE},
            {1200, DRIVE},
            {400, DRIVE | STEER_POSITIVE},
            {800, DRIVE},
            {300, TILT_POSITIVE},
            {551, BRAKE},
        }},
        {}},
       {
           {180, {18.5f, 0.0f, 9.0f}, {0.0f, 0.0f, 1.0f}},  // the level's own view of the ramp
           {420, {16.0f, -8.0f, 8.0f}, {0.0f, -4.0f, 1.0f}},
           {660, {12.0f, -16.0f, 6.0f}, {0.0f, -10.0f, 1.0f}},  // the loader from the side
           {900, {6.0f, -20.0f, 5.0f}, {0.0f, -10.0f, 1.5f}},
           {1140, {-2.0f, -20.0f, 5.0f}, {0.0f, -10.0f, 1.5f}},
           {1380, {-8.0f, -16.0f, 6.0f}, {0.0f, -8.0f, 1.0f}},  // round to its other side
           {1620, {-12.0f, -8.0f, 7.0f}, {0.0f, -4.0f, 1.0f}},
           {1860, {-14.0f, 0.0f, 8.0f}, {0.0f, 0.0f, 1.0f}},  // the ramp from behind
           {2100, {-12.0f, 8.0f, 8.0f}, {0.0f, 2.0f, 1.0f}},
           {2340, {-6.0f, 14.0f, 9.0f}, {0.0f, 2.0f, 1.0f}},
           {2610, {4.0f, 16.0f, 9.0f}, {0.0f, 0.0f, 1.0f}},
           {2880, {14.0f, 10.0f, 10.0f}, {0.0f, 0.0f, 1.0f}},  // back towards the opening view
       }},

      // Part 4: level 5, the loader works its boom and bucket while the
      // truck drives off and tips its bed.
      {5,
       {{{
            {240, IDLE},
            {500, LOWER},
            {900, DRIVE},
            {400, RAISE},
            {605, TILT_POSITIVE},
        }},
        {{
            {600, IDLE},
            {900, DRIVE},
            {310, TILT_POSITIVE},
        }}},
       {
           {180, {7.0f, -9.0f, 5.0f}, {1.5f, 0.0f, 1.0f}},  // the level's own view of both
           {720, {10.0f, -4.0f, 4.0f}, {2.0f, 2.0f, 1.5f}},
           {1260, {8.0f, 8.0f, 5.0f}, {2.0f, 6.0f, 1.5f}},  // the truck pulls away
           {1800, {0.0f, 16.0f, 6.0f}, {2.0f, 10.0f, 1.5f}},
           {2340, {-8.0f, 12.0f, 7.0f}, {1.0f, 8.0f, 1.5f}},
           {2970, {-10.0f, 2.0f, 7.0f}, {0.0f, 4.0f, 1.5f}},  // the loader's bucket
           {3600, {-6.0f, -8.0f, 8.0f}, {0.0f, 2.0f, 1.0f}},
       }},

      // Part 5: level 7, both loaders drive to the rock pile and dig.
      {7,
       {{{
            {360, IDLE},
            {1500, DRIVE},
            {600, LOWER},
            {900, DRIVE},
            {700, RAISE},
            {1200, DRIVE | STEER_NEGATIVE},
            {995, TILT_POSITIVE},
        }},
        {{
            {540, IDLE},
            {2000, DRIVE},
            {800, DRIVE | STEER_POSITIVE},
            {1500, DRIVE},
            {1000, LOWER},
            {1600, RAISE},
        }}},
       {
           {180, {42.0f, 42.0f, 8.0f}, {52.0f, 53.0f, 1.0f}},  // the level's own view of the pile
           {750, {36.0f, 40.0f, 7.0f}, {34.0f, 48.0f, 1.5f}},  // both loaders
           {1320, {30.0f, 38.0f, 7.0f}, {36.0f, 50.0f, 1.5f}},
           {1890, {26.0f, 44.0f, 8.0f}, {38.0f, 52.0f, 1.5f}},
           {2460, {28.0f, 56.0f, 9.0f}, {40.0f, 52.0f, 1.5f}},  // from behind them
           {3030, {36.0f, 62.0f, 10.0f}, {44.0f, 50.0f, 1.5f}},
           {3600, {48.0f, 62.0f, 10.0f}, {46.0f, 48.0f, 1.5f}},  // over the pile
           {4170, {58.0f, 56.0f, 10.0f}, {46.0f, 46.0f, 1.5f}},
           {4740, {62.0f, 44.0f, 9.0f}, {46.0f, 46.0f, 1.5f}},
           {5310, {56.0f, 34.0f, 9.0f}, {44.0f, 46.0f, 1.5f}},  // the far side of the pile
           {5880, {46.0f, 30.0f, 10.0f}, {42.0f, 46.0f, 1.5f}},
           {6450, {36.0f, 32.0f, 12.0f}, {42.0f, 46.0f, 1.0f}},
           {7020, {30.0f, 36.0f, 16.0f}, {44.0f, 48.0f, 1.0f}},  // rising away at the end
       }},
  };
  return sources;
}

}  // namespace kolvark::recordings
