// An independent CPU evaluation of the music synthesizer's formulas, written from the song's
// tables and the voices' formulas with the C++ library's maths. The GPU program must agree with
// it within a few units of the fixed-point mix (GPU transcendental functions are not correctly
// rounded, so bit equality is not expected).
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace kolvark::reference {

inline constexpr float PI = 3.14159265f;
inline constexpr float TWO_PI = 6.28318531f;
inline constexpr float RATE = 48000.0f;
inline constexpr float DT = 1.0f / 48000.0f;
// 51 bars of 2 s at 48000 frames per second.
inline constexpr int FRAME_COUNT = 4896000;
inline constexpr float BEAT = 0.5f;

// Relies on unsigned wraparound. Every xor-shift and every multiplication by an odd constant can
// be undone, so different inputs never share an output; zero maps to zero.
inline std::uint32_t mix_hash(std::uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352du;
  x ^= x >> 15;
  x *= 0x846ca68bu;
  x ^= x >> 16;
  return x;
}
// Ranges from 0 to 1 with both ends possible: the divisor rounds to 2 to the 32nd, and the highest
// hashes round up to that same value. Negative arguments wrap to large unsigned ones.
inline float rand1(int i) { return static_cast<float>(mix_hash(static_cast<std::uint32_t>(i))) / 4294967295.0f; }
// Hashing and multiplying b before the xor makes the order of the arguments matter; a plain xor
// would give (1, 2) and (2, 1) the same value.
inline float rand2(int a, int b) {
  std::uint32_t mixed = static_cast<std::uint32_t>(a) ^ (mix_hash(static_cast<std::uint32_t>(b)) * 0x9e3779b9u);
  return static_cast<float>(mix_hash(mixed)) / 4294967295.0f;
}
// Depends only on the frame and the seed, with no running state, so a frame's noise can be
// computed alone and in any order. The range is -1 to 1.
inline float noise(int frame, int seed) { return 2.0f * rand2(frame, seed) - 1.0f; }
// 2^(s/12) evaluated in double and rounded once, so the ratio is correctly rounded.
inline float note_frequency(float s) {
  // Semitone 0 is 65.41 Hz (C2), and 12 semitones more double it to 130.81 Hz.
  return 65.406391f * static_cast<float>(std::exp2(static_cast<double>(s) / 12.0));
}
// Rises from 0 at a to 1 at b with zero slope at both ends, and passes 0.5 halfway. The lower
// bound on the width avoids dividing by zero when a equals b.
inline float smooth_step(float a, float b, float x) {
  float t = std::clamp((x - a) / std::max(b - a, 1e-6f), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}
// Stays at 1 until the last 25 ms and then falls to 0, so a note does not end in a click. For a
// length of 0.30 s it is 0.5 at 0.2875 s.
inline float release_env(float t, float len) { return 1.0f - smooth_step(len - 0.025f, len, t); }
struct Gains {
  float left;
  float right;
};
// The squares of both gains always add up to 2, which keeps the power constant across the stereo
// field. Centre gives 1 and 1, and hard left gives 1.414 and 0.
inline Gains pan_gains(float p) {
  float a = (p + 1.0f) * PI / 4.0f;
  return {std::cos(a) * 1.41421356f, std::sin(a) * 1.41421356f};
}
// A value of 1.0 becomes 32768 units, and magnitudes above 28 are clamped. With the default
// rounding mode, ties go to the even integer. Integer units make a sum of voices independent of
// the order in which they are added.
inline std::int32_t accumulator_units(float value) {
  return static_cast<std::int32_t>(std::nearbyint(std::clamp(value * 0.125f, -3.5f, 3.5f) * 262144.0f));
}
// C2 gives 48000 / 65.41 - 0.5, about 733.4, so 733 samples. The limits hold for extreme pitches,
// such as 20 kHz, which would otherwise leave a single sample.
inline int string_line_length(float f) {
  return std::clamp(static_cast<int>(std::floor(48000.0f / f - 0.5f)), 4, 1022);
}

// Maps each of the 51 played bars to a song bar. Chords, sections and patterns follow the song
// bar, while start times follow the played one: played bar 13 sounds song bar 41 at 26 s.
inline constexpr std::array<int, 51> ARRANGEMENT = {4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                                    41, 42, 43, 44, 45, 46, 47, 48, 53, 54, 55, 56, 57,
                                                    58, 59, 60, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72,
                                                    73, 74, 75, 76, 77, 78, 79, 89, 89, 89, 89, 89};
// Indices outside the piece take the nearest entry, so a negative bar gives song bar 4 and one
// past the end gives 89.
inline int song_bar(int bar) { return ARRANGEMENT[static_cast<std::size_t>(std::clamp(bar, 0, 50))]; }

// The table holds the last song bar of each section in ascending order, so the first entry not
// below b decides. Bar 41 is above 9 and 40 but not above 52, hence section 2; bar 89 falls
// through to section 10.
inline int section_of(int b) {
  constexpr std::array<int, 10> last = {9, 40, 52, 57, 62, 71, 73, 79, 84, 88};
  for (int s = 0; s < 10; ++s) {
    if (b <= last[static_cast<std::size_t>(s)]) return s;
  }
  return 10;
}
// Sections 0 and 10 are neither groove nor quiet, so code that branches on these two functions
// must treat the opening and the ending separately.
inline bool groove(int s) { return s == 1 || s == 2 || s == 5 || s == 7 || s == 9; }
inline bool quiet(int s) { return s == 3 || s == 4 || s == 6 || s == 8; }
// In a groove section these bars raise the kick, the membrane and the hat over the last four
// steps.
inline bool fill(int b) {
  for (int f : {17, 40, 52, 62, 70, 79, 84}) {
    if (b == f) return true;
  }
  return false;
}
// Semitones relative to C2, repeating every four song bars: A, D, G, C. The bar must not be
// negative, since the remainder is used as an index.
inline int root_of(int b) { return std::array<int, 4>{-3, 2, -5, 0}[static_cast<std::size_t>(b % 4)]; }
// The third above the root: minor (3) on A and D, major (4) on G and C. With the fifth at 7 the
// loop reads A minor, D minor, G major, C major.
inline int third_of(int b) { return std::array<int, 4>{3, 3, 4, 4}[static_cast<std::size_t>(b % 4)]; }

// Shared by the kick track and by the ducking in master_frame, so a change here alters both the
// drum and how far the music dips under it. Positions outside the song give 0, which means no
// kick.
inline float kick_level(int b, int step) {
  if (b < 0 || b > 89 || step < 0 || step > 15) return 0.0f;
  int s = section_of(b);
  float level = 0.0f;
  if (s == 10) {
    if (step == 0) level = 0.80f;
  } else if (s == 0) {
    if ((b == 8 || b == 9) && step == 0) level = 0.30f;
  } else if (s == 4) {
    if (step == 0) level = 0.72f;
    // A build-up over the second half of the bar, from 0.50 at step 8 to 0.90 at step 15.
    if (step >= 8) level = 0.50f + 0.40f * static_cast<float>(step - 8) / 7.0f;
  } else if (s == 3 || s == 6 || s == 8) {
    if (step == 0 && b % 2 == 0) level = 0.48f;
    if (s == 6 && step == 0 && b % 2 == 1) level = 0.55f;
  } else {
    if (step == 0) level = 1.00f;
    if (step == 8) level = 0.82f;
    if (step == 6 && b % 2 == 1) level = 0.38f;
    if (step == 10 && b % 4 == 1) level = 0.33f;
    if (step == 11 && b % 4 == 2) level = 0.30f;
    // The fill climbs from 0.40 at step 12 to 0.90 at step 15.
    if (fill(b) && step >= 12) level = std::max(level, 0.40f + 0.50f * static_cast<float>(step - 12) / 3.0f);
  }
  return level;
}

enum class Voice { kick, membrane, pluck, hat, crash, string, keys, bell, pad, riser, boom, swell };

// Everything render_note needs to play one note. Voices without a pitch leave the frequency at 0,
// and the track, bar and step only record where the note came from.
struct Note {
  Voice voice = Voice::kick;
  float start = 0.0f;   // seconds
  float length = 0.0f;  // seconds
  float frequency = 0.0f;
  float level = 0.0f;
  float pan = 0.0f;
  int seed = 0;
  int track = 0;
  int bar = 0;
  int step = 0;
};

// The note that slot (bar, step, track) starts, if any.
inline std::optional<Note> slot_note(int bar, int step, int track) {
  // No note starts after played bar 46; the later bars carry what still rings. Track 4 has no
  // notes at all.
  if (bar > 46 || track == 4) return std::nullopt;
  int b = song_bar(bar);
  int s = section_of(b);
  int root = root_of(b);
  int third = third_of(b);
  // Varies the loudness between 0.93 and 1.07. It hashes the song bar, so a song bar that is
  // played again repeats the same accents.
  float v = 0.93f + 0.14f * rand1(b * 977 + step * 131 + track * 17 + 7);
  int seed = static_cast<int>(rand1(b * 733 + step * 97 + track * 31 + 3) * 90000.0f);
  // Shifts the start by up to 3 ms either way. This uses the played bar, unlike the loudness
  // above, and the very first notes can come out slightly before 0, which first_frame handles.
  float start = static_cast<float>(bar) * 2.0f + static_cast<float>(step) * 0.125f +
                (rand1(bar * 313 + step * 71 + track * 29 + 11) - 0.5f) * 0.006f;
  // Odd steps come 4 ms late, giving a slight swing.
  if (step % 2 == 1) start += 0.004f;
  Note n;
  n.seed = seed;
  n.track = track;
  n.bar = bar;
  n.step = step;
  // Fills the fields that pitched voices share. It sets neither the start nor the sounds flag, so
  // each caller still has to set the flag for the note to be returned.
  auto pitched = [&](Voice voice, float length, float semitones, float level, float pan) {
    n.voice = voice;
    n.length = length;
    n.frequency = note_frequency(semitones);
    n.level = level;
    n.pan = pan;
  };
  // Decides alone whether a note is returned; the fields of n may be partly filled when it stays
  // false.
  bool sounds = false;
  switch (track) {
    case 0: {
      float level = kick_level(b, step);
      if (level > 0.0f) {
        n.voice = Voice::kick;
        n.length = 0.62f;
        // The pitch drifts within 1.5 Hz of 54 Hz over a cycle of eight song bars.
        n.frequency = 54.0f + 1.5f * std::sin(static_cast<float>(b % 8));
        n.level = level * v * 1.10f;
        sounds = true;
      }
      break;
    }
    case 1: {
      float level = 0.0f;
      if (s == 0) {
        if (b >= 6 && (step == 4 || step == 12)) level = 0.22f;
      } else if (s == 4) {
        // A roll that grows from 0.25 at step 8 to 0.80 at step 15.
        if (step >= 8) level = 0.25f + 0.55f * static_cast<float>(step - 8) / 7.0f;
        if (step == 4) level = 0.40f;
      } else if (s == 3 || s == 6 || s == 8) {
        if (step == 12) level = 0.45f;
        if (step == 4) level = 0.28f;
      } else if (groove(s)) {
        if (step == 4) level = 0.72f;
        if (step == 12) level = 0.92f;
        if ((step == 7 || step == 15) && b % 4 == 2) level = 0.14f;
        // The maximum lets pickups, fills and the main beats share steps without lowering one
        // another. In song bar 79, step 12 keeps its beat of 0.92 over the fill's 0.30, and step
        // 13 takes the fill's 0.50 over the pickup's 0.16.
        if (step >= 13 && b % 4 == 3)
          level = std::max(level, 0.16f + 0.28f * static_cast<float>(step - 13) / 2.0f);
        if (fill(b) && step >= 12) level = std::max(level, 0.30f + 0.60f * static_cast<float>(step - 12) / 3.0f);
      }
      if (level > 0.0f) {
        n.voice = Voice::membrane;
        n.length = 0.30f;
        // Retunes each hit by up to 1.75 percent either way.
        n.frequency = 176.0f * (1.0f + (rand1(b * 17 + step) - 0.5f) * 0.035f);
        n.level = level * v * 0.95f;
        n.pan = 0.02f;
        sounds = true;
      }
      break;
    }
    case 2: {
      // The offset is in semitones above the chord's root, and the beats exclude the fixed tail
      // added below.
      struct Stab {
        int offset;
        float beats;
        float level;
      };
      std::optional<Stab> stab;
      if (s == 10) {
        if (step == 0) stab = Stab{7, 10.5f, 0.09f};
      } else if (s == 0) {
        if (step == 0) stab = Stab{7, 1.4f, 0.17f};
        if (b >= 5 && step == 8) stab = Stab{third, 0.8f, 0.13f};
      } else if (quiet(s)) {
        if (step == 0) stab = Stab{third, 1.6f, 0.16f};
        if (step == 8) stab = Stab{7, 0.9f, 0.12f};
      } else {
        if (step == 0) stab = Stab{third, 1.1f, 0.18f};
        if (step == 6) stab = Stab{7, 0.7f, 0.14f};
        if (step == 10) stab = Stab{12, 0.6f, 0.12f};
        if (step == 14 && b % 4 == 2) stab = Stab{third, 0.5f, 0.10f};
      }
      if (stab) {
        // The extra 0.35 s lets the sound ring past its written length, and 36 semitones place it
        // three octaves above the root.
        pitched(Voice::pluck, stab->beats * BEAT + 0.35f, static_cast<float>(root + 36 + stab->offset),
                stab->level * v, 0.08f);
        sounds = true;
      }
      break;
    }
    case 3: {
      float level = 0.0f;
      if (s == 0) {
        if (b >= 4 && (step == 2 || step == 6 || step == 10 || step == 14)) level = 0.11f;
      } else if (quiet(s)) {
        if (step % 2 == 0) level = 0.075f;
      } else if (groove(s)) {
        // Even steps are accented over odd ones, and steps 2, 6, 10 and 14 gain a further 0.05. In
        // a fill bar the last four steps add 0.06, 0.12, 0.18 and 0.24.
        level = step % 2 == 0 ? 0.22f : 0.085f;
        if (step == 2 || step == 6 || step == 10 || step == 14) level += 0.05f;
        if (fill(b) && step >= 12) level += 0.06f * static_cast<float>(step - 11);
      }
      if (level > 0.0f) {
        n.voice = Voice::hat;
        n.length = 0.085f;
        n.level = level * v;
        // Even steps lean left and odd steps right, with up to 0.07 of random drift.
        n.pan = (step % 2 == 0 ? -0.22f : 0.22f) + (rand1(seed + 5) - 0.5f) * 0.14f;
        sounds = true;
      }
      break;
    }
    case 5: {
      // Each listed song bar opens a section. Bar 89 fills the last five played bars, but the
      // check at the top admits only the first of them, so its crash sounds once.
      for (int crash : {10, 41, 53, 58, 63, 74, 85, 89}) {
        if (b == crash && step == 0) {
          n.voice = Voice::crash;
          n.length = 2.0f;
          n.level = 0.10f * v;
          n.pan = (rand1(b * 23) - 0.5f) * 0.4f;
          sounds = true;
        }
      }
      break;
    }
    case 6: {
      struct Bass {
        int note;
        float beats;
        float level;
      };
      std::optional<Bass> bass;
      if (s == 0) {
        if (b >= 8 && step == 0) bass = Bass{root, 1.8f, 0.70f};
      } else if (s == 10) {
        if (step == 0) bass = Bass{root, 11.0f, 1.05f};
      } else if (s == 4) {
        if (step == 0) bass = Bass{root, 1.9f, 0.88f};
        if (step == 8) bass = Bass{root, 0.9f, 0.72f};
      } else if (quiet(s)) {
        if (step == 0) bass = Bass{root, 2.1f, 0.80f};
        if (step == 10 && s != 6) bass = Bass{root, 0.5f, 0.50f};
      } else {
        // Holds the busy line of the groove sections; the root plus 7 semitones is the fifth,
        // played only in some bars of the four-bar loop.
        switch (step) {
          case 0: bass = Bass{root, 0.58f, 1.05f}; break;
          case 3: bass = Bass{root, 0.24f, 0.55f}; break;
          case 6: bass = Bass{root, 0.30f, 0.66f}; break;
          case 8: bass = Bass{root, 0.48f, 0.92f}; break;
          case 10:
            if (b % 4 == 2) bass = Bass{root + 7, 0.20f, 0.52f};
            break;
          case 11: bass = Bass{root, 0.20f, 0.56f}; break;
          case 14: bass = Bass{root, 0.18f, 0.60f}; break;
          case 15:
            if (b % 4 == 1 || b % 4 == 3) bass = Bass{root + 7, 0.14f, 0.44f};
            break;
          default: break;
        }
      }
      if (bass) {
        // The tail of 0.14 s leaves room for the 25 ms release after the written length.
        pitched(Voice::string, bass->beats * BEAT + 0.14f, static_cast<float>(bass->note), bass->level * v * 1.10f,
                0.0f);
        sounds = true;
      }
      break;
    }
    case 7:
    // Three tracks share one chord. Each takes the same rhythm and picks a single tone, so the
    // chord is complete only when all three sound.
    case 8:
    case 9: {
      float beats = 0.0f;
      float level = 0.0f;
      if (s == 0) {
        if (b >= 2 && step == 0) {
          beats = 0.9f;
          level = 0.34f;
        }
        if (b >= 5 && step == 8) {
          beats = 0.5f;
          level = 0.26f;
        }
      } else if (s == 10) {
        if (step == 0) {
          beats = 11.0f;
          level = 0.40f;
        }
      } else if (quiet(s)) {
        if (step == 0) {
          beats = 1.2f;
          level = 0.38f;
        }
        if (step == 8 && b % 2 == 0) {
          beats = 0.6f;
          level = 0.28f;
        }
      } else {
        if (step == 0) {
          beats = 0.42f;
          level = 0.36f;
        }
        if (step == 2 || step == 6 || step == 10 || step == 14) {
          beats = 0.24f;
          level = 0.28f;
        }
      }
      if (level > 0.0f) {
        // Track 7 plays the root on the left, track 8 the third on the right and track 9 the fifth
        // in the centre.
        int interval = std::array<int, 3>{0, third, 7}[static_cast<std::size_t>(track - 7)];
        float pan = std::array<float, 3>{-0.34f, 0.34f, 0.0f}[static_cast<std::size_t>(track - 7)];
        pitched(Voice::keys, beats * BEAT + 0.30f, static_cast<float>(root + 24 + interval), level * v, pan);
        // Spreads the chord like a strum: the tones start 0, 6 and 12 ms after the beat.
        start += 0.006f * static_cast<float>(track - 7);
        sounds = true;
      }
      break;
    }
    case 10: {
      // The melody plays only in part of sections 5 and 9 and throughout section 7.
      bool lead = (s == 5 && b >= 66) || s == 7 || (s == 9 && b >= 86);
      if (!lead) break;
      std::optional<int> offset;
      // Two phrases alternate every four song bars: bar 66 gives 16, an even number, and takes the
      // first; bar 68 gives 17 and takes the second.
      if ((b / 4) % 2 == 0) {
        if (step == 0) offset = 12;
        if (step == 3) offset = 12 + third;
        if (step == 6) offset = 19;
        if (step == 10) offset = 12 + third;
        if (step == 12) offset = 12;
      } else {
        if (step == 0) offset = 19;
        if (step == 4) offset = 17;
        if (step == 7) offset = 12 + third;
        if (step == 10) offset = 12;
        if (step == 14) offset = 12 + third;
      }
      if (offset) {
        // The note on the first step lasts 1.6 x 0.5 + 0.55 = 1.35 s, the others 1.0 s.
        pitched(Voice::pluck, (step == 0 ? 1.6f : 0.9f) * BEAT + 0.55f, static_cast<float>(root + 36 + *offset),
                0.30f * v, 0.04f);
        sounds = true;
      }
      break;
    }
    case 11: {
      std::optional<int> offset;
      float level = 0.0f;
      float beats = 0.0f;
      if (s == 0) {
        if (b >= 3 && step % 4 == 0) {
          offset = (step == 0 || step == 8) ? 0 : 12;
          level = 0.16f;
          beats = 0.35f;
        }
      } else if (quiet(s)) {
        if (step % 2 == 0) {
          offset = step % 4 == 0 ? 0 : 7;
          level = 0.13f;
          beats = 0.22f;
        }
      } else if (s == 2 || s == 7) {
        if (step == 2 || step == 6 || step == 10 || step == 14) {
          // Steps 2 and 10 take the fifth, steps 6 and 14 the octave.
          offset = step % 8 == 2 ? 7 : 12;
          level = 0.07f;
          beats = 0.18f;
        }
      }
      if (offset) {
        // Steps on a beat go left and those half a beat later go right, so a line on every even
        // step bounces between the sides.
        float pan = step % 4 == 0 ? -0.58f : (step % 4 == 2 ? 0.58f : 0.0f);
        pitched(Voice::bell, beats * BEAT + 0.16f, static_cast<float>(root + 36 + *offset), level * v, pan);
        sounds = true;
      }
      break;
    }
    case 12:
    case 13:
    case 14: {
      if (step != 0) break;
      int octave = s == 0 ? 36 : (s == 10 ? 0 : 24);
      // The default is replaced by section. In section 4 the level rises by 0.05 with each bar,
      // from 0.40 at song bar 58 to 0.60 at bar 62.
      float level = 0.36f;
      if (s == 0) level = b <= 3 ? 0.55f : 0.42f;
      else if (s == 10) level = 0.72f;
      else if (s == 3) level = 0.62f;
      else if (s == 6 || s == 8) level = 0.46f;
      else if (s == 4) level = 0.40f + 0.05f * static_cast<float>(b - 58);
      else if (s == 5 || s == 7 || s == 9) level = 0.40f;
      int interval = std::array<int, 3>{0, third, 7}[static_cast<std::size_t>(track - 12)];
      float pan = std::array<float, 3>{-0.45f, 0.45f, 0.0f}[static_cast<std::size_t>(track - 12)];
      // The closing chord holds for 11 beats, or 5.5 s; elsewhere a pad lasts 2.25 beats, or 1.125
      // s.
      pitched(Voice::pad, (s == 10 ? 11.0f : 2.25f) * BEAT, static_cast<float>(root + octave + interval),
              level * v, pan);
      sounds = true;
      break;
    }
    case 15: {
      if (step != 0) break;
      struct Effect {
        int bar;
        Voice voice;
        float length;
        float level;
      };
      constexpr std::array<Effect, 12> effects = {{{8, Voice::riser, 2.0f, 0.30f},
                                                   {9, Voice::swell, 1.6f, 0.26f},
                                                   {17, Voice::riser, 1.6f, 0.26f},
                                                   {40, Voice::riser, 1.6f, 0.28f},
                                                   {52, Voice::riser, 1.8f, 0.30f},
                                                   {57, Voice::riser, 1.6f, 0.26f},
                                                   {62, Voice::riser, 1.2f, 0.24f},
                                                   {70, Voice::riser, 1.5f, 0.26f},
                                                   {79, Voice::riser, 1.6f, 0.26f},
                                                   {84, Voice::riser, 1.4f, 0.24f},
                                                   {88, Voice::boom, 1.4f, 0.45f},
                                                   {89, Voice::boom, 3.0f, 0.70f}}};
      // These levels are used as written, without the random loudness factor, and the pan and
      // frequency stay 0. The bars in the table are song bars.
      for (const Effect& e : effects) {
        if (e.bar == b) {
          n.voice = e.voice;
          n.length = e.length;
          n.level = e.level;
          sounds = true;
        }
      }
      break;
    }
    default: break;
  }
  if (!sounds) return std::nullopt;
  // The start is copied last because the keys case above still shifts it.
  n.start = start;
  return n;
}

// A negative track selects all tracks. The result is ordered by track, then bar, then step, not by
// start time.
inline std::vector<Note> song_notes(int only_track = -1) {
  std::vector<Note> notes;
  for (int track = 0; track < 16; ++track) {
    if (only_track >= 0 && track != only_track) continue;
    for (int bar = 0; bar < 51; ++bar) {
      for (int step = 0; step < 16; ++step) {
        if (auto n = slot_note(bar, step, track)) notes.push_back(*n);
      }
    }
  }
  return notes;
}

// The floor can pick a frame just before the start, so a voice may see a time slightly below 0: a
// start at frame 100.5 begins at frame 100. Starts before the piece are moved to frame 0.
inline int first_frame(const Note& n) { return std::max(0, static_cast<int>(std::floor(n.start * RATE))); }
// The end is exclusive, and notes that would outlast the piece are cut at its last frame.
inline int end_frame(const Note& n) {
  return std::min(FRAME_COUNT, static_cast<int>(std::floor((n.start + n.length) * RATE)));
}

// Voice building blocks, one object per running state.
struct Phase {
  // Counts cycles from 0 to 1, not radians, so callers multiply by two pi. Wrapping each frame
  // keeps the value small and its precision even over long notes. advance steps before it returns,
  // so the first frame already sees one increment.
  float value = 0.0f;
  float advance(float increment) {
    value += increment;
    value -= std::floor(value);
    return value;
  }
};
// A one-pole low-pass. Capping the coefficient at 1 stops overshoot; above about 7639 Hz the input
// passes unchanged. Callers get the high-pass by subtracting the result from the input.
struct OnePole {
  float state = 0.0f;
  float low(float x, float cutoff) {
    state += (x - state) * std::min(1.0f, TWO_PI * cutoff * DT);
    return state;
  }
};
// A state-variable low-pass whose two states carry over between frames, so each note needs its own
// object. The cutoff is kept between 20 Hz and 21.6 kHz, below half the sample rate, where the
// tangent would blow up.
struct Svf {
  float s1 = 0.0f;
  float s2 = 0.0f;
  float low(float x, float cutoff, float q) {
    float g = std::tan(PI * std::clamp(cutoff, 20.0f, 0.45f * RATE) / RATE);
    float k = 1.0f / std::max(q, 0.4f);
    // Both outputs have to be computed from the old states before the two lines below overwrite
    // them.
    float band = (s1 + g * (x - s2)) / (1.0f + g * (g + k));
    float lowpass = s2 + g * band;
    s1 = 2.0f * band - s1;
    s2 = 2.0f * lowpass - s2;
    return lowpass;
  }
};
// A sawtooth whose jump is rounded over one sample on each side to reduce aliasing. d must be the
// increment that advanced ph. At ph = 0 the correction is -1, so the output is 0, midway through
// the jump.
inline float saw(float ph, float d) {
  float corr = 0.0f;
  if (ph < d) {
    float x = ph / d;
    corr = 2.0f * x - x * x - 1.0f;
  } else if (ph > 1.0f - d) {
    float x = (ph - 1.0f) / d;
    corr = x * x + 2.0f * x + 1.0f;
  }
  return 2.0f * ph - 1.0f - corr;
}
// Bessel function of the first kind, summed from its power series. The first term is (x/2)^n / n!,
// and each following term is derived from the one before, which avoids separate powers and
// factorials. The largest argument used here is 9.761 x 0.60, about 5.9, where 14 further terms
// leave a negligible rest.
inline float bessel_j(int n, float x) {
  float u = x / 2.0f;
  float factorial = 1.0f;
  for (int i = 2; i <= n; ++i) factorial *= static_cast<float>(i);
  float term = std::pow(u, static_cast<float>(n)) / factorial;
  float sum = term;
  for (int j = 1; j <= 14; ++j) {
    term = term * (-(u * u) / static_cast<float>(j * (j + n)));
    sum += term;
  }
  return sum;
}

// Adds one note's whole voice to interleaved accumulators (two per frame).
inline void render_note(const Note& n, std::vector<std::int32_t>& acc) {
  // Oscillators and filters start fresh at this frame and advance once per frame, so a voice must
  // be run from its first frame in order, even if only its end is of interest.
  const int begin = first_frame(n);
  const int end = end_frame(n);
  const float L = n.length;
  const int seed = n.seed;
  Gains g = pan_gains(n.pan);
  // Each sample is clamped and rounded before it is added. A single note contributes at most
  // 917504 units, so over two thousand notes would have to peak together to overflow 32 bits.
  auto add = [&](int frame, float left, float right) {
    acc[2 * static_cast<std::size_t>(frame)] += accumulator_units(left);
    acc[2 * static_cast<std::size_t>(frame) + 1] += accumulator_units(right);
  };
  // Derived from the frame number rather than summed up, so no error builds up over a long note.
  auto time = [&](int frame) { return static_cast<float>(frame) / RATE - n.start; };

  switch (n.voice) {
    case Voice::kick: {
      Phase p1, p2;
      OnePole lp;
      for (int frame = begin; frame < end; ++frame) {
        float t = time(frame);
        float f0 = n.frequency;
        // The pitch drops quickly: it starts at 1 + 1.7 + 0.10 = 2.8 times the base, about 151 Hz
        // for 54 Hz, and settles at the base.
        float fb = f0 * (1.0f + 1.7f * std::exp(-42.0f * t) + 0.10f * std::exp(-6.0f * t));
        float body = std::sin(TWO_PI * p1.advance(fb * DT)) * std::exp(-5.2f * t);
        float sub = std::sin(TWO_PI * p2.advance(0.5f * f0 * DT)) * std::exp(-3.0f * t);
        float nz = noise(frame, seed);
        // Subtracting the low-passed noise leaves its bright part, which dies away within a few
        // hundredths of a second.
        float click = (nz - lp.low(nz, 3500.0f)) * std::exp(-160.0f * t);
        float s =
            std::tanh(1.40f * (1.55f * body + 0.16f * sub + 0.55f * click)) * n.level * 0.92f * release_env(t, L);
        add(frame, s, s);
      }
      break;
    }
    case Voice::membrane: {
      std::array<float, 9> r{};
      constexpr std::array<int, 9> offsets = {101, 137, 173, 209, 241, 277, 313, 349, 383};
      // Nine random values fixed for the whole hit. They vary its tuning, decay, striking point,
      // hardness and noise, so no two seeds sound quite alike.
      for (std::size_t i = 0; i < 9; ++i) r[i] = rand1(seed + offsets[i]);
      float F = n.frequency * (0.93f + 0.14f * r[0]);
      float D0 = (0.11f + 0.10f * r[1]) / 1.5f;
      float a = 0.05f + 0.55f * r[2];
      float th = TWO_PI * r[3];
      // How hard the hit is, from 0.165 to 1. Dividing by 0.95 removes the factor that slot_note
      // put on the level. Harder hits have stronger high modes and a louder, shorter click.
      float h = (0.30f + 0.70f * std::clamp(n.level / 0.95f, 0.0f, 1.0f)) * (0.55f + 0.45f * r[4]);
      float nc = 2100.0f + 3600.0f * r[5];
      float nd = (0.07f + 0.12f * r[6]) / 1.5f;
      float na = 0.50f + 0.55f * r[7];
      // Used instead of the gains computed at the top, so that each hit also shifts slightly in
      // the stereo field.
      Gains mg = pan_gains(n.pan + (r[8] - 0.5f) * 0.03f);
      // Frequencies of an ideal circular membrane's modes relative to the lowest. Each is the
      // matching Bessel zero below divided by the first: 3.831706 / 2.404826 = 1.593340. The three
      // tables must stay in step.
      constexpr std::array<float, 10> R = {1.000000f, 1.593340f, 2.135555f, 2.295455f, 2.653063f,
                                           2.917083f, 3.155545f, 3.500119f, 3.647407f, 4.058932f};
      constexpr std::array<int, 10> order = {0, 1, 2, 0, 3, 1, 4, 2, 5, 0};
      constexpr std::array<float, 10> zero = {2.404826f, 3.831706f, 5.135622f, 5.520078f, 6.380162f,
                                              7.015587f, 7.588342f, 8.417244f, 8.771484f, 9.761023f};
      std::array<float, 12> amp{}, freq{}, tau{}, floor_tau{}, env{};
      std::array<Phase, 12> phase{};
      for (int k = 0; k < 10; ++k) {
        auto i = static_cast<std::size_t>(k);
        float detune = 1.0f + (rand1(seed + 211 + 13 * k) - 0.5f) * 0.022f;
        // A mode is excited according to its shape at the striking point, where a is the distance
        // from the centre as a fraction of the radius. Modes of order above 0 also depend on the
        // angle, handled on the next line.
        float shape = bessel_j(order[i], zero[i] * a);
        if (order[i] > 0) shape *= std::cos(static_cast<float>(order[i]) * th + 2.1f * rand1(seed + 307 + 7 * k));
        amp[i] = 0.50f * shape / R[i] * (1.0f + 0.45f * h * (R[i] - 1.0f));
        // Higher modes die away faster, because the ratio enters the divisor squared.
        tau[i] = D0 / (0.55f + 0.45f * R[i] * R[i]) * (0.85f + 0.30f * rand1(seed + 401 + 11 * k));
        freq[i] = F * R[i] * detune;
        floor_tau[i] = 0.01f;
      }
      // Two further resonances, near 360 and 545 Hz, fill slots 10 and 11 after the ten membrane
      // modes.
      for (int j = 0; j < 2; ++j) {
        auto i = static_cast<std::size_t>(10 + j);
        freq[i] = (j == 0 ? 360.0f : 545.0f) * (0.90f + 0.22f * rand1(seed + 433 + 19 * j));
        amp[i] = 0.06f + 0.07f * rand1(seed + 463 + 23 * j);
        tau[i] = (0.045f + 0.055f * rand1(seed + 491 + 29 * j)) / 1.5f;
        floor_tau[i] = 0.02f;
      }
      env.fill(1.0f);
      float e = 0.0f;
      OnePole l1, l2, lb;
      for (int frame = begin; frame < end; ++frame) {
        float t = time(frame);
        float M = 0.0f;
        for (std::size_t k = 0; k < 12; ++k) {
          // The decay is applied as one factor per frame, so the envelope has already dropped once
          // at the first frame. The floor bounds how fast a mode may fade.
          env[k] *= std::exp(-DT / std::max(tau[k], floor_tau[k]));
          M += amp[k] * std::sin(TWO_PI * phase[k].advance(freq[k] * DT)) * env[k];
        }
        // Follows the loudness of the modes, rising by about 16 percent of the gap per frame and
        // falling exponentially. It then drives the noise, so the rattle sounds only while the
        // membrane moves.
        if (std::fabs(M) > e) {
          e += (std::fabs(M) - e) * std::min(1.0f, TWO_PI * 1200.0f * DT);
        } else {
          e = e * std::exp(-DT / std::max(nd, 0.02f));
        }
        float nA = noise(frame, seed + 53);
        float v1 = l1.low(nA, nc);
        float v2 = l2.low(v1, 0.35f * nc);
        float nB = noise(frame, seed + 71);
        float click = (nB - lb.low(nB, 6000.0f)) * std::exp(-t * (380.0f + 1700.0f * h));
        // The difference v1 - v2 is the middle band of the noise, and nA - v1 is the band above
        // it.
        float s = (0.80f * M + (0.95f * (v1 - v2) + 1.60f * (nA - v1)) * e * na + click * (0.15f + 0.28f * h)) *
                  n.level * release_env(t, L);
        add(frame, s * mg.left, s * mg.right);
      }
      break;
    }
    case Voice::pluck: {
      // Detunes the second oscillator by up to a quarter of a percent, so it beats slowly against
      // the first.
      float u = 1.0f + (rand1(seed) - 0.5f) * 0.005f;
      Phase p1, p2, p3;
      Svf svf;
      for (int frame = begin; frame < end; ++frame) {
        float t = time(frame);
        // A 5.1 Hz vibrato of 0.35 percent that fades in between 80 and 400 ms, so the attack
        // stays in tune.
        float fv =
            n.frequency * (1.0f + 0.0035f * std::sin(TWO_PI * 5.1f * t + 0.4f) * smooth_step(0.08f, 0.40f, t));
        float a = p1.advance(fv * DT);
        float b = p2.advance(fv * u * DT);
        float c = p3.advance(0.5f * fv * DT);
        float x = 0.78f * std::sin(TWO_PI * a) + 0.10f * saw(b, fv * u * DT) + 0.16f * std::sin(TWO_PI * c);
        float y = svf.low(x, 850.0f + 1300.0f * std::exp(-4.0f * t), 0.70f);
        float s = std::tanh(1.25f * y) * (1.0f - std::exp(-45.0f * t)) * std::exp(-1.35f * t) * n.level * 0.55f *
                  release_env(t, L);
        add(frame, s * g.left, s * g.right);
      }
      break;
    }
    case Voice::hat: {
      float u = 1.0f + (rand1(seed) - 0.5f) * 0.034f;
      OnePole la, lb;
      for (int frame = begin; frame < end; ++frame) {
        float t = time(frame);
        // The six partials are computed straight from the time and need no phase state. The factor
        // u shifts them together, by up to 1.7 percent.
        float w = TWO_PI * t * u;
        float partials = std::sin(3140.0f * w + 0.2f) + 0.80f * std::sin(4230.0f * w + 1.1f) +
                         0.62f * std::sin(5560.0f * w + 2.2f) + 0.46f * std::sin(7120.0f * w + 0.7f) +
                         0.32f * std::sin(8890.0f * w + 1.8f) + 0.22f * std::sin(11200.0f * w + 2.7f);
        float nz = noise(frame, seed);
        float a = la.low(nz, 5200.0f);
        float b = lb.low(nz, 2600.0f);
        // The two low-passes split the noise: a - b is the band between their cutoffs, and nz - a
        // is what lies above both.
        float s = (0.26f * partials + 0.58f * (a - b) + 0.52f * (nz - a)) * (1.0f - std::exp(-2800.0f * t)) *
                  std::exp(-38.0f * t) * n.level * release_env(t, L);
        add(frame, s * g.left, s * g.right);
      }
      break;
    }
    case Voice::crash: {
      OnePole ll, lr;
      for (int frame = begin; frame < end; ++frame) {
        float t = time(frame);
        float nl = noise(frame, seed);
        // A different seed for the right channel makes its noise independent of the left, which
        // gives the crash its width.
        float nr = noise(frame, seed + 37);
        float hl = nl - ll.low(nl, 3500.0f);
        float hr = nr - lr.low(nr, 3500.0f);
        float w = TWO_PI * t;
        float partials = std::sin(4230.0f * w + 0.7f) + 0.7f * std::sin(6310.0f * w + 1.8f) +
                         0.5f * std::sin(8470.0f * w + 2.9f) + 0.4f * std::sin(11300.0f * w + 0.3f);
        float envelope = (1.0f - std::exp(-200.0f * t)) * std::exp(-2.2f * t);
        float left = (0.55f * hl + 0.16f * partials) * envelope * n.level * release_env(t, L);
        float right = (0.55f * hr + 0.16f * partials) * envelope * n.level * release_env(t, L);
        add(frame, left * g.left, right * g.right);
      }
      break;
    }
    case Voice::string: {
      float f = n.frequency;
      int N = string_line_length(f);
      // The string is a loop of samples one period long. Reading it round and round gives the
      // pitch, and a small averaging filter at each pass gives the decay.
      std::vector<float> line(static_cast<std::size_t>(N));
      float lp = 0.0f;
      for (int i = 0; i < N; ++i) {
        // The first content is low-passed noise with a faint ramp, so the pluck starts without
        // harsh highs.
        lp += (noise(seed * 3571 + i, seed + 11) - lp) * 0.055f;
        line[static_cast<std::size_t>(i)] =
            0.975f * lp + 0.025f * (2.0f * static_cast<float>(i) / static_cast<float>(N) - 1.0f);
      }
      // The mean is removed because the averaging in the loop does not filter out a constant
      // offset; it would fade only as slowly as the loss factor allows.
      float mean = 0.0f;
      for (float x : line) mean += x;
      mean /= static_cast<float>(N);
      float squares = 0.0f;
      for (float& x : line) {
        x -= mean;
        squares += x * x;
      }
      // Scaling to unit strength makes notes with different noise equally loud. The lower bound
      // avoids dividing by zero on a flat line.
      float rms = std::max(std::sqrt(squares / static_cast<float>(N)), 1e-4f);
      for (float& x : line) x /= rms;
      float fc = std::max(f, 20.0f);
      // Seconds until the string has fallen to a thousandth, since exp(-6.907755) is 0.001. At 55
      // Hz this is 2 s; the clamp keeps it between 1.4 and 3.6 s, with lower notes ringing longer.
      float T = 2.0f * std::clamp(std::pow(55.0f / fc, 0.35f), 0.70f, 1.80f);
      // The loss for a single pass round the loop, which happens fc times a second and so T x fc
      // times in T seconds.
      float loss = std::exp(-6.907755f / (T * fc));
      float c = noise(begin + seed, seed + 5);
      float E = static_cast<float>(seed % 32);
      std::size_t p = 0;
      Svf svf1, svf2;
      Phase p1, p2, p3;
      float prev_y = 0.0f;
      float prev_z = 0.0f;
      for (int frame = begin; frame < end; ++frame) {
        float t = time(frame);
        float out = line[p];
        float next = line[(p + 1) % line.size()];
        // The two weights add up to 1, so only the loss factor reduces the lowest frequencies,
        // while the averaging damps the high ones. The next sample is read before the write moves
        // on to it.
        line[p] = (0.36f * out + 0.64f * next) * loss;
        p = (p + 1) % line.size();
        float f1 = svf1.low(out, 520.0f, 0.68f);
        float f2 = svf2.low(out, 140.0f + 60.0f * std::exp(-8.0f * t), 1.30f);
        // Three slow detunings in cents, wandering by 1.8 around -5, 0 and 5. The note's seed sets
        // where in their cycles they start, so notes do not drift alike.
        float c1 = -5.0f + 1.8f * std::sin(TWO_PI * 0.045f * t + E);
        float c2 = 1.8f * std::sin(TWO_PI * 0.061f * t + E + 1.7f);
        float c3 = 5.0f + 1.8f * std::sin(TWO_PI * 0.053f * t + E + 3.1f);
        float sines = 0.27f * std::sin(TWO_PI * p1.advance(f * std::exp2(c1 / 1200.0f) * DT)) +
                      0.24f * std::sin(TWO_PI * p2.advance(f * std::exp2(c2 / 1200.0f) * DT)) +
                      0.27f * std::sin(TWO_PI * p3.advance(f * std::exp2(c3 / 1200.0f) * DT));
        float y =
            std::tanh(1.12f * (0.40f * f1 + 0.50f * f2 + 0.58f * sines + 0.04f * c * std::exp(-240.0f * t))) *
            0.60f * smooth_step(0.0f, 0.003f, t) * release_env(t, L);
        // Removes any constant offset left after the saturation. It needs the previous input and
        // output, and the note's level is applied only afterwards.
        float z = y - prev_y + 0.9995f * prev_z;
        prev_y = y;
        prev_z = z;
        add(frame, z * n.level * g.left, z * n.level * g.right);
      }
      break;
    }
    case Voice::keys: {
      float u = 1.0f + (rand1(seed) - 0.5f) * 0.005f;
      float fu = n.frequency * u;
      Phase p1, p2, p3;
      Svf svf;
      for (int frame = begin; frame < end; ++frame) {
        float t = time(frame);
        float x = 0.80f * std::sin(TWO_PI * p1.advance(fu * DT)) +
                  0.14f * std::sin(TWO_PI * p2.advance(2.004f * fu * DT)) +
                  0.20f * std::sin(TWO_PI * p3.advance(0.5f * fu * DT));
        // The filter opens wide at the attack and closes within the first second; louder notes
        // stay a little brighter.
        float y = svf.low(x, 700.0f + 1600.0f * std::exp(-5.0f * t) + 350.0f * n.level, 0.75f);
        float s = (std::tanh(1.15f * y) * (1.0f - std::exp(-70.0f * t)) * std::exp(-2.6f * t) * n.level * 0.78f +
                   noise(frame, seed + 3) * std::exp(-110.0f * t) * 0.025f * n.level) *
                  release_env(t, L);
        add(frame, s * g.left, s * g.right);
      }
      break;
    }
    case Voice::bell: {
      Phase p1, p2;
      Svf svf;
      for (int frame = begin; frame < end; ++frame) {
        float t = time(frame);
        float x = 0.70f * std::sin(TWO_PI * p1.advance(n.frequency * DT)) +
                  0.20f * std::sin(TWO_PI * p2.advance(2.005f * n.frequency * DT));
        // The cutoff falls from 3100 to 1200 Hz, so the strike is bright and the ring mellow.
        float y = svf.low(x, 1200.0f + 1900.0f * std::exp(-11.0f * t), 0.80f);
        float s = y * (1.0f - std::exp(-320.0f * t)) * std::exp(-6.0f * t) * n.level * 0.55f * release_env(t, L);
        add(frame, s * g.left, s * g.right);
      }
      break;
    }
    case Voice::pad: {
      Phase p1, p2, p3, p4;
      Svf svf;
      for (int frame = begin; frame < end; ++frame) {
        float t = time(frame);
        // A very slow drift of 0.26 percent. The seed picks one of 16 starting points, so the
        // chord's tones do not sway together.
        float fv = n.frequency * (1.0f + 0.0026f * std::sin(TWO_PI * 0.09f * t + static_cast<float>(seed % 16)));
        float d1 = fv * DT, d2 = 1.004f * fv * DT, d3 = 0.996f * fv * DT;
        float a = p1.advance(d1), b = p2.advance(d2), c = p3.advance(d3), d = p4.advance(0.5f * fv * DT);
        // Three sawtooths, two of them 0.4 percent off in opposite directions, thicken the tone.
        // Each is given its own increment, because the smoothing of the jump depends on it.
        float x = 0.20f * (saw(a, d1) + 0.85f * saw(b, d2) + 0.85f * saw(c, d3) + 0.55f * std::sin(TWO_PI * a) +
                           0.25f * std::sin(TWO_PI * d));
        float y = svf.low(x, 900.0f + 350.0f * std::sin(TWO_PI * 0.05f * t + 1.5f), 0.62f);
        // Pads fade over the last 14 percent of their length instead of using the short release: a
        // 5.5 s pad starts to fade at 4.73 s.
        float s = y * (1.0f - std::exp(-1.5f * t)) * (1.0f - smooth_step(0.86f * L, L, t)) * n.level;
        add(frame, s * g.left, s * g.right);
      }
      break;
    }
    case Voice::riser:
    case Voice::boom:
    case Voice::swell: {
      Phase ph;
      OnePole ll, lr;
      for (int frame = begin; frame < end; ++frame) {
        float t = time(frame);
        // Progress through the note from 0 to 1. The clamp also covers a first frame that lies
        // slightly before the start.
        float x = std::clamp(t / std::max(L, 0.01f), 0.0f, 1.0f);
        if (n.voice == Voice::riser) {
          // The pitch climbs 2.6 octaves, from 140 to about 849 Hz, while the noise filter below
          // opens from 400 to 3600 Hz.
          float p = ph.advance(140.0f * std::exp2(2.6f * x) * DT);
          float tone = 0.30f * std::sin(TWO_PI * p) + 0.14f * std::sin(TWO_PI * 2.01f * p);
          float nl = noise(frame, seed), nr = noise(frame, seed + 11);
          float hl = nl - ll.low(nl, 400.0f + 3200.0f * x);
          float hr = nr - lr.low(nr, 400.0f + 3200.0f * x);
          float trem = 0.6f + 0.4f * std::sin(TWO_PI * 6.0f * t);
          add(frame, (tone + 0.7f * hl * trem) * x * x * n.level * g.left,
              (tone + 0.7f * hr * trem) * x * x * n.level * g.right);
        } else if (n.voice == Voice::boom) {
          // The pitch sinks from 82 towards 24 Hz.
          float p = ph.advance((24.0f + 58.0f * std::exp(-2.6f * t)) * DT);
          float s = std::tanh(1.4f * (std::sin(TWO_PI * p) * std::exp(-1.5f * t) +
                                      0.35f * noise(frame, seed) * std::exp(-5.0f * t))) *
                    n.level * release_env(t, L);
          add(frame, s, s);
        } else {
          float nl = noise(frame, seed), nr = noise(frame, seed + 19);
          float hl = nl - ll.low(nl, 4200.0f);
          float hr = nr - lr.low(nr, 4200.0f);
          // Grows with the square of the progress and drops back to 0 over the last 6 percent, so
          // the swell ends abruptly but without a click.
          float envelope = x * x * (1.0f - smooth_step(0.94f, 1.0f, x));
          add(frame, 0.5f * hl * envelope * n.level * g.left, 0.5f * hr * envelope * n.level * g.right);
        }
      }
      break;
    }
  }
}

// Mastering of one frame from the accumulators (two ints per frame), as pass 2 computes it.
struct Stereo {
  float left = 0.0f;
  float right = 0.0f;
};

// Takes the played bar, not the song bar. Bar 5 still has profile 0 and bar 6 has profile 1; the
// crossfade around the change is made in master_frame.
inline int profile_of_bar(int n) {
  constexpr std::array<int, 7> last = {5, 9, 12, 20, 28, 45, 50};
  for (int p = 0; p < 7; ++p) {
    if (n <= last[static_cast<std::size_t>(p)]) return p;
  }
  return 6;
}

// One row per profile and one column per band, from the lowest to the highest. Row 0 is neutral:
// with equal gains the bands add up to the delayed input.
inline constexpr std::array<std::array<float, 7>, 7> PROFILE_GAINS = {{
    {1.00f, 1.00f, 1.00f, 1.00f, 1.00f, 1.00f, 1.00f},
    {0.33f, 1.74f, 0.96f, 3.00f, 2.09f, 1.84f, 1.55f},
    {0.38f, 1.77f, 1.04f, 2.27f, 1.11f, 1.21f, 1.51f},
    {0.31f, 1.63f, 1.00f, 2.86f, 3.04f, 2.19f, 1.99f},
    {0.26f, 0.57f, 0.59f, 4.19f, 2.28f, 1.45f, 0.84f},
    {0.35f, 1.79f, 1.10f, 1.94f, 1.29f, 1.51f, 1.51f},
    {0.51f, 1.49f, 0.82f, 1.26f, 0.49f, 1.45f, 0.71f},
}};

// The six normalized low-pass kernels of the band split (60, 150, 400, 1000, 3000, 6500 Hz).
inline std::array<std::array<float, 511>, 6> filter_kernels() {
  constexpr std::array<float, 6> cutoffs = {60.0f, 150.0f, 400.0f, 1000.0f, 3000.0f, 6500.0f};
  std::array<std::array<float, 511>, 6> kernels{};
  for (std::size_t k = 0; k < 6; ++k) {
    float c = cutoffs[k] / RATE;
    float sum = 0.0f;
    for (int i = 0; i < 511; ++i) {
      float x = static_cast<float>(i - 255);
      // A Hamming window tapers the ideal response to limit ripple. The taps are symmetric about
      // index 255, so every kernel delays the signal by 255 frames.
      float w = 0.54f - 0.46f * std::cos(TWO_PI * static_cast<float>(i) / 510.0f);
      float y = 2.0f * c * x;
      // At the centre tap the quotient would be 0 / 0, so its limit of 1 is used.
      float sinc = std::fabs(y) < 1e-6f ? 1.0f : std::sin(PI * y) / (PI * y);
      kernels[k][static_cast<std::size_t>(i)] = 2.0f * c * sinc * w;
      sum += kernels[k][static_cast<std::size_t>(i)];
    }
    // Dividing by the sum gives each kernel a gain of 1 for a constant signal, so no low-frequency
    // remainder leaks into the band differences.
    for (float& tap : kernels[k]) tap /= std::max(sum, 1e-7f);
  }
  return kernels;
}

inline Stereo master_frame(const std::vector<std::int32_t>& acc,
                           const std::array<std::array<float, 511>, 6>& kernels, int X) {
  // Frames outside the piece read as silence, so filters and delays need no special start.
  // Dividing by 262144 undoes the fixed-point scale but not the factor 0.125, so values stay at an
  // eighth of the voice level until finish_frame.
  auto dry = [&](int frame) {
    if (frame < 0 || frame >= FRAME_COUNT) return Stereo{};
    return Stereo{static_cast<float>(acc[2 * static_cast<std::size_t>(frame)]) / 262144.0f,
                  static_cast<float>(acc[2 * static_cast<std::size_t>(frame) + 1]) / 262144.0f};
  };
  float t = static_cast<float>(X) / RATE;
  int n = std::min(static_cast<int>(t / 2.0f), 50);
  std::array<Stereo, 6> y{};
  for (int i = 0; i < 511; ++i) {
    Stereo d = dry(X - i);
    for (std::size_t k = 0; k < 6; ++k) {
      y[k].left += kernels[k][static_cast<std::size_t>(i)] * d.left;
      y[k].right += kernels[k][static_cast<std::size_t>(i)] * d.right;
    }
  }
  // The unfiltered input, delayed as much as the kernels delay theirs. Without the matching delay
  // the subtraction for the top band would not cancel the lower ones.
  Stereo d255 = dry(X - 255);
  std::array<float, 7> gains = PROFILE_GAINS[static_cast<std::size_t>(profile_of_bar(n))];
  auto blend = [](std::array<float, 7> a, const std::array<float, 7>& b, float f) {
    for (std::size_t i = 0; i < 7; ++i) a[i] = a[i] + (b[i] - a[i]) * f;
    return a;
  };
  // Profiles are crossfaded from half a second before a bar line to half a second after it. This
  // branch handles the half after the line and the next one the half before. Both reach 0.5 on the
  // line itself, so the gains do not jump.
  if (n >= 1 && profile_of_bar(n - 1) != profile_of_bar(n)) {
    gains = blend(PROFILE_GAINS[static_cast<std::size_t>(profile_of_bar(n - 1))], gains,
                  smooth_step(-0.5f, 0.5f, t - static_cast<float>(n) * 2.0f));
  }
  if (n + 1 <= 50 && profile_of_bar(n + 1) != profile_of_bar(n)) {
    gains = blend(gains, PROFILE_GAINS[static_cast<std::size_t>(profile_of_bar(n + 1))],
                  smooth_step(-0.5f, 0.5f, -(static_cast<float>(n + 1) * 2.0f - t)));
  }
  // A sway of 5 percent with a period of about 28.6 s, applied fully to the fourth band and at 60
  // percent to the fifth.
  float m = 1.0f + 0.05f * std::sin(TWO_PI * 0.035f * t);
  gains[3] *= m;
  gains[4] *= 1.0f + (m - 1.0f) * 0.6f;
  auto bands = [&](float y0, float y1, float y2, float y3, float y4, float y5, float d) {
    // The lowest band is the first low-pass; each further band is the difference between
    // neighbouring low-passes, and the last is what remains of the input. The sum of all seven
    // telescopes to d.
    std::array<float, 7> b = {y0, y1 - y0, y2 - y1, y3 - y2, y4 - y3, y5 - y4, d - y5};
    float sum = 0.0f;
    for (std::size_t i = 0; i < 7; ++i) sum += b[i] * gains[i];
    return sum;
  };
  float L = bands(y[0].left, y[1].left, y[2].left, y[3].left, y[4].left, y[5].left, d255.left);
  float R = bands(y[0].right, y[1].right, y[2].right, y[3].right, y[4].right, y[5].right, d255.right);

  // Eight early reflections between 31 and 233 ms, each quieter than the one before. The delays
  // are in frames.
  constexpr std::array<int, 8> delays = {1489, 2251, 3407, 4271, 5417, 7151, 9157, 11177};
  constexpr std::array<float, 8> taps = {0.040f, 0.034f, 0.028f, 0.024f, 0.019f, 0.015f, 0.012f, 0.009f};
  float rl = 0.0f, rr = 0.0f;
  for (int k = 0; k < 8; ++k) {
    int D = delays[static_cast<std::size_t>(k)];
    float a = taps[static_cast<std::size_t>(k)];
    if (X - D >= 0) {
      Stereo now = dry(X - D), before = dry(X - D - 1);
      // Adding the difference between neighbouring frames brightens the reflection, since it grows
      // with frequency.
      rl += a * (0.24f * now.left + 0.35f * (now.left - before.left));
      rr += a * (0.24f * now.right + 0.35f * (now.right - before.right));
    }
    // A second, softer copy follows each reflection by 29 to 78 frames with the channels swapped,
    // which widens the space.
    if (X - D - 29 - 7 * k >= 0) {
      Stereo c = dry(X - D - 29 - 7 * k);
      rl += a * 0.45f * c.right;
      rr += a * 0.45f * c.left;
    }
  }
  // Groove sections get less of the reflections than the others.
  float scale = groove(section_of(song_bar(n))) ? 0.80f : 1.05f;
  L += rl * scale;
  R += rr * scale;
  constexpr std::array<float, 3> echo = {0.060f, 0.030f, 0.015f};
  for (int k = 0; k < 3; ++k) {
    // Echoes come every 18000 frames, or 0.375 s, which is three steps. The first and third swap
    // the channels and the second does not, so they bounce from side to side.
    int at = X - 18000 * (k + 1);
    if (at < 0) continue;
    Stereo e = dry(at);
    float a = echo[static_cast<std::size_t>(k)];
    if (k == 1) {
      L += a * e.left;
      R += a * e.right;
    } else {
      L += a * e.right;
      R += a * e.left;
    }
  }
  int s = static_cast<int>(std::floor(t / 0.125f));
  float duck = 1.0f;
  // Looks at the current step and the four before it. An older kick is at least 0.625 s back,
  // where its effect is below a thousandth. Steps after bar 46 are skipped, in line with
  // slot_note, which starts no kick there.
  for (int st = s; st >= s - 4; --st) {
    if (st < 0 || st / 16 > 46) continue;
    float k = kick_level(song_bar(st / 16), st % 16);
    // Uses the plain grid time without the random shift of the drum itself.
    float at = static_cast<float>(st / 16) * 2.0f + static_cast<float>(st % 16) * 0.125f;
    if (k > 0.0f && at <= t) duck *= 1.0f - 0.30f * k * std::exp(-10.0f * (t - at));
  }
  // Only 85 percent of the dip is applied: a kick of level 1 takes duck to 0.70 at its onset and
  // the gain to 0.745.
  float duck_gain = 1.0f + (duck - 1.0f) * 0.85f;
  L *= duck_gain;
  R *= duck_gain;
  Stereo d11 = dry(X - 11), d23 = dry(X - 23), d721 = dry(X - 721);
  float M = (L + R) / 2.0f;
  // The side signal is widened by 15 percent and given small delayed parts. It is added on the
  // left and subtracted on the right, so it cancels when both channels are summed to mono.
  float S = 1.15f * (L - R) / 2.0f + 0.08f * (d11.left - d11.right) - 0.04f * (d23.left - d23.right) +
            0.16f * (M - (d721.left + d721.right) / 2.0f);
  // Fades in over the first 80 ms and out between 97 and 98 s.
  float fade = smooth_step(0.0f, 0.08f, t) * (1.0f - smooth_step(97.0f, 98.0f, t));
  return {(M + S) * fade, (M - S) * fade};
}

// Pass 3 on one frame of the pass-2 output.
inline Stereo finish_frame(Stereo in, int X) {
  float t = static_cast<float>(X) / RATE;
  // Returns before the noise and crackle are added, so the tail is exactly zero instead of faint
  // hiss.
  if (t >= 98.0f) return {};
  // The factor 8 undoes the 0.125 of accumulator_units. The soft limit of 0.96 leaves room for the
  // additions below: 0.96 + 0.0016 + 0.03 stays under 1.
  float L = 0.96f * std::tanh(0.45f * (in.left * 8.0f));
  float R = 0.96f * std::tanh(0.45f * (in.right * 8.0f));
  L += 0.0016f * noise(X, 901);
  R += 0.0016f * noise(X, 902);
  // The integer division gives seven neighbouring frames the same draw, so a crackle lasts seven
  // frames. About 0.08 percent of these groups pass, roughly five or six a second. The amplitude
  // is drawn anew for each frame.
  if (rand1(X / 7) > 0.9992f) {
    float c = (rand1(X + 5) - 0.5f) * 0.06f;
    L += c;
    R += 0.8f * c;
  }
  return {L, R};
}

}  // namespace kolvark::reference
