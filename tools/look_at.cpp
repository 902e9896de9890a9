// Renders one level as the demo would show it and writes the frame as a PPM:
// builds the level, steps it some ticks (with a demo part's recorded control
// masks, or none), places the camera (the level's own or a given eye and
// target) and renders 1920x1080 frames off screen, one tick per frame after
// the first.
//
//   look_at --level 4 --ticks 360 --output level4.ppm
//   look_at --part 2 --ticks 900 --viewpoint 10,-20,8,0,0,2 --output part2.ppm
//   look_at --level 7 --frames 31 --profile
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <variant>

#include "levels/scene.hpp"
#include "platform/platform.hpp"
#include "render/gl_enums.hpp"
#include "render/renderer.hpp"
#include "render/shader_program.hpp"
#include "runtime/camera_path.hpp"
#include "runtime/demo_parts.hpp"
#include "runtime/profiler.hpp"
#include "runtime/recording.hpp"
#include "runtime/tick_batch.hpp"

namespace kolvark {
namespace {

// Settings that parse_options fills from the command line and run only reads. The defaults
// describe a complete run: level 0, no warm-up ticks, one frame written to look_at.ppm. The two
// optional fields keep "not given" apart from a real value, so part 0 still counts as a choice,
// and a missing viewpoint leaves the level builder with a default Viewpoint.
struct Options {
  int level = 0;
  std::optional<int> part;
  long ticks = 0;
  long frames = 1;
  float time = 0.0f;
  float fade = 0.0f;
  std::optional<std::array<float, 6>> viewpoint;
  std::string output = "look_at.ppm";
  bool profile = false;
};

// Exits with status 2, while run returns 1 when it fails. Because it never returns, parse_options
// can call it in the middle of a check and carry on as if the check had passed.
[[noreturn]] void usage(const char* problem) {
  std::fprintf(stderr,
               "look_at: %s\n"
               "usage: look_at [--level N | --part P] [--ticks N] [--frames N] [--time S] [--fade F]\n"
               "               [--viewpoint ex,ey,ez,tx,ty,tz] [--output FILE.ppm] [--profile]\n",
               problem);
  std::exit(2);
}

Options parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    // The one option without a value is handled first; otherwise a trailing --profile would be
    // rejected by the check for a following argument.
    if (name == "--profile") {
      options.profile = true;
      continue;
    }
    if (i + 1 >= argc) usage("option without a value");
    const char* value = argv[++i];
    if (name == "--level") {
      options.level = std::atoi(value);
    } else if (name == "--part") {
      options.part = std::atoi(value);
    } else if (name == "--ticks") {
      options.ticks = std::atol(value);
    } else if (name == "--frames") {
      options.frames = std::atol(value);
    } else if (name == "--time") {
      options.time = std::strtof(value, nullptr);
    } else if (name == "--fade") {
      options.fade = std::strtof(value, nullptr);
    } else if (name == "--output") {
      options.output = value;
    } else if (name == "--viewpoint") {
      std::array<float, 6> v{};
      // sscanf returns how many numbers it converted, so "10,-20,8" gives 3 and is refused, and
      // only a full eye and target get through.
      if (std::sscanf(value, "%f,%f,%f,%f,%f,%f", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) != 6) {
        usage("--viewpoint takes six comma-separated numbers");
      }
      options.viewpoint = v;
    } else {
      usage("unknown option");
    }
  }
  // The level and part become array indices in run, so both are bounded here. The negative test
  // comes before the cast to an unsigned type.
  if (options.level < 0 || static_cast<std::size_t>(options.level) >= LEVEL_COUNT) usage("no such level");
  if (options.part && (*options.part < 0 || static_cast<std::size_t>(*options.part) >= DEMO_PART_COUNT)) {
    usage("no such part");
  }
  // At least one frame is needed because run divides the total time by this count and passes
  // frames - 1 as the last frame's index.
  if (options.frames < 1) usage("--frames must be at least 1");
  return options;
}

int run(const Options& options) {
  Recording recording;
  std::optional<ParsedRecording> parsed;
  int level = options.level;
  if (options.part) {
    const PartSource& source = DEMO_PART_SOURCES[static_cast<std::size_t>(*options.part)];
    RecordingParseResult result = parse_recording(source.source.data(), source.source.size());
    if (!result.recording) {
      std::fprintf(stderr, "look_at: part %d: %s\n", *options.part, result.error.c_str());
      return 1;
    }
    // The recording names the level it belongs to, and that replaces any --level value.
    parsed = std::move(result.recording);
    level = parsed->level;
  }

  PartScene scene;
  Viewpoint viewpoint;
  if (options.viewpoint) {
    const auto& v = *options.viewpoint;
    viewpoint = viewpoint_look_at({v[0], v[1], v[2]}, {v[3], v[4], v[5]});
  }
  LEVEL_BUILDERS[static_cast<std::size_t>(level)](scene, viewpoint);
  // This has to follow the level builder, since the number of vehicles is known only once the
  // scene is built. Without --part the recording stays default-constructed.
  if (parsed) recording = make_recording(std::move(*parsed), scene.vehicles.size());
  // A copy taken before any tick runs; the frame loop puts it back before each render.
  const FlyCamera camera = scene.camera;
  const auto tick = [&] { run_tick_batch(scene, ControlInput{}, recording, StepControl{}); };
  // These ticks run before the window and the profiler exist, so they count in neither the frame
  // time nor the profile. With --ticks 360 --frames 31, the first frame shows the scene after 360
  // ticks and the last after 390.
  for (long t = 0; t < options.ticks; ++t) tick();

  WindowResult created = Window::create(false);
  if (!std::holds_alternative<Window>(created)) {
    std::fprintf(stderr, "look_at: %s\n", std::get<std::string>(created).c_str());
    return 1;
  }
  Window& window = std::get<Window>(created);
  // The entry points are loaded once the window has been created, and every GL call below depends
  // on them.
  load_gl_functions();
  const GlFunctions& gl = GL_FUNCTIONS.get();
  gl.glClearColor(0.055f, 0.06f, 0.08f, 1.0f);
  gl.glEnable(gl_enums::GL_DEPTH_TEST);
  gl.glDepthFunc(gl_enums::GL_LESS);
  const GLuint scene_program = build_scene_program();
  const GLint camera_uniform = get_camera_uniform_location(scene_program);
  Renderer renderer = Renderer::create();
  renderer.upload_scene(scene.world);

  if (options.profile) start_profiling();
  std::optional<std::string> error;
  double frame_seconds = 0.0;
  for (long frame = 0; frame < options.frames && !error; ++frame) {
    if (frame > 0) {
      tick();
      // Both counts are compared because the sum alone can hide a change: going from 10 bodies and
      // 4 joints to 9 and 5 keeps 14 objects, but the body count differs. Unchanged counts need
      // only new transforms.
      if (renderer.body_count != scene.world.bodies.size() ||
          renderer.object_count != scene.world.bodies.size() + scene.world.joints.size()) {
        renderer.upload_scene(scene.world);
      } else {
        renderer.update_transforms(scene.world);
      }
    }
    // The level's camera stays where it was built; only an explicit path
    // would move it.
    scene.camera = camera;
    const auto view = view_matrix_from_camera(scene.camera);
    // The clock starts after the tick and the upload, so the reported time covers rendering and
    // the pixel read alone.
    const auto start = std::chrono::steady_clock::now();
    error = renderer.render_frame(window, scene_program, camera_uniform, view,
                                  {scene.camera.x, scene.camera.y, scene.camera.z}, options.time, options.fade,
                                  scene, options.output, static_cast<std::uint64_t>(frame),
                                  static_cast<std::int32_t>(options.frames - 1), FrameSize{1920, 1080}, false);
    // Reading a pixel of the finished frame waits for the GPU to draw it.
    std::uint8_t pixel[4];
    gl.glBindFramebuffer(gl_enums::GL_FRAMEBUFFER, renderer.offscreen_target.framebuffer);
    // One RGBA pixel of unsigned bytes fills exactly the four bytes of the buffer. Its value is
    // not used.
    gl.glReadPixels(0, 0, 1, 1, gl_enums::GL_RGBA, gl_enums::GL_UNSIGNED_BYTE, pixel);
    gl.glBindFramebuffer(gl_enums::GL_FRAMEBUFFER, 0);
    frame_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  if (options.profile) print_profile_report(static_cast<std::uint64_t>(options.frames));
  // Prints the level actually built, which may come from the recording. A total of 0.31 s over 31
  // frames prints as 10.0 ms.
  std::printf("look_at: level %d, %zu bodies, %zu joints, %ld frames, %.1f ms per frame\n", level,
              scene.world.bodies.size(), scene.world.joints.size(), options.frames,
              1000.0 * frame_seconds / static_cast<double>(options.frames));
  // GL objects are released while the window and its context still exist, so window.release comes
  // last.
  renderer.release_gl();
  gl.glDeleteProgram(scene_program);
  drop_renderer(renderer);
  window.release();
  // Reported only after the cleanup, so a failed render releases the same resources as a good one.
  if (error) {
    std::fprintf(stderr, "%s\n", error->c_str());
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace kolvark

int main(int argc, char** argv) { return kolvark::run(kolvark::parse_options(argc, argv)); }
