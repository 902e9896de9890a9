#version 430 core
// The final image: a disc blur of uBlurRadius pixels of uImage, a vignette toward the corners,
// and the fade to black.
in vec2 vUv;
out vec4 fragColor;

uniform sampler2D uImage;
uniform vec2 uImageSize;
uniform float uBlurRadius;
uniform float uFade;

const float VIGNETTE_STRENGTH = 0.35;
const float VIGNETTE_INNER = 0.45;
const float VIGNETTE_OUTER = 0.90;

void main() {
  vec4 c;
  if (uBlurRadius <= 0.0) {
    c = texture(uImage, vUv);
  } else {
    // The radius never exceeds 8 here (larger ones are halved away first), so at most 17 x 17
    // taps are looked at.
    vec2 texel = 1.0 / uImageSize;
    int n = int(ceil(uBlurRadius));
    float radius2 = uBlurRadius * uBlurRadius;
    vec4 sum = vec4(0.0);
    float taken = 0.0;
    for (int y = -n; y <= n; ++y) {
      for (int x = -n; x <= n; ++x) {
        if (float(x * x + y * y) <= radius2) {
          sum += texture(uImage, vUv + vec2(float(x), float(y)) * texel);
          taken += 1.0;
        }
      }
    }
    c = sum / taken;
  }
  float vignette =
      1.0 - VIGNETTE_STRENGTH * smoothstep(VIGNETTE_INNER, VIGNETTE_OUTER, length(vUv - 0.5));
  float keep = 1.0 - clamp(uFade, 0.0, 1.0);
  fragColor = vec4(c.rgb * vignette * keep, c.a);
}
