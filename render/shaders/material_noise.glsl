// The noise of the material generators (after material_prelude.glsl and
// mix_hash.glsl). It tiles with its period, so every texture repeats
// seamlessly.

// A value in [0, 1) for the integer cell (i, j).
float cell_value(ivec2 cell, uint seed) {
  uint h = mix_hash(uint(cell.x) * 0x8da6b343u ^ uint(cell.y) * 0xd8163841u ^ seed);
  return float(h >> 8) * (1.0 / 16777216.0);
}

int wrap_cell(int i, int period) {
  int r = i % period;
  return r < 0 ? r + period : r;
}

// Value noise over a period-by-period lattice on the unit square.
float tiling_noise(vec2 p, int period, uint seed) {
  vec2 q = fract(p) * float(period);
  vec2 cell = floor(q);
  vec2 f = fract(q);
  vec2 w = f * f * (3.0 - 2.0 * f);
  int x0 = wrap_cell(int(cell.x), period);
  int y0 = wrap_cell(int(cell.y), period);
  int x1 = wrap_cell(int(cell.x) + 1, period);
  int y1 = wrap_cell(int(cell.y) + 1, period);
  float v00 = cell_value(ivec2(x0, y0), seed);
  float v10 = cell_value(ivec2(x1, y0), seed);
  float v01 = cell_value(ivec2(x0, y1), seed);
  float v11 = cell_value(ivec2(x1, y1), seed);
  return mix(mix(v00, v10, w.x), mix(v01, v11, w.x), w.y);
}

// Octaves of tiling noise, each at twice the period and half the weight of
// the one before, normalised by the total weight.
float fbm(vec2 p, int period, int octaves, uint seed) {
  float sum = 0.0;
  float total = 0.0;
  float weight = 1.0;
  for (int j = 0; j < octaves; ++j) {
    sum += tiling_noise(p, period << j, seed + uint(j) * GOLDEN) * weight;
    total += weight;
    weight *= 0.5;
  }
  return sum / total;
}

// Cellular noise with one jittered feature point per cell of a
// period-by-period lattice: x is the distance to the nearest feature (in cell
// units), y the cells' values averaged with a Gaussian falloff.
vec2 cellular(vec2 p, int period, uint seed) {
  float n = float(period);
  float nearest = 1e30;
  float weighted = 0.0;
  float total = 0.0;
  for (int j = 0; j < period; ++j) {
    for (int i = 0; i < period; ++i) {
      ivec2 c = ivec2(i, j);
      vec2 feature = vec2(c) + vec2(cell_value(c, seed), cell_value(c, seed ^ 0x85ebca6bu));
      vec2 d = feature - p * n;
      d -= n * floor(d / n + 0.5);
      float len = length(d);
      nearest = min(nearest, len);
      float w = exp(-8.0 * len * len);
      weighted += cell_value(c, seed + 0x27d4eb2fu) * w;
      total += w;
    }
  }
  return vec2(nearest, weighted / total);
}

// The stony relief shared by the white surface and the earth and rock
// material: the height before its final compression, and the noises the
// colouring reuses.
struct StoneRelief {
  float height;    // in [0, 1]
  float distance;  // to the nearest stone centre
  float fine;      // the finest noise layer
};

const uint STONE_SEED = 0x51ED270Bu;

StoneRelief stone_relief(vec2 uv) {
  const uint P = STONE_SEED;
  vec2 warp = vec2(fbm(uv + vec2(0.13, 0.71), 3, 3, P + 11u),
                   fbm(uv + vec2(0.91, 0.37), 3, 3, P + 29u)) - 0.5;
  vec2 q = uv + 0.18 * warp;
  vec2 cells = cellular(q, 6, P + 101u);
  float stones = (1.0 - smoothstep(0.0, 0.92, cells.x)) * mix(0.45, 1.0, cells.y);
  float a = fbm(q, 10, 5, P + 211u);
  float b = fbm(uv, 42, 4, P + 307u);
  float c = fbm(uv, 156, 3, P + 401u);
  float ridge = 1.0 - abs(2.0 * b - 1.0);
  float h = 0.46 * stones + 0.30 * a + 0.15 * b + 0.09 * mix(c, ridge, 0.55);
  h = clamp((h - 0.08) * 1.32, 0.0, 1.0);
  return StoneRelief(h, cells.x, c);
}

// The texel of this invocation, or (-1, -1) outside the image.
ivec2 texel_of_invocation() {
  ivec2 texel = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(uDiffuse);
  if (texel.x >= size.x || texel.y >= size.y) return ivec2(-1);
  return texel;
}

vec2 texel_uv(ivec2 texel) { return (vec2(texel) + 0.5) / vec2(imageSize(uDiffuse)); }

void store_texel(ivec2 texel, vec4 diffuse, float height) {
  imageStore(uDiffuse, texel, diffuse);
  imageStore(uBump, texel, vec4(0.0, 0.0, 0.0, height));
}
