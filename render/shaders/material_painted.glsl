// Material 2: off-white paint with stains, cracks and scratches. Stains,
// cracks and scratches also dull the reflectivity; the surface is flat.
const uint PAINT_SEED = 0x6C8E9CF5u;

void main() {
  ivec2 texel = texel_of_invocation();
  if (texel.x < 0) return;
  vec2 uv = texel_uv(texel);
  float t = 1.0 / float(imageSize(uDiffuse).x);
  const uint P = PAINT_SEED;

  float a = fbm(uv, 4, 5, P + 11u);
  float w = fbm(uv, 3, 5, P + 23u);
  float y = fbm(uv * vec2(5.0, 2.0), 4, 4, P + 37u);
  float b = fbm(uv, 96, 3, P + 51u);
  float c = fbm(uv, 150, 3, P + 67u);

  vec3 colour = mix(vec3(0.86, 0.84, 0.80), vec3(0.96, 0.94, 0.90), smoothstep(0.22, 0.78, a)) *
                (0.97 + 0.06 * fbm(uv, 11, 3, P + 83u));
  colour *= 1.0 + 0.045 * min(sin(TAU * (2.0 * uv.x + uv.y) + 5.0 * w), 0.0);

  // Stains.
  float s1 = smoothstep(0.67, 0.92, w + 0.045 * (b - 0.5) + 0.03 * (c - 0.5));
  float s2 = smoothstep(0.67, 0.92, y + 0.03 * (b - 0.5)) * smoothstep(0.50, 0.85, w);
  colour = mix(colour, vec3(0.205, 0.170, 0.130), 0.26 * s1);
  colour = mix(colour, vec3(0.290, 0.255, 0.205), 0.14 * s2);
  colour *= 1.0 - 0.05 * s1 - 0.03 * s2;

  float s3 = smoothstep(0.80, 0.92, c) * smoothstep(0.35, 0.68, w);
  colour = mix(colour, vec3(0.360, 0.330, 0.285), 0.24 * s3);
  float dull = 0.45 * s3;

  // Cracks.
  float crack = (1.0 - smoothstep(0.0, 0.018, abs(b - 0.5))) * (0.35 + 0.65 * smoothstep(0.35, 0.72, w));
  colour *= 1.0 - 0.08 * crack;
  dull = max(dull, 0.55 * crack);

  // Scratches: short straight lines with tapered ends, wrapped around the tile.
  for (int k = 0; k < 16; ++k) {
    uint s = P + uint(k) * GOLDEN;
    vec2 centre = vec2(cell_value(ivec2(k, 3), s), cell_value(ivec2(k, 5), s));
    float angle = TAU * cell_value(ivec2(k, 7), s);
    vec2 e = vec2(cos(angle), sin(angle));
    vec2 n = vec2(-e.y, e.x);
    float half_length = mix(0.035, 0.16, cell_value(ivec2(k, 11), s));
    float width = (0.45 + 1.35 * cell_value(ivec2(k, 13), s)) * t;
    vec2 d = uv - centre;
    d -= floor(d + 0.5);
    float along = dot(d, e);
    float across = dot(d, n);
    float dist = length(vec2(across, max(abs(along) - half_length, 0.0)));
    float line = (1.0 - smoothstep(width / 2.0, width, dist)) *
                 (1.0 - smoothstep(0.68 * half_length, half_length, abs(along)));
    bool deep = cell_value(ivec2(k, 17), s) < 0.35;
    colour *= 1.0 - line * (deep ? 0.40 : 0.20);
    dull = max(dull, line * (deep ? 0.70 : 0.60));
  }

  colour *= 0.97 + 0.06 * c;
  colour = clamp(colour, 0.0, 1.0);
  float reflectivity = 1.0 - 0.75 * clamp(dull, 0.0, 1.0);
  store_texel(texel, vec4(colour, reflectivity), 0.5);
}
