// One mip level of a material texture from the level above it: each texel is
// the mean of its four parents. The image format comes from the FORMAT
// define placed before this text.
layout(local_size_x = 8, local_size_y = 8) in;

layout(FORMAT, binding = 0) readonly uniform image2D uSource;
layout(FORMAT, binding = 1) writeonly uniform image2D uTarget;

void main() {
  ivec2 texel = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(uTarget);
  if (texel.x >= size.x || texel.y >= size.y) return;
  ivec2 parent = texel * 2;
  vec4 sum = imageLoad(uSource, parent) + imageLoad(uSource, parent + ivec2(1, 0)) +
             imageLoad(uSource, parent + ivec2(0, 1)) + imageLoad(uSource, parent + ivec2(1, 1));
  imageStore(uTarget, texel, sum * 0.25);
}
