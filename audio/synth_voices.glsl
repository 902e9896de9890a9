// Voices: each renders the frames [begin, end) of one note. A note longer than one chunk is
// rendered by several dispatches; its running state lives in noteState between them.

int gStateBase = 0;

float load_state(int i) { return noteState[gStateBase + i]; }
void store_state(int i, float value) { noteState[gStateBase + i] = value; }
// A state value as the previous chunk left it, or zero for the note's first chunk.
float resume_state(bool fresh, int i) { return fresh ? 0.0 : load_state(i); }
// A filter's two state values at slots i and i + 1, or zeros for the note's first chunk.
vec2 resume_filter(bool fresh, int i) {
  return fresh ? vec2(0.0) : vec2(load_state(i), load_state(i + 1));
}
void store_filter(int i, vec2 pair) {
  store_state(i, pair.x);
  store_state(i + 1, pair.y);
}

void accumulate(int frame, float left, float right) {
  if (frame < 0 || frame >= uFrameCount) return;
  int l = accumulator_units(left);
  int r = accumulator_units(right);
  // Adding zero changes nothing; skipping it saves most atomics in the quiet tails.
  if (l != 0) atomicAdd(accum[2 * frame], l);
  if (r != 0) atomicAdd(accum[2 * frame + 1], r);
}

float advance_phase(float phase, float increment) {
  precise float p = phase + increment;
  return p - floor(p);
}

float one_pole(inout float state, float x, float cutoff) {
  precise float s = state + (x - state) * min(1.0, TWO_PI * cutoff * DT);
  state = s;
  return s;
}

float blep_saw(float ph, float d) {
  float corr = 0.0;
  if (ph < d) {
    float x = ph / d;
    corr = 2.0 * x - x * x - 1.0;
  } else if (ph > 1.0 - d) {
    float x = (ph - 1.0) / d;
    corr = x * x + 2.0 * x + 1.0;
  }
  return 2.0 * ph - 1.0 - corr;
}

// State-variable low-pass; s holds the two integrator states.
float svf_lowpass(inout vec2 s, float x, float cutoff, float q) {
  float g = tan(PI * clamp(cutoff, 20.0, 0.45 * SAMPLE_RATE) / SAMPLE_RATE);
  float k = 1.0 / max(q, 0.4);
  precise float band = (s.x + g * (x - s.y)) / (1.0 + g * (g + k));
  precise float low = s.y + g * band;
  s = vec2(2.0 * band - s.x, 2.0 * low - s.y);
  return low;
}

float note_time(int frame, float start) { return float(frame) / SAMPLE_RATE - start; }

void voice_kick(Note n, float start, int seed, bool fresh, int begin, int end) {
  float f0 = n.frequency;
  float ph1 = resume_state(fresh, 0);
  float ph2 = resume_state(fresh, 1);
  float lp = resume_state(fresh, 2);
  for (int frame = begin; frame < end; ++frame) {
    float t = note_time(frame, start);
    precise float inc1 = f0 * (1.0 + 1.7 * exp(-42.0 * t) + 0.10 * exp(-6.0 * t)) * DT;
    precise float inc2 = 0.5 * f0 * DT;
    ph1 = advance_phase(ph1, inc1);
    ph2 = advance_phase(ph2, inc2);
    float body = sin(TWO_PI * ph1) * exp(-5.2 * t);
    float sub = sin(TWO_PI * ph2) * exp(-3.0 * t);
    float nz = noise(frame, seed);
    float click = (nz - one_pole(lp, nz, 3500.0)) * exp(-160.0 * t);
    float s = soft_tanh(1.40 * (1.55 * body + 0.16 * sub + 0.55 * click)) * n.level * 0.92 *
              release_env(t, n.length);
    accumulate(frame, s, s);
  }
  store_state(0, ph1);
  store_state(1, ph2);
  store_state(2, lp);
}

const float MEMBRANE_RATIO[10] = float[](1.000000, 1.593340, 2.135555, 2.295455, 2.653063,
                                         2.917083, 3.155545, 3.500119, 3.647407, 4.058932);
const int MEMBRANE_ORDER[10] = int[](0, 1, 2, 0, 3, 1, 4, 2, 5, 0);
const float MEMBRANE_ZERO[10] = float[](2.404826, 3.831706, 5.135622, 5.520078, 6.380162,
                                        7.015587, 7.588342, 8.417244, 8.771484, 9.761023);

float bessel_j(int order, float x) {
  float u = x / 2.0;
  float term = 1.0;
  for (int i = 1; i <= order; ++i) term = term * u / float(i);
  float sum = term;
  for (int j = 1; j <= 14; ++j) {
    term = term * (-(u * u) / float(j * (j + order)));
    sum += term;
  }
  return sum;
}

void voice_membrane(Note n, float start, int seed, bool fresh, int begin, int end) {
  float r0 = rand1(seed + 101), r1 = rand1(seed + 137), r2 = rand1(seed + 173);
  float r3 = rand1(seed + 209), r4 = rand1(seed + 241), r5 = rand1(seed + 277);
  float r6 = rand1(seed + 313), r7 = rand1(seed + 349), r8 = rand1(seed + 383);
  float fundamental = n.frequency * (0.93 + 0.14 * r0);
  float d0 = (0.11 + 0.10 * r1) / 1.5;
  float radius = 0.05 + 0.55 * r2;
  float angle = TWO_PI * r3;
  float hardness = (0.30 + 0.70 * clamp(n.level / 0.95, 0.0, 1.0)) * (0.55 + 0.45 * r4);
  float nc = 2100.0 + 3600.0 * r5;
  float nd = (0.07 + 0.12 * r6) / 1.5;
  float na = 0.50 + 0.55 * r7;
  vec2 gains = pan_gains(n.pan + (r8 - 0.5) * 0.03);

  float amp[12];
  float inc[12];
  float decay[12];
  float phase[12];
  float env[12];
  for (int k = 0; k < 10; ++k) {
    float ratio = MEMBRANE_RATIO[k];
    int order = MEMBRANE_ORDER[k];
    float detune = 1.0 + (rand1(seed + 211 + 13 * k) - 0.5) * 0.022;
    float shape = bessel_j(order, MEMBRANE_ZERO[k] * radius);
    if (order > 0) shape *= cos(float(order) * angle + 2.1 * rand1(seed + 307 + 7 * k));
    amp[k] = 0.50 * shape / ratio * (1.0 + 0.45 * hardness * (ratio - 1.0));
    float tau = d0 / (0.55 + 0.45 * ratio * ratio) * (0.85 + 0.30 * rand1(seed + 401 + 11 * k));
    decay[k] = exp(-DT / max(tau, 0.01));
    precise float increment = fundamental * ratio * detune * DT;
    inc[k] = increment;
  }
  for (int j = 0; j < 2; ++j) {
    float freq = (j == 0 ? 360.0 : 545.0) * (0.90 + 0.22 * rand1(seed + 433 + 19 * j));
    amp[10 + j] = 0.06 + 0.07 * rand1(seed + 463 + 23 * j);
    float tau = (0.045 + 0.055 * rand1(seed + 491 + 29 * j)) / 1.5;
    decay[10 + j] = exp(-DT / max(tau, 0.02));
    precise float increment = freq * DT;
    inc[10 + j] = increment;
  }
  for (int k = 0; k < 12; ++k) {
    phase[k] = resume_state(fresh, k);
    env[k] = fresh ? 1.0 : load_state(12 + k);
  }
  float follower = resume_state(fresh, 24);
  float l1 = resume_state(fresh, 25);
  float l2 = resume_state(fresh, 26);
  float lb = resume_state(fresh, 27);
  float attack = min(1.0, TWO_PI * 1200.0 * DT);
  float followerDecay = exp(-DT / max(nd, 0.02));

  for (int frame = begin; frame < end; ++frame) {
    float t = note_time(frame, start);
    float m = 0.0;
    for (int k = 0; k < 12; ++k) {
      phase[k] = advance_phase(phase[k], inc[k]);
      precise float e = env[k] * decay[k];
      env[k] = e;
      m += amp[k] * sin(TWO_PI * phase[k]) * e;
    }
    float am = abs(m);
    if (am > follower) {
      follower += (am - follower) * attack;
    } else {
      follower = follower * followerDecay;
    }
    float na_ = noise(frame, seed + 53);
    float v1 = one_pole(l1, na_, nc);
    float v2 = one_pole(l2, v1, 0.35 * nc);
    float band = v1 - v2;
    float high = na_ - v1;
    float nb = noise(frame, seed + 71);
    float click = (nb - one_pole(lb, nb, 6000.0)) * exp(-t * (380.0 + 1700.0 * hardness));
    float s = (0.80 * m + (0.95 * band + 1.60 * high) * follower * na +
               click * (0.15 + 0.28 * hardness)) * n.level * release_env(t, n.length);
    accumulate(frame, s * gains.x, s * gains.y);
  }
  for (int k = 0; k < 12; ++k) {
    store_state(k, phase[k]);
    store_state(12 + k, env[k]);
  }
  store_state(24, follower);
  store_state(25, l1);
  store_state(26, l2);
  store_state(27, lb);
}

void voice_pluck(Note n, float start, int seed, bool fresh, int begin, int end) {
  float u = 1.0 + (rand1(seed) - 0.5) * 0.005;
  vec2 gains = pan_gains(n.pan);
  float ph1 = resume_state(fresh, 0);
  float ph2 = resume_state(fresh, 1);
  float ph3 = resume_state(fresh, 2);
  vec2 svf = resume_filter(fresh, 3);
  for (int frame = begin; frame < end; ++frame) {
    float t = note_time(frame, start);
    precise float fv = n.frequency * (1.0 + 0.0035 * sin(TWO_PI * 5.1 * t + 0.4) *
                                                smooth_step(0.08, 0.40, t));
    precise float d1 = fv * DT;
    precise float d2 = fv * u * DT;
    precise float d3 = 0.5 * fv * DT;
    ph1 = advance_phase(ph1, d1);
    ph2 = advance_phase(ph2, d2);
    ph3 = advance_phase(ph3, d3);
    float x = 0.78 * sin(TWO_PI * ph1) + 0.10 * blep_saw(ph2, d2) +
              0.16 * sin(TWO_PI * ph3);
    float y = svf_lowpass(svf, x, 850.0 + 1300.0 * exp(-4.0 * t), 0.70);
    float s = soft_tanh(1.25 * y) * (1.0 - exp(-45.0 * t)) * exp(-1.35 * t) * n.level * 0.55 *
              release_env(t, n.length);
    accumulate(frame, s * gains.x, s * gains.y);
  }
  store_state(0, ph1);
  store_state(1, ph2);
  store_state(2, ph3);
  store_filter(3, svf);
}

void voice_hat(Note n, float start, int seed, bool fresh, int begin, int end) {
  float u = 1.0 + (rand1(seed) - 0.5) * 0.034;
  vec2 gains = pan_gains(n.pan);
  float la = resume_state(fresh, 0);
  float lb = resume_state(fresh, 1);
  for (int frame = begin; frame < end; ++frame) {
    float t = note_time(frame, start);
    float w = TWO_PI * t * u;
    float partials = sin(3140.0 * w + 0.2) + 0.80 * sin(4230.0 * w + 1.1) +
                     0.62 * sin(5560.0 * w + 2.2) + 0.46 * sin(7120.0 * w + 0.7) +
                     0.32 * sin(8890.0 * w + 1.8) + 0.22 * sin(11200.0 * w + 2.7);
    float nz = noise(frame, seed);
    float a = one_pole(la, nz, 5200.0);
    float b = one_pole(lb, nz, 2600.0);
    float s = (0.26 * partials + 0.58 * (a - b) + 0.52 * (nz - a)) * (1.0 - exp(-2800.0 * t)) *
              exp(-38.0 * t) * n.level * release_env(t, n.length);
    accumulate(frame, s * gains.x, s * gains.y);
  }
  store_state(0, la);
  store_state(1, lb);
}

void voice_crash(Note n, float start, int seed, bool fresh, int begin, int end) {
  vec2 gains = pan_gains(n.pan);
  float lpl = resume_state(fresh, 0);
  float lpr = resume_state(fresh, 1);
  for (int frame = begin; frame < end; ++frame) {
    float t = note_time(frame, start);
    float nl = noise(frame, seed);
    float nr = noise(frame, seed + 37);
    float hl = nl - one_pole(lpl, nl, 3500.0);
    float hr = nr - one_pole(lpr, nr, 3500.0);
    float w = TWO_PI * t;
    float partials = sin(4230.0 * w + 0.7) + 0.7 * sin(6310.0 * w + 1.8) +
                     0.5 * sin(8470.0 * w + 2.9) + 0.4 * sin(11300.0 * w + 0.3);
    float envelope = (1.0 - exp(-200.0 * t)) * exp(-2.2 * t);
    float scale = envelope * n.level * release_env(t, n.length);
    float left = (0.55 * hl + 0.16 * partials) * scale;
    float right = (0.55 * hr + 0.16 * partials) * scale;
    accumulate(frame, left * gains.x, right * gains.y);
  }
  store_state(0, lpl);
  store_state(1, lpr);
}

#if BASS_KERNEL
void voice_string(Note n, float start, int seed, bool fresh, int first, int begin, int end,
                  int lineBase) {
  float f = n.frequency;
  int len = string_line_length(f);
  if (fresh) {
    float lp = 0.0;
    float sum = 0.0;
    for (int i = 0; i < len; ++i) {
      lp += (noise(seed * 3571 + i, seed + 11) - lp) * 0.055;
      float value = 0.975 * lp + 0.025 * (2.0 * float(i) / float(len) - 1.0);
      delayLines[lineBase + i] = value;
      sum += value;
    }
    float mean = sum / float(len);
    float squares = 0.0;
    for (int i = 0; i < len; ++i) {
      float value = delayLines[lineBase + i] - mean;
      delayLines[lineBase + i] = value;
      squares += value * value;
    }
    float rms = max(sqrt(squares / float(len)), 1e-4);
    for (int i = 0; i < len; ++i) delayLines[lineBase + i] = delayLines[lineBase + i] / rms;
  }
  float fc = max(f, 20.0);
  float decayTime = 2.0 * clamp(pow(55.0 / fc, 0.35), 0.70, 1.80);
  float loss = exp(-6.907755 / (decayTime * fc));
  float click = noise(first + seed, seed + 5);
  float drift = float(seed & 31);
  vec2 gains = pan_gains(n.pan);

  int p = fresh ? 0 : int(load_state(0));
  vec2 svf1 = resume_filter(fresh, 1);
  vec2 svf2 = resume_filter(fresh, 3);
  float ph1 = resume_state(fresh, 5);
  float ph2 = resume_state(fresh, 6);
  float ph3 = resume_state(fresh, 7);
  float prevY = resume_state(fresh, 8);
  float prevZ = resume_state(fresh, 9);
  for (int frame = begin; frame < end; ++frame) {
    float t = note_time(frame, start);
    int q = p + 1 == len ? 0 : p + 1;
    float outv = delayLines[lineBase + p];
    float next = delayLines[lineBase + q];
    delayLines[lineBase + p] = (0.36 * outv + 0.64 * next) * loss;
    p = q;
    float f1 = svf_lowpass(svf1, outv, 520.0, 0.68);
    float f2 = svf_lowpass(svf2, outv, 140.0 + 60.0 * exp(-8.0 * t), 1.30);
    float c1 = -5.0 + 1.8 * sin(TWO_PI * 0.045 * t + drift);
    float c2 = 1.8 * sin(TWO_PI * 0.061 * t + drift + 1.7);
    float c3 = 5.0 + 1.8 * sin(TWO_PI * 0.053 * t + drift + 3.1);
    precise float d1 = f * exp2(c1 / 1200.0) * DT;
    precise float d2 = f * exp2(c2 / 1200.0) * DT;
    precise float d3 = f * exp2(c3 / 1200.0) * DT;
    ph1 = advance_phase(ph1, d1);
    ph2 = advance_phase(ph2, d2);
    ph3 = advance_phase(ph3, d3);
    float sines = 0.27 * sin(TWO_PI * ph1) + 0.24 * sin(TWO_PI * ph2) + 0.27 * sin(TWO_PI * ph3);
    float y = soft_tanh(1.12 * (0.40 * f1 + 0.50 * f2 + 0.58 * sines +
                                0.04 * click * exp(-240.0 * t))) *
              0.60 * smooth_step(0.0, 0.003, t) * release_env(t, n.length);
    precise float z = y - prevY + 0.9995 * prevZ;
    prevY = y;
    prevZ = z;
    accumulate(frame, z * n.level * gains.x, z * n.level * gains.y);
  }
  store_state(0, float(p));
  store_filter(1, svf1);
  store_filter(3, svf2);
  store_state(5, ph1);
  store_state(6, ph2);
  store_state(7, ph3);
  store_state(8, prevY);
  store_state(9, prevZ);
}
#endif

void voice_keys(Note n, float start, int seed, bool fresh, int begin, int end) {
  float u = 1.0 + (rand1(seed) - 0.5) * 0.005;
  precise float fu = n.frequency * u;
  precise float d1 = fu * DT;
  precise float d2 = 2.004 * fu * DT;
  precise float d3 = 0.5 * fu * DT;
  vec2 gains = pan_gains(n.pan);
  float ph1 = resume_state(fresh, 0);
  float ph2 = resume_state(fresh, 1);
  float ph3 = resume_state(fresh, 2);
  vec2 svf = resume_filter(fresh, 3);
  for (int frame = begin; frame < end; ++frame) {
    float t = note_time(frame, start);
    ph1 = advance_phase(ph1, d1);
    ph2 = advance_phase(ph2, d2);
    ph3 = advance_phase(ph3, d3);
    float x = 0.80 * sin(TWO_PI * ph1) + 0.14 * sin(TWO_PI * ph2) + 0.20 * sin(TWO_PI * ph3);
    float y = svf_lowpass(svf, x, 700.0 + 1600.0 * exp(-5.0 * t) + 350.0 * n.level, 0.75);
    float s = (soft_tanh(1.15 * y) * (1.0 - exp(-70.0 * t)) * exp(-2.6 * t) * n.level * 0.78 +
               noise(frame, seed + 3) * exp(-110.0 * t) * 0.025 * n.level) *
              release_env(t, n.length);
    accumulate(frame, s * gains.x, s * gains.y);
  }
  store_state(0, ph1);
  store_state(1, ph2);
  store_state(2, ph3);
  store_filter(3, svf);
}

void voice_bell(Note n, float start, bool fresh, int begin, int end) {
  vec2 gains = pan_gains(n.pan);
  float ph1 = resume_state(fresh, 0);
  float ph2 = resume_state(fresh, 1);
  vec2 svf = resume_filter(fresh, 2);
  precise float d1 = n.frequency * DT;
  precise float d2 = 2.005 * n.frequency * DT;
  for (int frame = begin; frame < end; ++frame) {
    float t = note_time(frame, start);
    ph1 = advance_phase(ph1, d1);
    ph2 = advance_phase(ph2, d2);
    float x = 0.70 * sin(TWO_PI * ph1) + 0.20 * sin(TWO_PI * ph2);
    float y = svf_lowpass(svf, x, 1200.0 + 1900.0 * exp(-11.0 * t), 0.80);
    float s = y * (1.0 - exp(-320.0 * t)) * exp(-6.0 * t) * n.level * 0.55 *
              release_env(t, n.length);
    accumulate(frame, s * gains.x, s * gains.y);
  }
  store_state(0, ph1);
  store_state(1, ph2);
  store_filter(2, svf);
}

void voice_pad(Note n, float start, int seed, bool fresh, int begin, int end) {
  vec2 gains = pan_gains(n.pan);
  float wobble = float(seed % 16);
  float ph1 = resume_state(fresh, 0);
  float ph2 = resume_state(fresh, 1);
  float ph3 = resume_state(fresh, 2);
  float ph4 = resume_state(fresh, 3);
  vec2 svf = resume_filter(fresh, 4);
  for (int frame = begin; frame < end; ++frame) {
    float t = note_time(frame, start);
    precise float fv = n.frequency * (1.0 + 0.0026 * sin(TWO_PI * 0.09 * t + wobble));
    precise float d1 = fv * DT;
    precise float d2 = 1.004 * fv * DT;
    precise float d3 = 0.996 * fv * DT;
    precise float d4 = 0.5 * fv * DT;
    ph1 = advance_phase(ph1, d1);
    ph2 = advance_phase(ph2, d2);
    ph3 = advance_phase(ph3, d3);
    ph4 = advance_phase(ph4, d4);
    float x = 0.20 * (blep_saw(ph1, d1) + 0.85 * blep_saw(ph2, d2) + 0.85 * blep_saw(ph3, d3) +
                      0.55 * sin(TWO_PI * ph1) + 0.25 * sin(TWO_PI * ph4));
    float y = svf_lowpass(svf, x, 900.0 + 350.0 * sin(TWO_PI * 0.05 * t + 1.5), 0.62);
    float s = y * (1.0 - exp(-1.5 * t)) * (1.0 - smooth_step(0.86 * n.length, n.length, t)) *
              n.level;
    accumulate(frame, s * gains.x, s * gains.y);
  }
  store_state(0, ph1);
  store_state(1, ph2);
  store_state(2, ph3);
  store_state(3, ph4);
  store_filter(4, svf);
}

void voice_effect(Note n, float start, int seed, bool fresh, int begin, int end) {
  vec2 gains = pan_gains(n.pan);
  float ph = resume_state(fresh, 0);
  float lpl = resume_state(fresh, 1);
  float lpr = resume_state(fresh, 2);
  for (int frame = begin; frame < end; ++frame) {
    float t = note_time(frame, start);
    float x = clamp(t / max(n.length, 0.01), 0.0, 1.0);
    if (n.voice == VOICE_RISER) {
      precise float inc = 140.0 * exp2(2.6 * x) * DT;
      ph = advance_phase(ph, inc);
      float tone = 0.30 * sin(TWO_PI * ph) + 0.14 * sin(TWO_PI * 2.01 * ph);
      float cutoff = 400.0 + 3200.0 * x;
      float nl = noise(frame, seed);
      float nr = noise(frame, seed + 11);
      float hl = nl - one_pole(lpl, nl, cutoff);
      float hr = nr - one_pole(lpr, nr, cutoff);
      float tremolo = 0.6 + 0.4 * sin(TWO_PI * 6.0 * t);
      float left = (tone + 0.7 * hl * tremolo) * x * x * n.level;
      float right = (tone + 0.7 * hr * tremolo) * x * x * n.level;
      accumulate(frame, left * gains.x, right * gains.y);
    } else if (n.voice == VOICE_BOOM) {
      precise float inc = (24.0 + 58.0 * exp(-2.6 * t)) * DT;
      ph = advance_phase(ph, inc);
      float s = soft_tanh(1.4 * (sin(TWO_PI * ph) * exp(-1.5 * t) +
                                 0.35 * noise(frame, seed) * exp(-5.0 * t))) *
                n.level * release_env(t, n.length);
      accumulate(frame, s, s);
    } else {
      float nl = noise(frame, seed);
      float nr = noise(frame, seed + 19);
      float hl = nl - one_pole(lpl, nl, 4200.0);
      float hr = nr - one_pole(lpr, nr, 4200.0);
      float envelope = x * x * (1.0 - smooth_step(0.94, 1.0, x));
      float left = 0.5 * hl * envelope * n.level;
      float right = 0.5 * hr * envelope * n.level;
      accumulate(frame, left * gains.x, right * gains.y);
    }
  }
  store_state(0, ph);
  store_state(1, lpl);
  store_state(2, lpr);
}
