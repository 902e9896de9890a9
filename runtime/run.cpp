/*
 * Takes one invocation from its words to its exit value: options, window, GL functions, scene
 * program, music, audio output, renderer, parts, then one of two frame loops. A capturing run
 * prepares the parts on the calling thread and plays no sound; an interactive run prepares them on
 * a second thread while the caller draws the loading screen and polls events. The order matters,
 * as later steps use what earlier ones made. Each early exit releases what exists by then, and the
 * window goes last because the GL context goes with it.
 */
#include "runtime/run.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <utility>

#include "audio/audio_output.hpp"
#include "audio/music_wav.hpp"
#include "audio/synth_gpu.hpp"
#include "physics/invariant.hpp"
#include "platform/platform.hpp"
#include "platform/threads.hpp"
#include "render/gl_checks.hpp"
#include "render/gl_enums.hpp"
#include "render/renderer.hpp"
#include "render/shader_program.hpp"
#include "runtime/capture_loop.hpp"
#include "runtime/command_line.hpp"
#include "runtime/loading_screen.hpp"
#include "runtime/part_preparation.hpp"
#include "runtime/thread_pool.hpp"

namespace kolvark {

using namespace gl_enums;

namespace {

// What the preparation thread works on and hands back.
struct PreparationThread {
  // `viewpoint` and `sources` are filled in before the thread starts. `result` belongs to the
  // thread until `finished` is set, and the main thread reads it after the join.
  Viewpoint viewpoint;
  std::span<const PartSource> sources;
  PreparedParts result;
  std::atomic<bool> finished{false};
};

void preparation_thread_entry(void* argument) {
  auto& preparation = *static_cast<PreparationThread*>(argument);
  preparation.result = prepare_parts(THREAD_POOL.get(), preparation.sources, preparation.viewpoint, stdout);
  // Stored after `result` is complete; the release order pairs with the acquire load in the
  // waiting loop, so a reader that sees true also sees the result.
  preparation.finished.store(true, std::memory_order_release);
}

// Prepares the parts on a thread of their own while the main thread keeps
// the window alive with the loading screen. Sets `quit_requested` when the
// window was closed or Escape pressed meanwhile.
PreparedParts prepare_behind_loading_screen(Renderer& renderer, Window& window, const Viewpoint& viewpoint,
                                            std::span<const PartSource> sources, bool& quit_requested) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point loading_start = Clock::now();
  draw_loading_screen(renderer, window, 0.0f);

  // Lives on this stack frame while the thread holds a pointer to it, so this function must not
  // return before the join.
  PreparationThread preparation;
  preparation.viewpoint = viewpoint;
  preparation.sources = sources;
  std::optional<NativeThread> thread =
      start_native_thread("", WORKER_STACK_RESERVE, preparation_thread_entry, &preparation);
  if (!thread) invariant_failure("the preparation thread could not be started");

  const auto frame_period =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(LOADING_FRAME_SECONDS));
  Clock::time_point next_frame = Clock::now() + frame_period;
  while (!preparation.finished.load(std::memory_order_acquire)) {
    const float t = std::chrono::duration<float>(Clock::now() - loading_start).count();
    draw_loading_screen(renderer, window, t);
    for (WindowEvent event = poll_event(); event != EVENT_NONE; event = poll_event()) {
      const bool escape_down = event_kind(event) == EVENT_KIND_KEY_DOWN && event_key(event) == KEY_ESCAPE;
      // Only noted here: the loop goes on until the preparation has finished, because the thread
      // cannot be abandoned while it uses `preparation`.
      if (event_kind(event) == EVENT_KIND_QUIT || escape_down) quit_requested = true;
    }
    // A swap paced by vertical sync has already waited; one that is not
    // (no sync, a virtual display) must not spin at the workers' expense.
    std::this_thread::sleep_until(next_frame);
    // A late frame moves the schedule instead of causing a burst of catch-up frames. With a 16 ms
    // period, a deadline of 100 and a frame that ends at 250, the next deadline is 250 and not
    // 116.
    next_frame = std::max(next_frame + frame_period, Clock::now());
  }
  join_native_thread(*thread);
  // The explicit move is needed because a member of a local is not moved implicitly on return.
  return std::move(preparation.result);
}

// The debug pass of a scene draws nothing in this build; its GL objects
// are deleted here when some exist.
void release_debug_draw_gl(DebugDraw& debug_draw) {
  const GlFunctions& gl = GL_FUNCTIONS.get();
  if (debug_draw.program != 0) gl.glDeleteProgram(debug_draw.program);
  if (debug_draw.vertex_buffer != 0) gl.glDeleteBuffers(1, &debug_draw.vertex_buffer);
  if (debug_draw.vertex_array != 0) gl.glDeleteVertexArrays(1, &debug_draw.vertex_array);
  // Zeroed names make a second call delete nothing.
  debug_draw.program = 0;
  debug_draw.vertex_buffer = 0;
  debug_draw.vertex_array = 0;
}

void delete_scene_program(GLuint program) {
  if (program != 0) GL_FUNCTIONS->glDeleteProgram(program);
}

// Failure after the renderer exists: its GL objects and the scene program
// go with the context.
void release_after_failure(std::optional<PartSequence>& sequence, Renderer& renderer, AudioOutput& audio,
                           Window& window) {
  // Empty when the preparation itself failed; then there are no parts to drop.
  if (sequence) drop_part_list(sequence->parts);
  drop_renderer(renderer);
  drop_audio_output(audio);
  window.release();
}

// The window was closed or Escape pressed while loading: nothing was played.
void release_after_quit(std::optional<PartSequence>& sequence, Renderer& renderer, AudioOutput& audio,
                        GLuint scene_program, Window& window) {
  // GL objects are deleted while the context still exists, before the shared release below lets go
  // of the window.
  audio.stop();
  renderer.release_gl();
  delete_scene_program(scene_program);
  release_after_failure(sequence, renderer, audio, window);
}

}  // namespace

std::optional<std::string> run(std::span<const std::string> words, unsigned level, const RunSeams& seams) {
  RunOptionsResult parsed = parse_run_options(words);
  // Nothing has been created yet, so a bad option needs no release.
  if (!parsed.options) return std::move(parsed.error);
  const RunOptions& options = *parsed.options;
  const bool capturing = options.capturing();

  WindowResult created = Window::create(!capturing);
  if (auto* message = std::get_if<std::string>(&created)) return std::move(*message);
  Window window = std::move(std::get<Window>(created));
  bool fullscreen = false;
  if (!capturing) {
    // Not fatal: the message is printed and the run goes on in a window. Standard output is
    // flushed first so that the two streams appear in order.
    if (PlatformStatus failure = window.set_fullscreen(true)) {
      std::fflush(stdout);
      std::fprintf(stderr, "%s\n", failure->c_str());
    } else {
      fullscreen = true;
    }
  }

  load_gl_functions();
  const GlFunctions& gl = GL_FUNCTIONS.get();
  std::printf("OpenGL  : %s\n", gl_get_string(gl.glGetString, GL_VERSION).c_str());
  std::printf("Renderer: %s\n", gl_get_string(gl.glGetString, GL_RENDERER).c_str());
  std::fflush(stdout);

  const GLuint scene_program = build_scene_program();

  MusicBuffer music = synthesize_music();
  std::fflush(stdout);
  // The file is written while `music` still owns its bytes, as the audio output takes them over
  // just below. A failed write ends the run before audio or renderer exist, so the window is all
  // there is to release.
  if (options.save_music) {
    if (std::optional<std::string> failure = write_music_wav(*options.save_music, music)) {
      music = MusicBuffer{};
      window.release();
      return failure;
    }
  }
  AudioOutput audio(std::move(music));

  Renderer renderer = Renderer::create();
  // Each start-up line shows as soon as its step has finished.
  std::fflush(stdout);

  std::optional<PartSequence> sequence;
  PreparedParts prepared;
  bool quit_requested = false;
  if (capturing) {
    prepared = prepare_parts(THREAD_POOL.get(), seams.part_sources, options.viewpoint, stdout);
  } else {
    prepared =
        prepare_behind_loading_screen(renderer, window, options.viewpoint, seams.part_sources, quit_requested);
  }
  sequence = std::move(prepared.sequence);
  // Tested before `quit_requested`, so a failed preparation reports its error even when the user
  // has also asked to quit.
  if (!sequence) {
    release_after_failure(sequence, renderer, audio, window);
    return std::move(prepared.error);
  }
  if (quit_requested) {
    release_after_quit(sequence, renderer, audio, scene_program, window);
    // Quitting while loading counts as success, hence no message.
    return std::nullopt;
  }

  std::optional<Part> first = take_part(*sequence, static_cast<std::size_t>(sequence->current));
  if (!first) {
    release_after_failure(sequence, renderer, audio, window);
    return "Demo: no playable parts";
  }
  PartScene scene = std::move(first->scene);
  Recording recording = std::move(first->recording);
  // Scene and recording have been moved out; this destroys the emptied part before the loops
  // start.
  first.reset();

  renderer.upload_scene(scene.world);

  gl.glEnable(GL_DEPTH_TEST);
  gl.glDepthFunc(gl_enums::GL_LESS);
  gl.glClearColor(0.055f, 0.06f, 0.08f, 1.0f);
  gl.glUseProgram(scene_program);

  const GLint camera_uniform = get_camera_uniform_location(scene_program);
  // GL reports a uniform that is missing, or not used by the linked program, as -1. Scene and
  // recording are already separate from the sequence here, so they are dropped on their own.
  if (camera_uniform < 0) {
    drop_recording(recording);
    drop_part_scene(scene);
    release_after_failure(sequence, renderer, audio, window);
    return "Uniform 'uCamera' was not found in the shader program.";
  }

  // Set by the capture loop alone; an interactive run that reaches the end returns no message.
  std::optional<std::string> outcome;
  if (capturing) {
    std::printf("Capture : %dx%d (headless, fixed 180 Hz)\n", CAPTURE_WIDTH, CAPTURE_HEIGHT);
    std::fflush(stdout);
    CaptureRun capture{
        window,    scene_program,       camera_uniform,          scene,          renderer, recording,
        *sequence, *options.screenshot, options.capture_index(), options.profile};
    outcome = run_capture_loop(capture);
  } else {
    const ClientSize size = client_size(window);
    std::printf("Window  : %dx%d (%s)\n", size.width, size.height, fullscreen ? "fullscreen" : "windowed");
    std::fflush(stdout);
    // Playback starts after loading, so the loading screen is silent and the music begins with the
    // first part.
    audio.start_playback();
    InteractiveRun interactive{
        window,   fullscreen, scene_program, camera_uniform,        level,           scene,
        renderer, recording,  *sequence,     options.frame_limit(), options.profile, seams.frame_observer};
    run_interactive_loop(interactive);
  }

  // Every frame checked its own GL work; an error still pending here is a
  // fault of the program, found before anything is released.
  check_gl_error("the frame loop");
  audio.stop();
  renderer.release_gl();
  // Comes before `drop_part_scene`, since the GL names to delete are stored in the scene.
  release_debug_draw_gl(scene.debug_draw);
  delete_scene_program(scene_program);
  drop_recording(recording);
  drop_part_scene(scene);
  drop_part_list(sequence->parts);
  drop_renderer(renderer);
  drop_audio_output(audio);
  window.release();
  return outcome;
}

}  // namespace kolvark
