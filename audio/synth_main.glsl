// Entry point: one invocation per four frames (passes 0, 2 and 3) or per note slot (pass 1).

// Note slots are numbered track-major so that neighbouring invocations run the same voice;
// the accumulated result does not depend on the numbering.
const int SLOTS_PER_TRACK = 51 * STEPS_PER_BAR;
const int SLOT_COUNT = SLOTS_PER_TRACK * TRACKS;

void render_slot(int g) {
  if (g < 0 || g >= SLOT_COUNT) return;
  int track = g / SLOTS_PER_TRACK;
  int bar = (g % SLOTS_PER_TRACK) / STEPS_PER_BAR;
  int step = g % STEPS_PER_BAR;
  if (bar > LAST_NOTE_BAR || track == 4) return;
  if (SYNTH_ONLY_TRACK >= 0 && track != SYNTH_ONLY_TRACK) return;
#if BASS_KERNEL
  if (track != 6) return;
#else
  if (track == 6) return;
#endif
  int b = song_bar(bar);
  float beat = 60.0 / uBpm;
  float v = 0.93 + 0.14 * rand1(b * 977 + step * 131 + track * 17 + 7);
  int seed = int(rand1(b * 733 + step * 97 + track * 31 + 3) * 90000.0);
  float start = float(bar) * (4.0 * beat) + float(step) * (0.25 * beat) +
                (rand1(bar * 313 + step * 71 + track * 29 + 11) - 0.5) * 0.006;
  if (step % 2 == 1) start += 0.004;

  Note n;
  if (!pattern_note(track, b, step, v, seed, beat, n)) return;
  start += n.start_offset;
  int first = max(0, int(floor(start * uSampleRate)));
  int last = min(uFrameCount, int(floor((start + n.length) * uSampleRate)));
  int begin = first + uChunk * NOTE_CHUNK_FRAMES;
  int end = min(last, begin + NOTE_CHUNK_FRAMES);
  if (begin >= end) return;
  bool fresh = uChunk == 0;
  gStateBase = g * NOTE_STATE_FLOATS;

  if (n.voice == VOICE_KICK) voice_kick(n, start, seed, fresh, begin, end);
  else if (n.voice == VOICE_MEMBRANE) voice_membrane(n, start, seed, fresh, begin, end);
  else if (n.voice == VOICE_PLUCK) voice_pluck(n, start, seed, fresh, begin, end);
  else if (n.voice == VOICE_HAT) voice_hat(n, start, seed, fresh, begin, end);
  else if (n.voice == VOICE_CRASH) voice_crash(n, start, seed, fresh, begin, end);
#if BASS_KERNEL
  else if (n.voice == VOICE_STRING)
    voice_string(n, start, seed, fresh, first, begin, end, (bar * STEPS_PER_BAR + step) *
                                                              DELAY_LINE_FLOATS);
#endif
  else if (n.voice == VOICE_KEYS) voice_keys(n, start, seed, fresh, begin, end);
  else if (n.voice == VOICE_BELL) voice_bell(n, start, fresh, begin, end);
  else if (n.voice == VOICE_PAD) voice_pad(n, start, seed, fresh, begin, end);
  else voice_effect(n, start, seed, fresh, begin, end);
}

void main() {
  int index = uInvocationOffset + int(gl_GlobalInvocationID.x);
  // The per-frame passes give each group of 64 invocations 256 frames.
  int groupBase = (uInvocationOffset / 64 + int(gl_WorkGroupID.x)) * MASTER_GROUP_FRAMES;
  int lane = int(gl_LocalInvocationID.x);
  if (uPass == 0) {
    for (int f = 0; f < MASTER_FRAMES_PER_INVOCATION; ++f) {
      int frame = groupBase + 64 * f + lane;
      if (frame < uFrameCount) {
        accum[2 * frame] = 0;
        accum[2 * frame + 1] = 0;
        outFrames[frame] = vec2(0.0);
      }
    }
  } else if (uPass == 1) {
    render_slot(index);
  } else if (uPass == 2) {
    master_pass(groupBase);
  } else if (uPass == 3) {
    for (int f = 0; f < MASTER_FRAMES_PER_INVOCATION; ++f) finish_pass(groupBase + 64 * f + lane);
  }
}
