#version 430
// Music synthesizer: renders the whole piece in four passes selected by uPass.
//   0: clear the mix accumulators and the output
//   1: render every note into the fixed-point accumulators (one invocation per note slot)
//   2: band-split mastering of the dry mix into the output
//   3: limiter, dither, crackle and the silent tail
#ifndef BASS_KERNEL
#define BASS_KERNEL 0
#endif
// Test hook: when defined, pass 1 renders this track only.
#ifndef SYNTH_ONLY_TRACK
#define SYNTH_ONLY_TRACK (-1)
#endif

layout(local_size_x = 64) in;

layout(std430, binding = 0) buffer SynthOutput { vec2 outFrames[]; };
layout(std430, binding = 1) buffer SynthAccumulators { int accum[]; };
// Per-note oscillator and filter state carried from one chunk of a note to the next.
layout(std430, binding = 2) buffer SynthNoteState { float noteState[]; };
// One plucked-string delay line per bass note slot.
layout(std430, binding = 3) buffer SynthDelayLines { float delayLines[]; };

uniform float uSampleRate;
uniform int uFrameCount;
uniform int uPass;
uniform float uBpm;
uniform int uBars;
// First invocation index of this dispatch (a pass is split into several dispatches).
uniform int uInvocationOffset;
// Which chunk of every note pass 1 renders in this dispatch.
uniform int uChunk;

// Frames of one note rendered by one invocation per dispatch; keeps every loop far below the
// iteration limits of software drivers and every dispatch short.
const int NOTE_CHUNK_FRAMES = 16384;
const int NOTE_STATE_FLOATS = 32;
const int DELAY_LINE_FLOATS = 1024;
