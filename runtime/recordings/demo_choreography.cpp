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
      // Part 0: level 4, buggy 0 swings right into the slab tower, backs off
      // and climbs over the fallen slabs; buggy 1 stays put.
      {4,
       {{{
            {540, IDLE},
            {300, DRIVE | STEER_POSITIVE},  // curving right, into the tower
            {30, IDLE},
            {300, BRAKE},                   // stops, then backs off (braking at rest reverses)
            {400, DRIVE | STEER_NEGATIVE},  // over the fallen slabs
            {300, DRIVE},
            {200, BRAKE},
            {474, IDLE},
        }},
        {}},
       {
           {180, {-9.9f, -22.3f, 10.7f}, {1.1f, -3.3f, 0.8f}},  // buggy 0 waiting at its start
           {720, {-2.7f, -24.9f, 10.7f}, {1.1f, -3.3f, 0.8f}},  // buggy 0 setting off towards the slab tower
           {1260, {5.2f, -9.2f, 7.7f}, {2.8f, 4.6f, 0.7f}},     // the buggy ramming the tower
           {1890, {5.2f, -3.4f, 7.8f}, {-2.0f, 9.1f, 0.8f}},    // backing away from the fallen slabs
           {2430, {8.6f, 0.4f, 7.7f}, {-2.2f, 9.4f, 0.7f}},     // climbing over the slabs
           {2970, {11.0f, 4.6f, 7.7f}, {-2.2f, 9.4f, 0.7f}},    // rolling to a stop beyond the tower
           {3600, {11.8f, 9.4f, 7.7f}, {-2.2f, 9.4f, 0.7f}},    // the buggy at rest among the slabs
           {4140, {11.0f, 14.2f, 7.7f}, {-2.2f, 9.4f, 0.7f}},   // pulling back from the scene
           {4680, {8.6f, 18.4f, 11.9f}, {-2.2f, 9.4f, 0.7f}},   // settling high above it
       }},

      // Part 1: level 4, buggy 1 comes up from the far corner in short bursts,
      // jumps a bump and meets buggy 0, which curves in to join it.
      {4,
       {{{
            {2450, IDLE},
            {150, DRIVE},
            {150, DRIVE | STEER_NEGATIVE},  // curving left towards buggy 1
            {100, IDLE},
        }},
        {{
            {1400, IDLE},
            {300, DRIVE | STEER_POSITIVE},  // turning north-east, towards buggy 0
            {100, IDLE},
            {100, DRIVE},  // bursts keep it slow enough to land the jump
            {200, IDLE},
            {100, DRIVE},
            {200, IDLE},
            {100, DRIVE},
            {200, IDLE},
            {100, DRIVE},
            {200, IDLE},
            {100, DRIVE},
            {794, IDLE},
        }}},
       {
           {1440, {-32.0f, -15.6f, 13.3f}, {-9.0f, -2.3f, 1.3f}},  // buggy 1 setting off from the far corner
           {2340, {-27.8f, -21.1f, 13.3f}, {-9.0f, -2.3f, 1.3f}},  // buggy 1 landing its jump, buggy 0 starting
           {3330, {-20.0f, 9.4f, 10.1f}, {-10.7f, 25.5f, 1.7f}},   // both buggies racing north
           {4320, {-14.3f, 12.1f, 8.7f}, {-10.7f, 25.6f, 1.7f}},   // the two buggies meeting
           {5220, {-10.7f, 11.6f, 8.7f}, {-10.7f, 25.6f, 1.7f}},   // both at rest side by side
       }},

      // Part 2: level 4, buggy 0 swings left and bounces over the hills;
      // buggy 1 waits out of sight.
      {4,
       {{{
            {180, IDLE},
            {200, DRIVE | STEER_NEGATIVE},  // swinging left, at the hills
            {340, DRIVE},                   // up and over
            {140, BRAKE},
        }},
        {{
            {348, IDLE},
        }}},
       {
           {180, {10.5f, -22.8f, 10.9f}, {-0.8f, -3.2f, 0.7f}},  // buggy 0 waiting at its start
           {630, {-2.3f, -16.3f, 14.3f}, {-4.8f, 12.6f, 1.2f}},  // buggy 0 swinging left towards the hills
           {1080, {-12.6f, 13.3f, 9.2f}, {-7.8f, 26.5f, 2.2f}},  // bouncing over the hill
           {1530, {-17.4f, 16.0f, 8.5f}, {-7.5f, 25.9f, 1.5f}},  // coming to rest beyond it
           {1980, {-20.6f, 21.1f, 8.5f}, {-7.5f, 25.9f, 1.5f}},  // looking back at the buggy
       }},

      // Part 3: level 8, the loader drives at the buggy and shoves it
      // towards the stunt ramp, backs off and works its boom and bucket; the
      // buggy has no controls.
      {8,
       {{{
            {360, IDLE},
            {1000, DRIVE},  // into the buggy, shoving it against the ramp
            {120, BRAKE},   // backing off
            {60, IDLE},
            {250, RAISE},
            {150, TILT_POSITIVE},
            {150, TILT_NEGATIVE},
            {200, LOWER},
            {1741, IDLE},
        }},
        {}},
       {
           {180, {9.1f, -23.0f, 8.3f}, {0.1f, -12.3f, 1.3f}},      // the loader, the buggy and the ramp
           {450, {14.5f, -17.5f, 8.5f}, {0.0f, -10.7f, 1.3f}},     // the loader setting off
           {630, {16.8f, -6.8f, 8.8f}, {0.0f, -6.8f, 1.3f}},       // the loader reaching the buggy
           {900, {12.7f, 4.1f, 8.3f}, {0.0f, -1.8f, 1.3f}},        // the buggy shoved towards the ramp
           {1170, {9.0f, 9.6f, 8.3f}, {0.0f, -1.2f, 1.3f}},        // the loader pushing
           {1440, {3.5f, 11.3f, 8.3f}, {-0.2f, -2.2f, 1.3f}},      // the loader still pushing
           {1620, {-2.8f, 9.3f, 8.3f}, {-0.4f, -4.5f, 1.3f}},      // the loader backing off
           {1890, {-8.7f, 3.3f, 8.3f}, {-0.7f, -8.1f, 1.3f}},      // raising its boom
           {2160, {-13.0f, -3.5f, 8.3f}, {-0.9f, -10.5f, 1.3f}},   // tilting the bucket
           {2430, {-14.8f, -9.9f, 8.3f}, {-0.9f, -11.2f, 1.3f}},   // lowering the boom
           {2610, {-14.0f, -15.9f, 8.3f}, {-0.9f, -11.1f, 1.3f}},  // the loader at rest, the buggy against the
                                                                   // ramp
           {2880, {-10.8f, -21.0f, 8.3f}, {-0.9f, -11.1f, 1.3f}},  // the whole set from above
       }},

      // Part 4: level 5, the loader swings towards the rock pile, drives its
      // lowered bucket into it, curls the bucket and lifts the boom, then
      // backs out; the truck drives forward, stops, tips its bed and lowers
      // it again.
      {5,
       {{{
            {300, IDLE},
            {160, DRIVE | STEER_POSITIVE},  // swinging towards the pile
            {100, DRIVE | STEER_NEGATIVE},  // and straightening
            {30, DRIVE | LOWER},            // bucket down to the ground
            {470, DRIVE},                   // into the pile
            {150, TILT_NEGATIVE},           // curl
            {200, RAISE},                   // lift
            {100, BRAKE},                   // back out
            {1135, IDLE},
        }},
        {{
            {400, IDLE},
            {200, DRIVE},
            {100, BRAKE},
            {200, IDLE},
            {150, RAISE},  // tipping the bed
            {300, IDLE},
            {150, LOWER},  // and bringing it down
            {310, IDLE},
        }}},
       {
           {180, {14.0f, -8.6f, 8.0f}, {1.7f, -1.5f, 1.0f}},     // the loader, the truck and the rock pile
           {720, {10.7f, -22.3f, 9.3f}, {-1.1f, -8.3f, 1.0f}},   // the loader turning to the pile, the truck
                                                                 // driving
           {1350, {4.1f, -29.2f, 9.5f}, {-2.2f, -12.1f, 1.4f}},  // the loader at the pile, the truck tipping its
                                                                 // bed
           {1890, {0.4f, -26.5f, 9.6f}, {0.4f, -7.1f, 0.9f}},    // the loader lifting its bucket, the bed coming
                                                                 // down
           {2430, {-4.5f, -21.8f, 9.4f}, {1.9f, -4.2f, 0.9f}},   // the loader backing out
           {3060, {-9.5f, -17.4f, 9.0f}, {2.0f, -3.7f, 0.9f}},   // the loader and the truck at rest
           {3600, {-13.3f, -12.6f, 8.9f}, {2.0f, -3.8f, 0.9f}},  // the scene from above
       }},

      // Part 5: level 7, loader 1 drives into the pile as it falls; loader 0
      // turns towards it; both then repeat the dig: drive in, curl, raise,
      // back off, lower and tip.
      {7,
       {{{
            {830, IDLE},
            {120, STEER_NEGATIVE},          // turning left, towards the pile,
            {120, DRIVE | STEER_NEGATIVE},  // slowly: the loader tips if it
            {60, IDLE},                     // turns at speed
            {120, DRIVE | STEER_NEGATIVE},
            {300, DRIVE},          // one dig: drive in,
            {150, TILT_POSITIVE},  // curl,
            {200, RAISE},          // lift,
            {90, BRAKE},           // back off,
            {130, IDLE},
            {200, LOWER},          // lower
            {150, TILT_NEGATIVE},  // and tip
            {300, DRIVE},
            {150, TILT_POSITIVE},
            {200, RAISE},
            {90, BRAKE},
            {130, IDLE},
            {200, LOWER},
            {150, TILT_NEGATIVE},
            {300, DRIVE},
            {150, TILT_POSITIVE},
            {200, RAISE},
            {90, BRAKE},
            {130, IDLE},
            {200, LOWER},
            {150, TILT_NEGATIVE},
            {300, DRIVE},
            {150, TILT_POSITIVE},
            {200, RAISE},
            {90, BRAKE},
            {130, IDLE},
            {200, LOWER},
            {150, TILT_NEGATIVE},
            {125, IDLE},
        }},
        {{
            {540, IDLE},          {300, DRIVE},  // one dig: drive in,
            {150, TILT_POSITIVE},                // curl,
            {200, RAISE},                        // lift,
            {90, BRAKE},                         // back off,
            {130, IDLE},          {200, LOWER},  // lower
            {150, TILT_NEGATIVE},                // and tip
            {300, DRIVE},         {150, TILT_POSITIVE}, {200, RAISE},         {90, BRAKE},          {130, IDLE},
            {200, LOWER},         {150, TILT_NEGATIVE}, {300, DRIVE},         {150, TILT_POSITIVE}, {200, RAISE},
            {90, BRAKE},          {130, IDLE},          {200, LOWER},         {150, TILT_NEGATIVE}, {300, DRIVE},
            {150, TILT_POSITIVE}, {200, RAISE},         {90, BRAKE},          {130, IDLE},          {200, LOWER},
            {150, TILT_NEGATIVE}, {300, DRIVE},         {150, TILT_POSITIVE}, {200, RAISE},         {90, BRAKE},
            {130, IDLE},          {200, LOWER},         {150, TILT_NEGATIVE}, {800, IDLE},
        }}},
       {
           {180, {48.6f, 53.4f, 8.5f}, {33.5f, 47.9f, 1.3f}},    // both loaders before the pile drops
           {720, {53.4f, 56.7f, 10.6f}, {34.5f, 48.0f, 1.3f}},   // the pile falling between them
           {1350, {58.0f, 58.0f, 12.2f}, {41.2f, 45.9f, 1.4f}},  // loader 1 at the pile
           {1890, {58.0f, 55.9f, 8.8f}, {46.0f, 46.9f, 1.8f}},   // loader 0 turning towards it
           {2430, {58.0f, 56.4f, 8.6f}, {46.1f, 46.4f, 1.6f}},   // both loaders digging
           {3060, {57.8f, 57.5f, 8.6f}, {46.5f, 46.3f, 1.5f}},   // both dig side by side
           {3600, {56.6f, 58.0f, 8.6f}, {46.3f, 46.3f, 1.5f}},   // both at work
           {4140, {55.1f, 58.0f, 8.5f}, {46.3f, 46.5f, 1.5f}},   // lifting and tipping their buckets
           {4770, {53.8f, 58.0f, 8.6f}, {45.9f, 46.4f, 1.5f}},   // digging again
           {5310, {52.9f, 58.0f, 8.5f}, {46.7f, 47.0f, 1.5f}},   // loader 0 backing off its load
           {5850, {51.9f, 58.0f, 8.5f}, {46.8f, 46.8f, 1.5f}},   // the last scoops
           {6480, {50.5f, 58.0f, 8.5f}, {46.7f, 46.9f, 1.5f}},   // both loaders at rest
           {7020, {49.0f, 58.0f, 12.7f}, {46.5f, 46.9f, 1.5f}},  // rising away at the end
       }},
  };
  return sources;
}

}  // namespace kolvark::recordings
