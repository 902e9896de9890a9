// Material 3: the night sky as an equirectangular map (u azimuth, v
// elevation): a faint bright band around the horizon, darker below it and
// toward the poles, mottled by 3-D value noise so that it wraps in azimuth.
const uint SKY_SEED = 0x6C8E9CF5u;
const vec3 SKY_DEEP = vec3(0.006, 0.014, 0.040);
const vec3 SKY_BAND = vec3(0.050, 0.120, 0.250);

float lattice_value(ivec3 p) {
  uint z = uint(p.x) * 0x27d4eb2du + uint(p.y) * 0x165667b1u + uint(p.z) * 0x9e3779b1u;
  z = z * (z + 0x45d9f3bu);
  z ^= z >> 13;
  uint r = z * 0x85ebca6bu;
  return float(r & 0xffffu) / 65535.0;
}

float value_noise_3d(vec3 p, uint seed) {
  vec3 cell = floor(p);
  vec3 f = p - cell;
  vec3 w = f * f * (3.0 - 2.0 * f);
  ivec3 i = ivec3(cell);
  i.x = int(uint(i.x) + seed);
  float v000 = lattice_value(i);
  float v100 = lattice_value(i + ivec3(1, 0, 0));
  float v010 = lattice_value(i + ivec3(0, 1, 0));
  float v110 = lattice_value(i + ivec3(1, 1, 0));
  float v001 = lattice_value(i + ivec3(0, 0, 1));
  float v101 = lattice_value(i + ivec3(1, 0, 1));
  float v011 = lattice_value(i + ivec3(0, 1, 1));
  float v111 = lattice_value(i + ivec3(1, 1, 1));
  float near = mix(mix(v000, v100, w.x), mix(v010, v110, w.x), w.y);
  float far = mix(mix(v001, v101, w.x), mix(v011, v111, w.x), w.y);
  return mix(near, far, w.z);
}

// Octaves of 3-D value noise at doubling frequency and halving weight,
// normalised by the total weight so that the sum stays in [0, 1].
float fractal_3d(vec3 p, int octaves, uint seed) {
  float sum = 0.0;
  float total = 0.0;
  float weight = 1.0;
  float frequency = 1.0;
  for (int j = 0; j < octaves; ++j) {
    sum += value_noise_3d(p * frequency, seed + uint(j) * GOLDEN) * weight;
    total += weight;
    weight *= 0.5;
    frequency *= 2.0;
  }
  return sum / total;
}

void main() {
  ivec2 texel = texel_of_invocation();
  if (texel.x < 0) return;
  vec2 uv = texel_uv(texel);
  float azimuth = (uv.x - 0.5) * TAU;
  float elevation = (uv.y - 0.5) * PI;
  vec3 direction = vec3(cos(elevation) * cos(azimuth), cos(elevation) * sin(azimuth), sin(elevation));

  float spread = 4.5 * abs(direction.z);
  float band = exp(-spread * spread);
  float coarse = fractal_3d(2.2 * direction + vec3(3.1, 7.4, 1.9), 4, SKY_SEED);
  float fine = fractal_3d(5.0 * direction + vec3(11.0, 2.0, 6.0), 3, SKY_SEED + 17u);
  vec3 colour = mix(SKY_DEEP, SKY_BAND, band) * (0.82 + 0.34 * (coarse - 0.5) + 0.10 * (fine - 0.5));

  colour *= 1.0 - 0.30 * smoothstep(0.0, 0.35, -direction.z);
  colour = max(colour, 0.0);
  colour = mix(colour, SKY_DEEP, 0.85 * smoothstep(0.75, 1.0, abs(direction.z)));
  store_texel(texel, vec4(clamp(colour, 0.0, 1.0), 1.0), 0.5);
}
