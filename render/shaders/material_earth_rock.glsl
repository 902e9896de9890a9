// Material 1: earth and rock colours over the stony relief of material 0
// (at its full height range): sand, rust, moss and weathered tops.
void main() {
  ivec2 texel = texel_of_invocation();
  if (texel.x < 0) return;
  vec2 uv = texel_uv(texel);
  StoneRelief relief = stone_relief(uv);
  float h = relief.height;
  float dist = relief.distance;
  float c = relief.fine;
  const uint P = STONE_SEED;
  float f = fbm(uv + vec2(3.7, 1.3), 4, 4, P + 503u);
  float g = fbm(uv + vec2(7.1, 5.3), 5, 4, P + 601u);
  float m = fbm(uv + vec2(8.9, 2.7), 6, 3, P + 701u);

  float sand = smoothstep(0.50, 0.78, f);
  float oxide = smoothstep(0.58, 0.82, g) * smoothstep(0.34, 0.64, f);
  float moss = smoothstep(0.56, 0.80, m) * (1.0 - smoothstep(0.30, 0.72, h)) *
               smoothstep(0.40, 0.72, smoothstep(0.45, 0.95, dist));
  float tops = smoothstep(0.52, 0.86, h + 0.14 * c) * smoothstep(0.30, 0.52, f);
  float grey = 1.0 - smoothstep(0.24, 0.52, f);

  vec3 colour = mix(vec3(0.115, 0.105, 0.094), vec3(0.405, 0.378, 0.330), smoothstep(0.10, 0.82, h));
  colour = mix(colour, vec3(0.335, 0.355, 0.370), 0.22 * grey);
  colour = mix(colour, vec3(0.545, 0.475, 0.350), 0.60 * sand);
  colour = mix(colour, vec3(0.575, 0.550, 0.480), 0.55 * tops);
  colour = mix(colour, vec3(0.395, 0.205, 0.110), 0.50 * oxide);
  colour = mix(colour, vec3(0.190, 0.285, 0.120), 0.80 * moss);

  colour *= 1.0 - 0.42 * smoothstep(0.38, 0.90, dist);
  colour *= 0.94 + 0.12 * c;
  colour = clamp(0.5 * colour + 0.5, 0.0, 1.0);
  store_texel(texel, vec4(colour, 1.0), h);
}
