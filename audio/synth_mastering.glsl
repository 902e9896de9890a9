// Mastering: pass 2 (seven-band equalizer, reflections, echo, ducking, widening, fades) and
// pass 3 (soft limiter, dither, crackle, silent tail).

const int FIR_TAPS = 511;
const int FIR_HALF = 255;
const int FIR_KERNELS = 6;
const float FIR_CUTOFFS[6] = float[](60.0, 150.0, 400.0, 1000.0, 3000.0, 6500.0);
const int WINDOW_FRAMES = 64 + FIR_TAPS - 1;

const int REFLECTION_DELAYS[8] = int[](1489, 2251, 3407, 4271, 5417, 7151, 9157, 11177);
const float REFLECTION_GAINS[8] = float[](0.040, 0.034, 0.028, 0.024, 0.019, 0.015, 0.012, 0.009);
const float ECHO_GAINS[3] = float[](0.060, 0.030, 0.015);
const int ECHO_DELAY = 18000;

shared float sharedTaps[FIR_KERNELS * FIR_TAPS];
shared float sharedSums[FIR_KERNELS];
// Dry mix of the frames the group's filters read: frames base - 510 .. base + 63.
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

void master_pass(int frame, int groupBase) {
  build_filter_bank();
  uint lane = gl_LocalInvocationID.x;
  for (int i = int(lane); i < WINDOW_FRAMES; i += 64) {
    sharedDry[i] = dry(groupBase - (FIR_TAPS - 1) + i);
  }
  barrier();
  if (frame >= uFrameCount) return;

  float t = float(frame) / SAMPLE_RATE;
  float barSeconds = 4.0 * (60.0 / uBpm);
  int n = min(int(t / barSeconds), uBars - 1);
  int section = section_of(song_bar(n));

  // Filter bank: y[k] = sum over taps i of tap[k][i] * dry(frame - i), summed in tap order.
  int local = frame - groupBase + (FIR_TAPS - 1);
  vec2 y[FIR_KERNELS];
  for (int k = 0; k < FIR_KERNELS; ++k) y[k] = vec2(0.0);
  for (int i = 0; i < FIR_TAPS; ++i) {
    vec2 d = sharedDry[local - i];
    for (int k = 0; k < FIR_KERNELS; ++k) y[k] += sharedTaps[k * FIR_TAPS + i] * d;
  }
  vec2 delayed = sharedDry[local - FIR_HALF];
  vec2 b0 = y[0];
  vec2 b1 = y[1] - y[0];
  vec2 b2 = y[2] - y[1];
  vec2 b3 = y[3] - y[2];
  vec2 b4 = y[4] - y[3];
  vec2 b5 = y[5] - y[4];
  vec2 b6 = delayed - y[5];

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
