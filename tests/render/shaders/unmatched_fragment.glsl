#version 430 core
// Compiles, but links with plain_vertex.glsl only if that wrote vMissing, which it does not.
in vec3 vMissing;
out vec4 fragColor;
void main() { fragColor = vec4(vMissing, 1.0); }
