#version 430 core
// The sky: one quad over the whole screen on the far plane, so that with GL_LEQUAL it shows only
// where no body or sphere was drawn.

out vec2 vScreen;

const vec2 CORNERS[6] = vec2[6](vec2(-1, -1), vec2(1, -1), vec2(1, 1), vec2(-1, -1), vec2(1, 1), vec2(-1, 1));

void main() {
  vec2 corner = CORNERS[gl_VertexID];
  vScreen = corner;
  gl_Position = vec4(corner, 1.0, 1.0);
}
