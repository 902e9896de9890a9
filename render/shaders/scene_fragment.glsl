#version 430 core
// Bump-mapped diffuse and specular light from every light, dimmed by the analytic soft shadows
// of the lighting header (spliced in after the version line), and a Fresnel-weighted
// reflection.

in vec3 vColor;
in vec3 vWorldNormal;
in vec3 vWorldPosition;
in vec3 vWorldTangent;
in vec2 vUv;
flat in uint vObject;

uniform vec3 uLightColors[MAX_LIGHTS];
uniform vec3 uCameraPos;
uniform sampler2D uBumpTexture;     // unit tangent-space normal in xyz
uniform sampler2D uDiffuseTexture;  // colour in rgb, reflectivity in a

out vec4 fragColor;

const vec3 AMBIENT = vec3(0.18, 0.20, 0.24);
const float FRESNEL_AT_NORMAL = 0.05;
const float REFLECTION_STRENGTH = 0.7;
const float SPECULAR_SCALE = 23.0;
const float SPECULAR_EXPONENT = 32.0;
const float BUMP_LOD_BIAS = -1.0;

// The shading normal from the bump texel at uv in the frame (T, B, N); N where the texture is
// empty.
vec3 bump_normal(vec2 uv, vec3 T, vec3 B, vec3 N) {
  vec3 texel = texture(uBumpTexture, uv, BUMP_LOD_BIAS).xyz;
  if (dot(texel, texel) <= 1e-8) return N;
  return normalize(T * texel.x + B * texel.y + N * texel.z);
}

void main() {
  vec3 N = normalize(vWorldNormal);
  vec3 V = normalize(uCameraPos - vWorldPosition);

  // Four taps half a pixel apart average the bump texture's detail over the pixel.
  vec3 taps[4] = vec3[4](N, N, N, N);
  vec3 T = vWorldTangent - N * dot(N, vWorldTangent);
  if (length(T) > 1e-5) {
    T = T / length(T);
    vec3 B = cross(N, T);
    vec2 dx = 0.5 * dFdx(vUv);
    vec2 dy = 0.5 * dFdy(vUv);
    taps[0] = bump_normal(vUv - dx - dy, T, B, N);
    taps[1] = bump_normal(vUv + dx - dy, T, B, N);
    taps[2] = bump_normal(vUv - dx + dy, T, B, N);
    taps[3] = bump_normal(vUv + dx + dy, T, B, N);
  }

  float reflection = 0.0;
  for (int t = 0; t < 4; ++t) {
    float facing = 1.0 - clamp(dot(taps[t], V), 0.0, 1.0);
    reflection += REFLECTION_STRENGTH *
                  (FRESNEL_AT_NORMAL + (1.0 - FRESNEL_AT_NORMAL) * pow(facing, 5.0));
  }
  reflection *= 0.25;

  vec3 diffuse_sum = vec3(0.0);
  vec3 specular_sum = vec3(0.0);
  for (int i = 0; i < uLightCount; ++i) {
    vec3 L = uLightDirections[i];
    vec3 H = length(V + L) <= 1e-5 ? vec3(0.0) : normalize(V + L);
    float D = 0.0;
    float S = 0.0;
    for (int t = 0; t < 4; ++t) {
      float lambert = max(dot(taps[t], L), 0.0);
      D += lambert;
      S += pow(max(dot(taps[t], H), 0.0), SPECULAR_EXPONENT) * lambert;
    }
    D *= 0.25;
    S = SPECULAR_SCALE * (S * 0.25);
    if (D <= 0.0) continue;
    vec3 P = vWorldPosition;
    vec2 light_space = vec2(dot(P, uLightU[i]), dot(P, uLightV[i]));
    float visibility = light_visibility(vObject, i, light_space, P, L, dot(P, L));
    diffuse_sum += uLightColors[i] * D * visibility;
    specular_sum += uLightColors[i] * S * visibility;
  }
  if (uLightCount > 0) {
    diffuse_sum /= float(uLightCount);
    specular_sum /= float(uLightCount);
  }

  // No environment map: the reflection sees only the lights' highlights.
  vec3 reflected = specular_sum;
  vec4 d = texture(uDiffuseTexture, vUv);
  reflection *= clamp(d.a, 0.0, 1.0);
  vec3 lit = (vColor * d.rgb) * (AMBIENT + diffuse_sum);
  fragColor = vec4(mix(lit, reflected, reflection), 1.0);
}
