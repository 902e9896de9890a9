#version 430 core
// The sky behind everything: the equirectangular night-sky texture along each pixel's view ray,
// with a bright disc, a hot core and a soft glow in the direction of every light.

in vec2 vScreen;

const int MAX_LIGHTS = 64;
uniform sampler2D uBackgroundTexture;
uniform int uLightCount;
uniform vec3 uLightDirections[MAX_LIGHTS];
uniform vec3 uLightColors[MAX_LIGHTS];
uniform float uLightDiskRadius;  // angular radius of a light's disc
uniform vec3 uCameraRight;
uniform vec3 uCameraUp;
uniform vec3 uCameraForward;
uniform float uTanHalfFov;
uniform float uAspect;

out vec4 fragColor;

const float PI = 3.14159265359;

void main() {
  vec3 dir = normalize(uCameraForward + uCameraRight * (vScreen.x * uAspect * uTanHalfFov) +
                       uCameraUp * (vScreen.y * uTanHalfFov));
  vec2 uv = vec2(atan(dir.y, dir.x) / (2.0 * PI) + 0.5, asin(clamp(dir.z, -1.0, 1.0)) / PI + 0.5);
  vec3 colour = texture(uBackgroundTexture, uv).rgb;
  float R = uLightDiskRadius;
  for (int i = 0; i < uLightCount; ++i) {
    vec3 L = normalize(uLightDirections[i]);
    float a = acos(clamp(dot(dir, L), -1.0, 1.0));
    float disk = 1.0 - smoothstep(0.65 * R, R, a);
    float core = 1.0 - smoothstep(0.0, 0.35 * R, a);
    float glow = exp(-(a / (2.5 * R)) * (a / (2.5 * R)));
    colour += uLightColors[i] * (0.9 * disk + 0.8 * core + 0.10 * glow);
  }
  fragColor = vec4(clamp(colour, 0.0, 1.0), 1.0);
}
