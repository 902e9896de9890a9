#version 430 core
// Halves uImage: each output pixel is the mean of four bilinear taps half a source texel from
// its centre, which together cover the 2 x 2 source pixels under it.
in vec2 vUv;
out vec4 fragColor;

uniform sampler2D uImage;

void main() {
  vec2 texel = 1.0 / vec2(textureSize(uImage, 0));
  fragColor = 0.25 * (texture(uImage, vUv + vec2(-0.5, -0.5) * texel) +
                      texture(uImage, vUv + vec2(0.5, -0.5) * texel) +
                      texture(uImage, vUv + vec2(-0.5, 0.5) * texel) +
                      texture(uImage, vUv + vec2(0.5, 0.5) * texel));
}
