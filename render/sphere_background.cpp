// The joint spheres and the sky, drawn after the bodies into the scene target.
#include <string>

#include "physics/invariant.hpp"
#include "render/frame_passes.hpp"
#include "render/gl_checks.hpp"
#include "render/gl_enums.hpp"
#include "render/renderer.hpp"
#include "render/shader_program.hpp"

namespace kolvark {

using namespace gl_enums;

namespace {

// Two triangles make one quad. The draws here read no vertex attributes from a buffer.
constexpr int QUAD_VERTICES = 6;

// A core context refuses to draw without a bound vertex array, even when no attribute is enabled,
// so each program gets an empty one.
GLuint make_empty_vertex_array() {
  GLuint vao = 0;
  GL_FUNCTIONS->glGenVertexArrays(1, &vao);
  return vao;
}

// Sets the lights' directions and colours in the program in use. A negative axis location means
// the program takes no axes, and the test matters because set_vec3_array adds the element index:
// starting from -1, the second element would land on location 0, which may be a real uniform.
void set_light_frame_uniforms(const Renderer& renderer, GLint directions, GLint u_axes, GLint v_axes,
                              GLint colors) {
  set_vec3_array(directions, renderer.light_directions);
  if (u_axes >= 0) set_vec3_array(u_axes, renderer.light_u);
  if (v_axes >= 0) set_vec3_array(v_axes, renderer.light_v);
  set_vec3_array(colors, LIGHT_COLORS);
}

}  // namespace

// Perspective matrix in column-major order for a camera looking along negative z. Element 11 puts
// -z into w, so a point at z = -5 is divided by 5. Elements 10 and 14 shape the depth, which after
// the division is A - B / distance. The aspect must not be zero.
Matrix4 projection_matrix(float aspect) {
  Matrix4 m{};
  m[0] = PROJECTION_FOCAL / aspect;
  m[5] = PROJECTION_FOCAL;
  m[10] = -PROJECTION_DEPTH_A;
  m[11] = -1.0f;
  m[14] = -PROJECTION_DEPTH_B;
  return m;
}

// The product a * b of column-major matrices, where row r of column c sits at 4 * c + r. Applied
// to a column vector, b acts first and a second, so a projection goes on the left of a view.
// Element 12, for example, is row 0 of a times column 3 of b.
Matrix4 multiply(const Matrix4& a, const Matrix4& b) {
  Matrix4 m{};
  for (std::size_t c = 0; c < 4; ++c) {
    for (std::size_t r = 0; r < 4; ++r) {
      float sum = 0.0f;
      for (std::size_t k = 0; k < 4; ++k) sum += a[4 * k + r] * b[4 * c + k];
      m[4 * c + r] = sum;
    }
  }
  return m;
}

// Writes to the program in use, so glUseProgram must come first. It relies on the elements of a
// uniform array having consecutive locations: with a first location of 7, the third vector goes to
// 9.
void set_vec3_array(GLint first_location, std::span<const Vec3> values) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    GL_FUNCTIONS->glUniform3f(first_location + static_cast<GLint>(i), values[i].x, values[i].y, values[i].z);
  }
}

// Builds each program on first need, with a zero name meaning not built yet, so repeated calls are
// cheap. It has to run before either draw function below, which use the stored names and locations
// without checking them.
void ensure_sphere_and_background_programs(Renderer& renderer) {
  if (renderer.sphere_program == 0) {
    const std::string fragment = insert_lighting_header(shaders::sphere_fragment_glsl);
    const GLuint program = build_program({"render/shaders/sphere_vertex.glsl", shaders::sphere_vertex_glsl},
                                         {"render/shaders/sphere_fragment.glsl", fragment});
    SphereUniforms& u = renderer.sphere_uniforms;
    u.camera = require_uniform_location(program, "uCamera");
    u.camera_pos = require_uniform_location(program, "uCameraPos");
    u.light_count = require_uniform_location(program, "uLightCount");
    // The name with [0] gives the location of the first element, from which set_vec3_array counts
    // on.
    u.light_directions = require_uniform_location(program, "uLightDirections[0]");
    u.light_u = require_uniform_location(program, "uLightU[0]");
    u.light_v = require_uniform_location(program, "uLightV[0]");
    u.light_colors = require_uniform_location(program, "uLightColors[0]");
    u.contour_float_count = require_uniform_location(program, "uContourFloatCount");
    u.object_count = require_uniform_location(program, "uObjectCount");
    u.sphere_start = require_uniform_location(program, "uSphereStart");
    renderer.sphere_program = program;
    renderer.sphere_vao = make_empty_vertex_array();
    check_gl_error("building the sphere program");
  }
  if (renderer.background_program == 0) {
    const GLuint program =
        build_program({"render/shaders/background_vertex.glsl", shaders::background_vertex_glsl},
                      {"render/shaders/background_fragment.glsl", shaders::background_fragment_glsl});
    BackgroundUniforms& u = renderer.background_uniforms;
    u.background_texture = require_uniform_location(program, "uBackgroundTexture");
    u.light_count = require_uniform_location(program, "uLightCount");
    u.light_directions = require_uniform_location(program, "uLightDirections[0]");
    u.light_colors = require_uniform_location(program, "uLightColors[0]");
    u.light_disk_radius = require_uniform_location(program, "uLightDiskRadius");
    u.camera_right = require_uniform_location(program, "uCameraRight");
    u.camera_up = require_uniform_location(program, "uCameraUp");
    u.camera_forward = require_uniform_location(program, "uCameraForward");
    u.tan_half_fov = require_uniform_location(program, "uTanHalfFov");
    u.aspect = require_uniform_location(program, "uAspect");
    renderer.background_program = program;
    renderer.background_vao = make_empty_vertex_array();
    check_gl_error("building the background program");
  }
}

// Draws all joints in a single call of six vertices each, so three joints give 18. The sphere
// program and its vertex array stay bound afterwards, and the depth state is whatever the caller
// set.
void draw_joint_spheres(Renderer& renderer, const Matrix4& camera, Vec3 camera_position, std::size_t joint_count) {
  if (joint_count == 0) return;
  const GlFunctions& gl = GL_FUNCTIONS.get();
  const SphereUniforms& u = renderer.sphere_uniforms;
  gl.glUseProgram(renderer.sphere_program);
  gl.glUniformMatrix4fv(u.camera, 1, GL_FALSE, camera.data());
  gl.glUniform3f(u.camera_pos, camera_position.x, camera_position.y, camera_position.z);
  gl.glUniform1i(u.light_count, static_cast<GLint>(LIGHT_COUNT));
  gl.glUniform1i(u.contour_float_count, renderer.contour_float_count);
  gl.glUniform1i(u.object_count, static_cast<GLint>(renderer.object_count));
  // In the shared object numbering the joints follow the bodies: with ten bodies, the first sphere
  // is object 10.
  gl.glUniform1i(u.sphere_start, static_cast<GLint>(renderer.body_count));
  set_light_frame_uniforms(renderer, u.light_directions, u.light_u, u.light_v, u.light_colors);
  gl.glBindVertexArray(renderer.sphere_vao);
  gl.glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(QUAD_VERTICES * joint_count));
}

void draw_background(Renderer& renderer, const Matrix4& view, float aspect) {
  // The sky's texture is read from the list by index further down, so the list must be longer than
  // that index.
  if (renderer.materials.size() <= static_cast<std::size_t>(SKY_MATERIAL)) {
    invariant_failure("the sky needs the night-sky material");
  }
  const GlFunctions& gl = GL_FUNCTIONS.get();
  const BackgroundUniforms& u = renderer.background_uniforms;
  gl.glUseProgram(renderer.background_program);
  gl.glActiveTexture(GL_TEXTURE0);
  gl.glBindTexture(GL_TEXTURE_2D, renderer.materials[SKY_MATERIAL].diffuse_texture);
  // A sampler uniform takes the number of a texture unit, not a texture name; 0 matches
  // GL_TEXTURE0 above.
  gl.glUniform1i(u.background_texture, 0);
  gl.glUniform1i(u.light_count, static_cast<GLint>(LIGHT_COUNT));
  set_light_frame_uniforms(renderer, u.light_directions, -1, -1, u.light_colors);
  gl.glUniform1f(u.light_disk_radius, LIGHT_DISK_RADIUS);
  // The rows of the view's rotation are the camera's axes in world space, and in column-major
  // order row 0 lies at 0, 4 and 8. Forward is the negated third row because the camera looks
  // along negative z; an identity view gives (0, 0, -1).
  gl.glUniform3f(u.camera_right, view[0], view[4], view[8]);
  gl.glUniform3f(u.camera_up, view[1], view[5], view[9]);
  gl.glUniform3f(u.camera_forward, -view[2], -view[6], -view[10]);
  gl.glUniform1f(u.tan_half_fov, TAN_HALF_FOV);
  gl.glUniform1f(u.aspect, aspect);
  // The sky is tested against the bodies' depth but leaves it unchanged. GL_LEQUAL also passes
  // fragments equal to the stored depth, such as far-plane ones over a buffer cleared to 1, which
  // GL_LESS would reject.
  gl.glDepthMask(GL_FALSE);
  gl.glDepthFunc(GL_LEQUAL);
  gl.glBindVertexArray(renderer.background_vao);
  gl.glDrawArrays(GL_TRIANGLES, 0, QUAD_VERTICES);
  gl.glBindVertexArray(0);
  // Fixed values are restored, not the caller's earlier ones. The mask matters beyond drawing,
  // because glClear leaves the depth buffer untouched while it is off.
  gl.glDepthFunc(GL_LESS);
  gl.glDepthMask(GL_TRUE);
}

}  // namespace kolvark
