#version 430 core
// Joint spheres as impostors: per sphere a camera-facing quad in the plane through its centre,
// just large enough to cover the sphere's silhouette; the fragment shader ray-traces the sphere.

layout(std430, binding = 7) readonly buffer SphereData { vec4 uSphereData[]; };
uniform mat4 uCamera;  // projection times view
uniform vec3 uCameraPos;

out vec3 vPosition;
flat out vec3 vCentre;
flat out float vRadius;
flat out uint vSphere;

const vec2 CORNERS[6] = vec2[6](vec2(-1, -1), vec2(1, -1), vec2(1, 1), vec2(-1, -1), vec2(1, 1), vec2(-1, 1));
// The quad is this much larger than the silhouette, so its edge never clips the sphere.
const float QUAD_ENLARGEMENT = 1.02;

void main() {
  int k = gl_VertexID / 6;
  vec2 corner = CORNERS[gl_VertexID - 6 * k];
  vec3 c = uSphereData[k].xyz;
  float r = max(uSphereData[k].w, 1e-5);
  vec3 t = uCameraPos - c;
  float d = max(length(t), 1e-5);
  vec3 n = t / d;
  vec3 g = abs(n.z) < 0.99 ? vec3(0, 0, 1) : vec3(0, 1, 0);
  vec3 right = normalize(cross(n, g));
  vec3 up = cross(right, n);
  // Half width, in the plane through the centre, of the cone of view rays that touch the sphere.
  float h = r * d / sqrt(max(d * d - r * r, 1e-8)) * QUAD_ENLARGEMENT;
  vec3 p = c + right * (corner.x * h) + up * (corner.y * h);
  vPosition = p;
  vCentre = c;
  vRadius = r;
  vSphere = uint(k);
  gl_Position = uCamera * vec4(p, 1.0);
}
