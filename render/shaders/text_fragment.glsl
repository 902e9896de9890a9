#version 430 core
// Screen text: the atlas's coverage scales the colour's alpha.
uniform sampler2D uFont;

in vec2 vTexCoord;
in vec4 vColor;

out vec4 fragColor;

void main() {
  float coverage = texture(uFont, vTexCoord).r;
  fragColor = vec4(vColor.rgb, vColor.a * coverage);
}
