// Mastering: pass 2 (seven-band equalizer, reflections, echo, ducking, widening, fades) and
// pass 3 (soft limiter, dither, crackle, silent tail).

const int FIR_TAPS = 511;
const int FIR_HALF = 255;
const int FIR_KERNELS = 6;
const float FIR_CUTOFFS[6] = float[](60.0, 150.0, 400.0, 1000.0, 3000.0, 6500.0);
// Each invocation of pass 2 filters four consecutive frames, so that every dry sample and every
// tap it loads serves four frames; the per-frame sums keep their tap order.
const int MASTER_FRAMES_PER_INVOCATION = 4;
const int MASTER_GROUP_FRAMES = 64 * MASTER_FRAMES_PER_INVOCATION;
const int WINDOW_FRAMES = MASTER_GROUP_FRAMES + FIR_TAPS - 1;

const int REFLECTION_DELAYS[8] = int[](1489, 2251, 3407, 4271, 5417, 7151, 9157, 11177);
const float REFLECTION_GAINS[8] = float[](0.040, 0.034, 0.028, 0.024, 0.019, 0.015, 0.012, 0.009);
const float ECHO_GAINS[3] = float[](0.060, 0.030, 0.015);
const int ECHO_DELAY = 18000;

shared float sharedTaps[FIR_KERNELS * FIR_TAPS];
shared float sharedSums[FIR_KERNELS];
// Dry mix of the frames the group's filters read: frames base - 510 .. base + 255.
shared vec2 sharedDry[WINDOW_FRAMES];

vec2 dry(int frame) {
  if (frame < 0 || frame >= uFrameCount) return vec2(0.0);
  return vec2(float(accum[2 * frame]), float(accum[2 * frame + 1])) / FIXED_POINT_SCALE;
}

// Band gains of an equalizer profile: bands below 60 Hz .. 1000 Hz in lo, the rest in hi.
void profile_gains(int profile, out vec4 lo, out vec3 hi) {
  if (profile == 1) { lo = vec4(0.33, 1.74, 0.96, 3.00); hi = vec3(2.09, 1.84, 1.55); }
  else if (profile == 2) { lo = vec4(0.38, 1.77, 1.04, 2.27); hi = vec3(1.11, 1.21, 1.51); }
  else if (profile == 3) { lo = vec4(0.31, 1.63, 1.00, 2.86); hi = vec3(3.04, 2.19, 1.99); }
  else if (profile == 4) { lo = vec4(0.26, 0.57, 0.59, 4.19); hi = vec3(2.28, 1.45, 0.84); }
  else if (profile == 5) { lo = vec4(0.35, 1.79, 1.10, 1.94); hi = vec3(1.29, 1.51, 1.51); }
  else if (profile == 6) { lo = vec4(0.51, 1.49, 0.82, 1.26); hi = vec3(0.49, 1.45, 0.71); }
  else { lo = vec4(1.0); hi = vec3(1.0); }
}

int profile_of_bar(int n) {
  if (n <= 5) return 0;
  if (n <= 9) return 1;
  if (n <= 12) return 2;
  if (n <= 20) return 3;
  if (n <= 28) return 4;
  if (n <= 45) return 5;
  return 6;
}

void build_filter_bank() {
  uint lane = gl_LocalInvocationID.x;
  for (int i = int(lane); i < FIR_TAPS; i += 64) {
    float x = float(i - FIR_HALF);
    float w = 0.54 - 0.46 * cos(TWO_PI * float(i) / 510.0);
    for (int k = 0; k < FIR_KERNELS; ++k) {
      float c = FIR_CUTOFFS[k] / SAMPLE_RATE;
      float y = 2.0 * c * x;
      float sinc = abs(y) < 1e-6 ? 1.0 : sin(PI * y) / (PI * y);
      sharedTaps[k * FIR_TAPS + i] = 2.0 * c * sinc * w;
    }
  }
  barrier();
  if (lane < uint(FIR_KERNELS)) {
    float sum = 0.0;
    for (int i = 0; i < FIR_TAPS; ++i) sum += sharedTaps[int(lane) * FIR_TAPS + i];
    sharedSums[lane] = max(sum, 1e-7);
  }
  barrier();
  for (int i = int(lane); i < FIR_TAPS; i += 64) {
    for (int k = 0; k < FIR_KERNELS; ++k) {
      sharedTaps[k * FIR_TAPS + i] = sharedTaps[k * FIR_TAPS + i] / sharedSums[k];
    }
  }
}

// Everything of pass 2 after the filter bank, for one frame.
void master_frame(int frame, vec2 y0, vec2 y1, vec2 y2, vec2 y3, vec2 y4, vec2 y5, vec2 delayed) {
  float t = float(frame) / SAMPLE_RATE;
  float barSeconds = 4.0 * (60.0 / uBpm);
  int n = min(int(t / barSeconds), uBars - 1);
  int section = section_of(song_bar(n));

  vec2 b0 = y0;
  vec2 b1 = y1 - y0;
  vec2 b2 = y2 - y1;
  vec2 b3 = y3 - y2;
  vec2 b4 = y4 - y3;
  vec2 b5 = y5 - y4;
  vec2 b6 = delayed - y5;

  int profile = profile_of_bar(n);
  vec4 lo;
  vec3 hi;
  profile_gains(profile, lo, hi);
  if (n >= 1 && profile_of_bar(n - 1) != profile) {
    vec4 plo;
    vec3 phi;
    profile_gains(profile_of_bar(n - 1), plo, phi);
    float a = smooth_step(-0.5, 0.5, t - float(n) * barSeconds);
    lo = mix(plo, lo, a);
    hi = mix(phi, hi, a);
  }
  if (n + 1 <= 50 && profile_of_bar(n + 1) != profile) {
    vec4 nlo;
    vec3 nhi;
    profile_gains(profile_of_bar(n + 1), nlo, nhi);
    float a = smooth_step(-0.5, 0.5, -(float(n + 1) * barSeconds - t));
    lo = mix(lo, nlo, a);
    hi = mix(hi, nhi, a);
  }
  float m = 1.0 + 0.05 * sin(TWO_PI * 0.035 * t);
  lo.w *= m;
  hi.x *= mix(1.0, m, 0.6);

  vec2 out_ = b0 * lo.x + b1 * lo.y + b2 * lo.z + b3 * lo.w + b4 * hi.x + b5 * hi.y + b6 * hi.z;
  float L = out_.x;
  float R = out_.y;

  vec2 reflections = vec2(0.0);
  for (int k = 0; k < 8; ++k) {
    int d = REFLECTION_DELAYS[k];
    float a = REFLECTION_GAINS[k];
    if (frame - d >= 0) {
      vec2 now = dry(frame - d);
      vec2 before = dry(frame - d - 1);
      reflections += a * (0.24 * now + 0.35 * (now - before));
    }
    int cross = frame - d - 29 - 7 * k;
    if (cross >= 0) {
      vec2 c = dry(cross);
      reflections += vec2(a * 0.45 * c.y, a * 0.45 * c.x);
    }
  }
  reflections *= is_groove(section) ? 0.80 : 1.05;
  L += reflections.x;
  R += reflections.y;

  for (int k = 0; k < 3; ++k) {
    int at = frame - ECHO_DELAY * (k + 1);
    if (at < 0) continue;
    vec2 e = dry(at);
    float a = ECHO_GAINS[k];
    if (k == 1) {
      L += a * e.x;
      R += a * e.y;
    } else {
      L += a * e.y;
      R += a * e.x;
    }
  }

  float stepSeconds = barSeconds / 16.0;
  int globalStep = int(floor(t / stepSeconds));
  float duck = 1.0;
  for (int back = 0; back < 5; ++back) {
    int st = globalStep - back;
    if (st < 0 || st / 16 > LAST_NOTE_BAR) continue;
    float k = kick_level(song_bar(st / 16), st % 16);
    float at = float(st / 16) * barSeconds + float(st % 16) * stepSeconds;
    if (k > 0.0 && at <= t) duck = duck * (1.0 - 0.30 * k * exp(-10.0 * (t - at)));
  }
  float duckGain = mix(1.0, duck, 0.85);
  L *= duckGain;
  R *= duckGain;

  vec2 d11 = dry(frame - 11);
  vec2 d23 = dry(frame - 23);
  vec2 d721 = dry(frame - 721);
  float M = (L + R) / 2.0;
  float S = 1.15 * (L - R) / 2.0 + 0.08 * (d11.x - d11.y) - 0.04 * (d23.x - d23.y) +
            0.16 * (M - (d721.x + d721.y) / 2.0);
  L = M + S;
  R = M - S;

  float length = float(uFrameCount) / uSampleRate;
  float fade = smooth_step(0.0, 0.08, t) * (1.0 - smooth_step(length - 5.0, length - 4.0, t));
  outFrames[frame] = vec2(L * fade, R * fade);
}

// Pass 2 for the group of 256 frames starting at frame groupBase.
void master_pass(int groupBase) {
  build_filter_bank();
  uint lane = gl_LocalInvocationID.x;
  for (int i = int(lane); i < WINDOW_FRAMES; i += 64) {
    sharedDry[i] = dry(groupBase - (FIR_TAPS - 1) + i);
  }
  barrier();
  int frame0 = groupBase + MASTER_FRAMES_PER_INVOCATION * int(lane);
  if (frame0 >= uFrameCount) return;

  // y[k] = sum over taps i of tap[k][i] * dry(frame - i), summed in tap order; component f of
  // each vec4 belongs to frame0 + f, and w3 .. w0 hold dry(frame0 - i) .. dry(frame0 + 3 - i).
  int local0 = frame0 - groupBase + (FIR_TAPS - 1);
  vec4 l0 = vec4(0.0), l1 = vec4(0.0), l2 = vec4(0.0), l3 = vec4(0.0), l4 = vec4(0.0),
       l5 = vec4(0.0);
  vec4 r0 = vec4(0.0), r1 = vec4(0.0), r2 = vec4(0.0), r3 = vec4(0.0), r4 = vec4(0.0),
       r5 = vec4(0.0);
  vec2 w0 = sharedDry[local0 + 3];
  vec2 w1 = sharedDry[local0 + 2];
  vec2 w2 = sharedDry[local0 + 1];
  vec2 w3 = sharedDry[local0];
  for (int i = 0; i < FIR_TAPS; ++i) {
    vec4 dl = vec4(w3.x, w2.x, w1.x, w0.x);
    vec4 dr = vec4(w3.y, w2.y, w1.y, w0.y);
    float t0 = sharedTaps[i];
    float t1 = sharedTaps[FIR_TAPS + i];
    float t2 = sharedTaps[2 * FIR_TAPS + i];
    float t3 = sharedTaps[3 * FIR_TAPS + i];
    float t4 = sharedTaps[4 * FIR_TAPS + i];
    float t5 = sharedTaps[5 * FIR_TAPS + i];
    l0 += t0 * dl; r0 += t0 * dr;
    l1 += t1 * dl; r1 += t1 * dr;
    l2 += t2 * dl; r2 += t2 * dr;
    l3 += t3 * dl; r3 += t3 * dr;
    l4 += t4 * dl; r4 += t4 * dr;
    l5 += t5 * dl; r5 += t5 * dr;
    w0 = w1;
    w1 = w2;
    w2 = w3;
    // After the last tap the value is not used; the index stays inside the window.
    w3 = sharedDry[max(local0 - i - 1, 0)];
  }
  for (int f = 0; f < MASTER_FRAMES_PER_INVOCATION; ++f) {
    int frame = frame0 + f;
    if (frame >= uFrameCount) return;
    master_frame(frame, vec2(l0[f], r0[f]), vec2(l1[f], r1[f]), vec2(l2[f], r2[f]),
                 vec2(l3[f], r3[f]), vec2(l4[f], r4[f]), vec2(l5[f], r5[f]),
                 sharedDry[local0 + f - FIR_HALF]);
  }
}

void finish_pass(int frame) {
  if (frame >= uFrameCount) return;
  float t = float(frame) / SAMPLE_RATE;
  float length = float(uFrameCount) / uSampleRate;
  if (t >= length - 4.0) {
    outFrames[frame] = vec2(0.0);
    return;
  }
  vec2 x = outFrames[frame] * 8.0;
  float L = 0.96 * soft_tanh(0.45 * x.x);
  float R = 0.96 * soft_tanh(0.45 * x.y);
  L += 0.0016 * noise(frame, 901);
  R += 0.0016 * noise(frame, 902);
  if (rand1(frame / 7) > 0.9992) {
    float c = (rand1(frame + 5) - 0.5) * 0.06;
    L += c;
    R += 0.8 * c;
  }
  outFrames[frame] = vec2(L, R);
}
