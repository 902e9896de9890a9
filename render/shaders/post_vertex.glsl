#version 430 core
// One triangle that covers the screen, built from the vertex index alone: uv runs (0, 0),
// (2, 0), (0, 2), so the visible square sees uv from 0 to 1.
out vec2 vUv;

void main() {
  vec2 uv = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
  vUv = uv;
  gl_Position = vec4(uv * 2.0 - 1.0, 0.0, 1.0);
}
