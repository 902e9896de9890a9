#version 430 core
// Every rigid body: body-space vertices placed by their body's model matrix.

layout(location = 0) in uint aObject;
layout(location = 1) in vec3 aPosition;
layout(location = 2) in vec3 aNormal;
layout(location = 3) in vec3 aColor;
layout(location = 4) in vec3 aTangent;
layout(location = 5) in vec2 aUv;

layout(std430, binding = 0) readonly buffer Models { mat4 uModels[]; };
uniform mat4 uCamera;  // projection times view

out vec3 vColor;
out vec3 vWorldNormal;
out vec3 vWorldPosition;
out vec3 vWorldTangent;
out vec2 vUv;
flat out uint vObject;

void main() {
  mat4 model = uModels[aObject];
  vec4 world = model * vec4(aPosition, 1.0);
  mat3 rotation = mat3(model);
  vWorldPosition = world.xyz;
  vWorldNormal = normalize(rotation * aNormal);
  // Left unnormalized: the fragment shader orthogonalizes it against the normal first.
  vWorldTangent = rotation * aTangent;
  vColor = aColor;
  vUv = aUv;
  vObject = aObject;
  gl_Position = uCamera * world;
}
