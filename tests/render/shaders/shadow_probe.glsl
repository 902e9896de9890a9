#version 430 core
// Evaluates light_visibility at listed world points: query i asks for the point
// uQueries[i].xyz of object uTargets[i].x under light uTargets[i].y.
layout(local_size_x = 64) in;

layout(std430, binding = 0) readonly buffer Queries { vec4 uQueries[]; };
layout(std430, binding = 2) readonly buffer Targets { uvec2 uTargets[]; };
layout(std430, binding = 3) writeonly buffer Results { float uResults[]; };
uniform int uQueryCount;

void main() {
  int i = int(gl_GlobalInvocationID.x);
  if (i >= uQueryCount) return;
  vec3 P = uQueries[i].xyz;
  uint object = uTargets[i].x;
  int light = int(uTargets[i].y);
  vec3 L = uLightDirections[light];
  vec2 p = vec2(dot(P, uLightU[light]), dot(P, uLightV[light]));
  uResults[i] = light_visibility(object, light, p, P, L, dot(P, L));
}
