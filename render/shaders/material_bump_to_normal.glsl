#version 430 core
// Turns the heights (w) of a bump texture into tangent-space unit normals
// (xyz), in place. Neighbours wrap around the edges like the texture does.
// Texels are rewritten while their neighbours are read, but only xyz changes,
// so every height read is the generator's.

layout(local_size_x = 8, local_size_y = 8) in;

layout(rgba16f, binding = 0) uniform image2D uBump;
uniform float uStrength;

void main() {
  ivec2 size = imageSize(uBump);
  ivec2 texel = ivec2(gl_GlobalInvocationID.xy);
  if (texel.x >= size.x || texel.y >= size.y) return;
  float hl = imageLoad(uBump, ivec2((texel.x + size.x - 1) % size.x, texel.y)).w;
  float hr = imageLoad(uBump, ivec2((texel.x + 1) % size.x, texel.y)).w;
  float hd = imageLoad(uBump, ivec2(texel.x, (texel.y + size.y - 1) % size.y)).w;
  float hu = imageLoad(uBump, ivec2(texel.x, (texel.y + 1) % size.y)).w;
  float h = imageLoad(uBump, texel).w;
  vec2 g = vec2(hr - hl, hu - hd) * 0.5 * float(size.x);
  vec3 normal = normalize(vec3(-g * uStrength, 1.0));
  imageStore(uBump, texel, vec4(normal, h));
}
