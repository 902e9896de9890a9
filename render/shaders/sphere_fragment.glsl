#version 430 core
// A joint sphere, ray-traced on its impostor quad: lit and shadowed by every light like the
// bodies (the lighting header is spliced in after the version line), with its own depth so that
// it cuts into the bodies correctly. Its shadows come from the slots of object uSphereStart + k.

in vec3 vPosition;
flat in vec3 vCentre;
flat in float vRadius;
flat in uint vSphere;

uniform mat4 uCamera;
uniform vec3 uCameraPos;
uniform vec3 uLightColors[MAX_LIGHTS];
uniform int uSphereStart;

out vec4 fragColor;

const vec3 AMBIENT = vec3(0.18, 0.20, 0.24);
const vec3 SPHERE_COLOR = vec3(0.95, 0.85, 0.10);
const float SPECULAR_EXPONENT = 48.0;
const float SPECULAR_WEIGHT = 0.5;

void main() {
  vec3 dir = normalize(vPosition - uCameraPos);
  vec3 o = uCameraPos - vCentre;
  float b = dot(o, dir);
  float q = dot(o, o) - vRadius * vRadius;
  float disc = b * b - q;
  if (disc < 0.0) discard;
  float root = sqrt(disc);
  float t = -b - root;
  // From inside the sphere the near hit lies behind the camera: show the far side.
  if (t <= 0.0) t = -b + root;
  if (t <= 0.0) discard;

  vec3 P = uCameraPos + dir * t;
  vec3 N = normalize(P - vCentre);
  vec3 E = -dir;
  vec3 diffuse = vec3(0.0);
  vec3 specular = vec3(0.0);
  for (int i = 0; i < uLightCount; ++i) {
    vec3 L = normalize(uLightDirections[i]);
    float ndl = max(dot(N, L), 0.0);
    if (ndl <= 0.0) continue;
    vec3 LE = L + E;
    float le = length(LE);
    vec3 H = le > 1e-5 ? LE / le : L;
    vec2 light_uv = vec2(dot(P, uLightU[i]), dot(P, uLightV[i]));
    float v = light_visibility(uint(uSphereStart) + vSphere, i, light_uv, P, L, dot(P, L));
    diffuse += uLightColors[i] * ndl * v;
    specular += uLightColors[i] * pow(max(dot(N, H), 0.0), SPECULAR_EXPONENT) * ndl * v;
  }
  if (uLightCount > 0) {
    diffuse /= float(uLightCount);
    specular /= float(uLightCount);
  }
  fragColor = vec4(SPHERE_COLOR * (AMBIENT + diffuse) + SPECULAR_WEIGHT * specular, 1.0);
  vec4 clip = uCamera * vec4(P, 1.0);
  gl_FragDepth = clip.z / clip.w * 0.5 + 0.5;
}
