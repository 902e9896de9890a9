// Material 0: a white surface with stony relief; the height is compressed
// into [0.25, 0.75].
void main() {
  ivec2 texel = texel_of_invocation();
  if (texel.x < 0) return;
  float h = stone_relief(texel_uv(texel)).height;
  h = 0.5 + (h - 0.5) * 0.5;
  store_texel(texel, vec4(1.0), h);
}
