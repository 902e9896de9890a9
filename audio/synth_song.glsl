// Song: shared helpers, arrangement, harmony and the note patterns of the sixteen tracks.
// Pure functions of their arguments (no buffers, no uniforms).

const float PI = 3.14159265;
const float TWO_PI = 6.28318531;
const float SAMPLE_RATE = 48000.0;
const float DT = 1.0 / 48000.0;
const int TRACKS = 16;
const int STEPS_PER_BAR = 16;
const int LAST_NOTE_BAR = 46;
const float FIXED_POINT_SCALE = 262144.0;
const float MIX_GAIN = 0.125;
const float MIX_CLAMP = 3.5;

float rand1(int i) { return float(mix_hash(uint(i))) / 4294967295.0; }

float rand2(int a, int b) {
  return float(mix_hash(uint(a) ^ (mix_hash(uint(b)) * 0x9e3779b9u))) / 4294967295.0;
}

// White noise in [-1, 1], a pure function of the frame index and the seed.
float noise(int frame, int seed) { return 2.0 * rand2(frame, seed) - 1.0; }

// 2^(r / 12) for r = 0..11, correctly rounded.
const float SEMITONE_RATIOS[12] = float[](1.0, 1.05946314, 1.12246203, 1.18920708, 1.25992107,
                                          1.33483982, 1.41421354, 1.49830711, 1.58740103,
                                          1.68179286, 1.78179741, 1.8877486);

// Frequency of the note s semitones above C2. The ratio is an exact power of two times a
// correctly rounded table entry, so it does not depend on the driver's exp2.
float note_frequency(int s) {
  int octave = s >= 0 ? s / 12 : -((11 - s) / 12);
  int r = s - 12 * octave;
  return 65.406391 * ldexp(SEMITONE_RATIOS[r], octave);
}

// smoothstep that tolerates a >= b.
float smooth_step(float a, float b, float x) {
  float t = clamp((x - a) / max(b - a, 1e-6), 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

// Fades out the last 25 ms of a note of length len.
float release_env(float t, float len) { return 1.0 - smooth_step(len - 0.025, len, t); }

vec2 pan_gains(float p) {
  float a = (p + 1.0) * PI / 4.0;
  return vec2(cos(a), sin(a)) * 1.41421356;
}

// Fixed-point contribution of one sample to a mix accumulator.
int accumulator_units(float value) {
  return int(roundEven(clamp(value * MIX_GAIN, -MIX_CLAMP, MIX_CLAMP) * FIXED_POINT_SCALE));
}

// Length of the plucked-string delay line for a note of frequency f.
int string_line_length(float f) { return clamp(int(floor(SAMPLE_RATE / f - 0.5)), 4, 1022); }

// tanh that stays finite for any argument.
float soft_tanh(float x) {
  float e = exp(2.0 * clamp(x, -15.0, 15.0));
  return (e - 1.0) / (e + 1.0);
}

// Song bar played at time-line bar n: bars 0-12 play song bars 4-16, bars 13-20 play 41-48,
// bars 21-28 play 53-60, bars 29-45 play 63-79 and bars 46-50 hold the ending (89).
int song_bar(int n) {
  n = clamp(n, 0, 50);
  if (n <= 12) return 4 + n;
  if (n <= 20) return 41 + (n - 13);
  if (n <= 28) return 53 + (n - 21);
  if (n <= 45) return 63 + (n - 29);
  return 89;
}

int section_of(int b) {
  if (b <= 9) return 0;
  if (b <= 40) return 1;
  if (b <= 52) return 2;
  if (b <= 57) return 3;
  if (b <= 62) return 4;
  if (b <= 71) return 5;
  if (b <= 73) return 6;
  if (b <= 79) return 7;
  if (b <= 84) return 8;
  if (b <= 88) return 9;
  return 10;
}

const int SECTION_INTRO = 0;
const int SECTION_ENDING = 10;

bool is_groove(int s) { return s == 1 || s == 2 || s == 5 || s == 7 || s == 9; }
bool is_lead(int s) { return s == 5 || s == 7 || s == 9; }
bool is_quiet(int s) { return s == 3 || s == 4 || s == 6 || s == 8; }

bool is_fill_bar(int b) {
  return b == 17 || b == 40 || b == 52 || b == 62 || b == 70 || b == 79 || b == 84;
}

// Chord root (semitones from C2) and third of song bar b.
int chord_root(int b) {
  int m = b % 4;
  return m == 0 ? -3 : (m == 1 ? 2 : (m == 2 ? -5 : 0));
}
int chord_third(int b) { return (b % 4) < 2 ? 3 : 4; }

bool in_song(int b, int step) { return b >= 0 && b <= 89 && step >= 0 && step <= 15; }

// Kick level of (song bar, step) before velocity; 0 means no kick.
float kick_level(int b, int step) {
  if (!in_song(b, step)) return 0.0;
  int s = section_of(b);
  float level = 0.0;
  if (s == SECTION_ENDING) {
    if (step == 0) level = 0.80;
  } else if (s == SECTION_INTRO) {
    if ((b == 8 || b == 9) && step == 0) level = 0.30;
  } else if (s == 4) {
    if (step == 0) level = 0.72;
    if (step >= 8) level = 0.50 + 0.40 * float(step - 8) / 7.0;
  } else if (is_quiet(s)) {
    if (step == 0 && b % 2 == 0) level = 0.48;
    if (s == 6 && step == 0 && b % 2 == 1) level = 0.55;
  } else {
    if (step == 0) level = 1.00;
    if (step == 8) level = 0.82;
    if (step == 6 && b % 2 == 1) level = 0.38;
    if (step == 10 && b % 4 == 1) level = 0.33;
    if (step == 11 && b % 4 == 2) level = 0.30;
    if (is_fill_bar(b) && step >= 12) level = max(level, 0.40 + 0.50 * float(step - 12) / 3.0);
  }
  return level;
}

const int VOICE_KICK = 0;
const int VOICE_MEMBRANE = 1;
const int VOICE_PLUCK = 2;
const int VOICE_HAT = 3;
const int VOICE_CRASH = 4;
const int VOICE_STRING = 5;
const int VOICE_KEYS = 6;
const int VOICE_BELL = 7;
const int VOICE_PAD = 8;
const int VOICE_RISER = 9;
const int VOICE_BOOM = 10;
const int VOICE_SWELL = 11;

// One note of a pattern: start offset and length in seconds, frequency in Hz.
struct Note {
  int voice;
  float start_offset;
  float length;
  float frequency;
  float level;
  float pan;
};

Note make_note(int voice, float length, float frequency, float level, float pan) {
  Note n;
  n.voice = voice;
  n.start_offset = 0.0;
  n.length = length;
  n.frequency = frequency;
  n.level = level;
  n.pan = pan;
  return n;
}

// Track 0: the kick, on the kick pattern.
bool kick_note(int b, int step, float v, inout Note n) {
  float level = kick_level(b, step);
  if (level <= 0.0) return false;
  n = make_note(VOICE_KICK, 0.62, 54.0 + 1.5 * sin(float(b % 8)), level * v * 1.10, 0.0);
  return true;
}

// Track 1: the membrane hits on the backbeat and in fills.
bool membrane_note(int b, int step, int s, bool quiet, float v, inout Note n) {
  float level = 0.0;
  if (s == SECTION_ENDING) {
  } else if (s == SECTION_INTRO) {
    if (b >= 6 && (step == 4 || step == 12)) level = 0.22;
  } else if (s == 4) {
    if (step >= 8) level = 0.25 + 0.55 * float(step - 8) / 7.0;
    if (step == 4) level = 0.40;
  } else if (quiet) {
    if (step == 12) level = 0.45;
    if (step == 4) level = 0.28;
  } else {
    if (step == 4) level = 0.72;
    if (step == 12) level = 0.92;
    if ((step == 7 || step == 15) && b % 4 == 2) level = 0.14;
    if (step >= 13 && b % 4 == 3) level = max(level, 0.16 + 0.28 * float(step - 13) / 2.0);
    if (is_fill_bar(b) && step >= 12) level = max(level, 0.30 + 0.60 * float(step - 12) / 3.0);
  }
  if (level <= 0.0) return false;
  float f0 = 176.0 * (1.0 + (rand1(b * 17 + step) - 0.5) * 0.035);
  n = make_note(VOICE_MEMBRANE, 0.30, f0, level * v * 0.95, 0.02);
  return true;
}

// Track 2: plucked chord tones.
bool pluck_note(int b, int step, int s, int root, int third, bool quiet, float v, float beat,
                inout Note n) {
  int offset = 0;
  float len = 0.0;
  float level = 0.0;
  if (s == SECTION_ENDING) {
    if (step == 0) { offset = 7; len = 10.5; level = 0.09; }
  } else if (s == SECTION_INTRO) {
    if (step == 0) { offset = 7; len = 1.4; level = 0.17; }
    if (b >= 5 && step == 8) { offset = third; len = 0.8; level = 0.13; }
  } else if (quiet) {
    if (step == 0) { offset = third; len = 1.6; level = 0.16; }
    if (step == 8) { offset = 7; len = 0.9; level = 0.12; }
  } else {
    if (step == 0) { offset = third; len = 1.1; level = 0.18; }
    if (step == 6) { offset = 7; len = 0.7; level = 0.14; }
    if (step == 10) { offset = 12; len = 0.6; level = 0.12; }
    if (step == 14 && b % 4 == 2) { offset = third; len = 0.5; level = 0.10; }
  }
  if (level <= 0.0) return false;
  n = make_note(VOICE_PLUCK, len * beat + 0.35, note_frequency(root + 36 + offset),
                level * v, 0.08);
  return true;
}

// Track 3: the hats.
bool hat_note(int b, int step, int s, bool quiet, float v, int seed, inout Note n) {
  float level = 0.0;
  if (s == SECTION_INTRO) {
    if (b >= 4 && step % 4 == 2) level = 0.11;
  } else if (s == SECTION_ENDING) {
  } else if (quiet) {
    if (step % 2 == 0) level = 0.075;
  } else {
    level = step % 2 == 0 ? 0.22 : 0.085;
    if (step % 4 == 2) level += 0.05;
    if (is_fill_bar(b) && step >= 12) level += 0.06 * float(step - 11);
  }
  if (level <= 0.0) return false;
  float pan = (step % 2 == 0 ? -0.22 : 0.22) + (rand1(seed + 5) - 0.5) * 0.14;
  n = make_note(VOICE_HAT, 0.085, 0.0, level * v, pan);
  return true;
}

// Track 5: a crash on the first step of the marked bars.
bool crash_note(int b, int step, float v, inout Note n) {
  bool crash = b == 10 || b == 41 || b == 53 || b == 58 || b == 63 || b == 74 || b == 85 ||
               b == 89;
  if (!crash || step != 0) return false;
  n = make_note(VOICE_CRASH, 2.0, 0.0, 0.10 * v, (rand1(b * 23) - 0.5) * 0.4);
  return true;
}

// Track 6: the plucked-string bass line.
bool string_bass_note(int b, int step, int s, int root, bool quiet, float v, float beat,
                      inout Note n) {
  int note = root;
  float len = 0.0;
  float level = 0.0;
  if (s == SECTION_INTRO) {
    if (b >= 8 && step == 0) { len = 1.8; level = 0.70; }
  } else if (s == SECTION_ENDING) {
    if (step == 0) { len = 11.0; level = 1.05; }
  } else if (s == 4) {
    if (step == 0) { len = 1.9; level = 0.88; }
    if (step == 8) { len = 0.9; level = 0.72; }
  } else if (quiet) {
    if (step == 0) { len = 2.1; level = 0.80; }
    if (step == 10 && s != 6) { len = 0.5; level = 0.50; }
  } else {
    if (step == 0) { len = 0.58; level = 1.05; }
    if (step == 3) { len = 0.24; level = 0.55; }
    if (step == 6) { len = 0.30; level = 0.66; }
    if (step == 8) { len = 0.48; level = 0.92; }
    if (step == 10 && b % 4 == 2) { note = root + 7; len = 0.20; level = 0.52; }
    if (step == 11) { len = 0.20; level = 0.56; }
    if (step == 14) { len = 0.18; level = 0.60; }
    if (step == 15 && b % 2 == 1) { note = root + 7; len = 0.14; level = 0.44; }
  }
  if (level <= 0.0) return false;
  n = make_note(VOICE_STRING, len * beat + 0.14, note_frequency(note), level * v * 1.10,
                0.0);
  return true;
}

// Tracks 7 to 9: the keys, one chord tone each.
bool keys_note(int track, int b, int step, int s, int root, int third, bool quiet, float v,
               float beat, inout Note n) {
  float len = 0.0;
  float level = 0.0;
  if (s == SECTION_INTRO) {
    if (b >= 2 && step == 0) { len = 0.9; level = 0.34; }
    if (b >= 5 && step == 8) { len = 0.5; level = 0.26; }
  } else if (s == SECTION_ENDING) {
    if (step == 0) { len = 11.0; level = 0.40; }
  } else if (quiet) {
    if (step == 0) { len = 1.2; level = 0.38; }
    if (step == 8 && b % 2 == 0) { len = 0.6; level = 0.28; }
  } else {
    if (step == 0) { len = 0.42; level = 0.36; }
    if (step % 4 == 2) { len = 0.24; level = 0.28; }
  }
  if (level <= 0.0) return false;
  int k = track - 7;
  int note = root + 24 + (k == 1 ? third : (k == 2 ? 7 : 0));
  float pan = k == 0 ? -0.34 : (k == 1 ? 0.34 : 0.0);
  n = make_note(VOICE_KEYS, len * beat + 0.30, note_frequency(note), level * v, pan);
  n.start_offset = 0.006 * float(k);
  return true;
}

// Track 10: the plucked lead of the lead sections.
bool lead_note(int b, int step, int s, int root, int third, float v, float beat, inout Note n) {
  bool playing = (s == 5 && b >= 66) || s == 7 || (s == 9 && b >= 86);
  if (!playing) return false;
  int offset = -1;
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
  if (offset < 0) return false;
  float len = step == 0 ? 1.6 : 0.9;
  n = make_note(VOICE_PLUCK, len * beat + 0.55, note_frequency(root + 36 + offset),
                0.30 * v, 0.04);
  return true;
}

// Track 11: the bells.
bool bell_note(int b, int step, int s, int root, bool quiet, float v, float beat, inout Note n) {
  int offset = -1;
  float level = 0.0;
  float len = 0.0;
  if (s == SECTION_INTRO) {
    if (b >= 3 && step % 4 == 0) {
      offset = (step == 0 || step == 8) ? 0 : 12;
      level = 0.16;
      len = 0.35;
    }
  } else if (quiet) {
    if (step % 2 == 0) {
      offset = step % 4 == 0 ? 0 : 7;
      level = 0.13;
      len = 0.22;
    }
  } else if (s == 2 || s == 7) {
    if (step % 4 == 2) {
      offset = step % 8 == 2 ? 7 : 12;
      level = 0.07;
      len = 0.18;
    }
  }
  if (offset < 0) return false;
  float pan = step % 4 == 0 ? -0.58 : (step % 4 == 2 ? 0.58 : 0.0);
  n = make_note(VOICE_BELL, len * beat + 0.16, note_frequency(root + 36 + offset),
                level * v, pan);
  return true;
}

// Tracks 12 to 14: the pad, one chord tone each.
bool pad_note(int track, int b, int step, int s, int root, int third, float v, float beat,
              inout Note n) {
  if (step != 0) return false;
  int octave = s == SECTION_INTRO ? 36 : (s == SECTION_ENDING ? 0 : 24);
  float level;
  if (s == SECTION_INTRO) level = b <= 3 ? 0.55 : 0.42;
  else if (s == SECTION_ENDING) level = 0.72;
  else if (s == 3) level = 0.62;
  else if (s == 6 || s == 8) level = 0.46;
  else if (s == 4) level = 0.40 + 0.05 * float(b - 58);
  else if (is_lead(s)) level = 0.40;
  else level = 0.36;
  int k = track - 12;
  int note = root + octave + (k == 1 ? third : (k == 2 ? 7 : 0));
  float pan = k == 0 ? -0.45 : (k == 1 ? 0.45 : 0.0);
  float len = s == SECTION_ENDING ? 11.0 : 2.25;
  n = make_note(VOICE_PAD, len * beat, note_frequency(note), level * v, pan);
  return true;
}

// Track 15: risers, the swell and the booms on the first step of the marked bars.
bool effect_note(int b, int step, inout Note n) {
  if (step != 0) return false;
  int voice = VOICE_RISER;
  float len;
  float level;
  if (b == 8) { len = 2.0; level = 0.30; }
  else if (b == 9) { voice = VOICE_SWELL; len = 1.6; level = 0.26; }
  else if (b == 17) { len = 1.6; level = 0.26; }
  else if (b == 40) { len = 1.6; level = 0.28; }
  else if (b == 52) { len = 1.8; level = 0.30; }
  else if (b == 57) { len = 1.6; level = 0.26; }
  else if (b == 62) { len = 1.2; level = 0.24; }
  else if (b == 70) { len = 1.5; level = 0.26; }
  else if (b == 79) { len = 1.6; level = 0.26; }
  else if (b == 84) { len = 1.4; level = 0.24; }
  else if (b == 88) { voice = VOICE_BOOM; len = 1.4; level = 0.45; }
  else if (b == 89) { voice = VOICE_BOOM; len = 3.0; level = 0.70; }
  else return false;
  n = make_note(voice, len, 0.0, level, 0.0);
  return true;
}

// Looks up the pattern of a track at (song bar b, step). v is the note's velocity and seed its
// random seed; beat is the length of a beat in seconds. Returns false when no note starts.
bool pattern_note(int track, int b, int step, float v, int seed, float beat, out Note n) {
  n = make_note(0, 0.0, 0.0, 0.0, 0.0);
  if (!in_song(b, step)) return false;
  int s = section_of(b);
  int root = chord_root(b);
  int third = chord_third(b);
  bool quiet = is_quiet(s);

  if (track == 0) return kick_note(b, step, v, n);
  if (track == 1) return membrane_note(b, step, s, quiet, v, n);
  if (track == 2) return pluck_note(b, step, s, root, third, quiet, v, beat, n);
  if (track == 3) return hat_note(b, step, s, quiet, v, seed, n);
  if (track == 5) return crash_note(b, step, v, n);
  if (track == 6) return string_bass_note(b, step, s, root, quiet, v, beat, n);
  if (track >= 7 && track <= 9) return keys_note(track, b, step, s, root, third, quiet, v, beat, n);
  if (track == 10) return lead_note(b, step, s, root, third, v, beat, n);
  if (track == 11) return bell_note(b, step, s, root, quiet, v, beat, n);
  if (track >= 12 && track <= 14) return pad_note(track, b, step, s, root, third, v, beat, n);
  if (track == 15) return effect_note(b, step, n);
  return false;
}
