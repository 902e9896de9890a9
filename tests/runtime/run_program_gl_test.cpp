// The whole demo as its users run it: captures, the music file, and the
// interactive loop driven by keys on a private virtual display.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "tests/runtime/background_process.hpp"
#include "tests/runtime/program_process.hpp"

namespace kolvark {
namespace {

const std::string DRIVER = KOLVARK_RUN_DRIVER;

// In a sanitized build the programs started here report no leaks: Mesa's
// software driver keeps one block for good and is unloaded when the run
// releases its window, after which tests/lsan.supp can no longer name it.
// Leaks of the program's own code are checked by the unit tests, which keep
// the driver loaded. This process's own checks are set at its start and stay.
const bool CHILD_LEAK_CHECK_OFF = [] {
  const char* options = std::getenv("ASAN_OPTIONS");
  const std::string kept = options != nullptr && *options != '\0' ? std::string(options) + ":" : "";
  return setenv("ASAN_OPTIONS", (kept + "detect_leaks=0").c_str(), 1) == 0;
}();
// The seconds a run may take to prepare the six demo parts and draw its first
// frames: under a minute alone, several on a machine busy with other tests.
// Waits end as soon as what they wait for happens.
const int PREPARATION_SECONDS = 900;
const std::string WINDOW_TITLE_PATTERN = "'^kolvark - two spinning cubes$'";

struct TempFolder {
  std::string path;
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kolvark-run-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~TempFolder() { std::filesystem::remove_all(path); }
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The start-up lines of standard output, in order, each cut to what a test
// can know in advance: the label, or the whole line where it is fixed.
std::vector<std::string> start_up_lines(const std::string& out) {
  std::vector<std::string> kept;
  for (const std::string& line : lines_of(out)) {
    if (line.rfind("  ", 0) == 0 || line == "Profile:" || line == "Benchmark counters:") continue;
    if (line.rfind("Music   : wrote ", 0) == 0 || line.rfind("Capture : ", 0) == 0 ||
        line.rfind("Screenshot written to ", 0) == 0 || line.rfind("Window  : ", 0) == 0) {
      kept.push_back(line);
    } else {
      kept.push_back(line.substr(0, line.find(':') + 1));
    }
  }
  return kept;
}

std::vector<std::string> prepared_lines() {
  return {"OpenGL  :", "Renderer:", "Music   :", "Font face:", "Font advance:", "Font    :", "Textures:",
          "Demo    :", "Demo    :", "Demo    :", "Demo    :",  "Demo    :",     "Demo    :"};
}

// The milliseconds per frame of a profile row, or -1 when it is missing.
double profile_ms(const std::string& out, const std::string& label) {
  for (const std::string& line : lines_of(out)) {
    const std::size_t at = line.find(label + " ");
    if (at != 2 || line.find_first_not_of(' ', at + label.size()) == std::string::npos) continue;
    return std::atof(line.c_str() + line.find_first_not_of(' ', at + label.size()));
  }
  return -1.0;
}

// Frames behind a profile: a counter's total over its per-frame value.
long profiled_frames(const std::string& out) {
  for (const std::string& line : lines_of(out)) {
    if (line.find("AABB endpoints refreshed") == std::string::npos) continue;
    double total = 0.0, per_frame = 0.0;
    if (std::sscanf(line.c_str() + 33, "%lf total %lf/frame", &total, &per_frame) == 2 && per_frame > 0.0) {
      return std::lround(total / per_frame);
    }
  }
  return -1;
}

TEST(RunProgram, Captures) {
  TempFolder dir;
  struct Capture {
    const char* name;
    std::vector<std::string> args;
    std::string picture;
  };
  const Capture captures[] = {
      {"default frame count, profiled", {"--screenshot", dir / "default.ppm", "--profile"}, dir / "default.ppm"},
      {"1 frame", {"--screenshot", dir / "1.ppm", "--frames", "1"}, dir / "1.ppm"},
      {"1 frame again, and the music file",
       {"--frames", "1", "--screenshot", dir / "1-again.ppm", "--save-music", dir / "music.wav"},
       dir / "1-again.ppm"},
  };
  std::vector<std::future<ProcessResult>> runs;
  for (const Capture& c : captures) {
    runs.push_back(std::async(std::launch::async, [&c] { return run_program_process(c.args); }));
  }
  std::vector<ProcessResult> results;
  for (auto& run : runs) results.push_back(run.get());

  for (std::size_t i = 0; i < std::size(captures); ++i) {
    const Capture& c = captures[i];
    const ProcessResult& r = results[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    std::vector<std::string> expected = prepared_lines();
    if (i == 2) expected.insert(expected.begin() + 3, "Music   : wrote " + (dir / "music.wav"));
    expected.push_back("Capture : 1920x1080 (headless, fixed 180 Hz)");
    expected.push_back("Screenshot written to " + c.picture);
    EXPECT_EQ(start_up_lines(r.out), expected);
    const std::string picture = read_text_file(c.picture);
    EXPECT_EQ(picture.size(), 6220817u);
    EXPECT_EQ(picture.substr(0, 17), "P6\n1920 1080\n255\n");
  }

  // Without --frames the capture runs 31 frames and writes the last, which
  // differs from the first; two processes capture the same bytes.
  EXPECT_EQ(profiled_frames(results[0].out), 31);
  EXPECT_FALSE(read_text_file(dir / "default.ppm") == read_text_file(dir / "1.ppm"));
  EXPECT_TRUE(read_text_file(dir / "1.ppm") == read_text_file(dir / "1-again.ppm"));
  for (const char* phase : {"render", "  update contours", "  scene draw", "  resolve MSAA", "  post pass"}) {
    SCOPED_TRACE(phase);
    EXPECT_GT(profile_ms(results[0].out, phase), 0.0);
  }
  EXPECT_EQ(profile_ms(results[0].out, "  swap buffers"), 0.0);

  const std::string music = read_text_file(dir / "music.wav");
  EXPECT_EQ(music.size(), 19584044u);
  EXPECT_EQ(music.substr(0, 4), "RIFF");
  EXPECT_EQ(music.substr(8, 4), "WAVE");
}

TEST(RunProgram, OutputFilesThatCannotBeWrittenEndTheRun) {
  TempFolder dir;
  const std::string missing = dir / "missing/folder/";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string path;
    std::string last_output_label;
  };
  const Case cases[] = {
      {"screenshot", {"--frames", "1", "--screenshot", missing + "shot.ppm"}, missing + "shot.ppm", "Capture :"},
      {"music file",
       {"--save-music", missing + "music.wav", "--screenshot", dir / "x.ppm"},
       missing + "music.wav",
       "Music   :"},
  };
  std::vector<std::future<ProcessResult>> runs;
  for (const Case& c : cases) {
    runs.push_back(std::async(std::launch::async, [&c] { return run_program_process(c.args); }));
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const ProcessResult r = runs[i].get();
    EXPECT_EQ(r.exit_code, 1);
    const std::vector<std::string> err = lines_of(r.err);
    ASSERT_EQ(err.size(), 1u) << r.err;
    EXPECT_NE(err[0].find(c.path), std::string::npos) << err[0];
    const std::vector<std::string> out = lines_of(r.out);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back().substr(0, 9), c.last_output_label);
    EXPECT_FALSE(std::filesystem::exists(dir / "x.ppm"));
  }
}

// One line of the driver's frame trace.
struct TraceFrame {
  std::uint64_t frame = 0;
  std::uint64_t tick = 0;
  std::string digest;
  std::uint64_t bodies = 0;
  std::uint64_t part = 0;
  int paused = 0;
  int frozen = 0;
  std::uint64_t snapshots = 0;
  std::string copy;
  int fullscreen = 0;
};

std::vector<TraceFrame> read_trace(const std::string& path) {
  std::vector<TraceFrame> frames;
  for (const std::string& line : lines_of(read_text_file(path))) {
    TraceFrame f;
    char digest[17] = {};
    char copy[16] = {};
    if (std::sscanf(line.c_str(),
                    "frame %" SCNu64 " tick %" SCNu64 " digest %16s bodies %" SCNu64 " part %" SCNu64
                    " paused %d frozen %d snapshots %" SCNu64 " copy %15s fullscreen %d",
                    &f.frame, &f.tick, digest, &f.bodies, &f.part, &f.paused, &f.frozen, &f.snapshots, copy,
                    &f.fullscreen) == 10) {
      f.digest = digest;
      f.copy = copy;
      frames.push_back(f);
    }
  }
  return frames;
}

// The demo on a private display, its window and its output.
struct DemoSession {
  TempFolder dir;
  PrivateDisplay display{640, 360, dir.path};
  std::unique_ptr<BackgroundProcess> process;
  std::string window;

  void start(std::vector<std::string> argv) {
    ASSERT_FALSE(display.name().empty()) << read_text_file(dir / "xvfb.err");
    process = std::make_unique<BackgroundProcess>(argv, dir / "out", dir / "err",
                                                  std::vector<std::string>{"DISPLAY=" + display.name(),
                                                                           "LIBGL_ALWAYS_SOFTWARE=1",
                                                                           "GALLIUM_DRIVER=llvmpipe"});
    ASSERT_TRUE(process->started());
  }
  std::string xdotool(const std::string& args) const {
    return command_output("DISPLAY=" + display.name() + " xdotool " + args + " 2>/dev/null");
  }
  // Waits until the window is shown, then remembers it.
  void find_window() {
    ASSERT_TRUE(wait_until(120, [&] {
      window = lines_of(xdotool("search --onlyvisible --name " + WINDOW_TITLE_PATTERN)).size() == 1
                   ? lines_of(xdotool("search --onlyvisible --name " + WINDOW_TITLE_PATTERN))[0]
                   : "";
      return !window.empty();
    }));
  }
  void keys(const std::string& action, const std::string& keys) const {
    xdotool(action + " --window " + window + " " + keys);
  }
  std::string out() const { return read_text_file(dir / "out"); }
  std::string err() const { return read_text_file(dir / "err"); }
  std::vector<TraceFrame> trace() const { return read_trace(dir / "trace"); }
};

TEST(RunProgram, EscapeWhileLoading) {
  struct Case {
    const char* name;
    std::vector<std::string> driver_options;
    int exit_code;
    std::string err;
  };
  const Case cases[] = {
      {"the demo ends without playing", {}, 0, ""},
      {"a preparation failure is still reported", {"--damage-part", "3"}, 1, "Demo part 3: missing KLC1 header\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DemoSession demo;
    std::vector<std::string> argv = {DRIVER};
    argv.insert(argv.end(), c.driver_options.begin(), c.driver_options.end());
    demo.start(argv);
    demo.find_window();
    // The loading screen follows the renderer's texture line.
    ASSERT_TRUE(wait_until(120, [&] { return demo.out().find("Textures: ") != std::string::npos; }));
    demo.keys("key", "Escape");
    EXPECT_EQ(demo.process->wait(PREPARATION_SECONDS), c.exit_code);
    EXPECT_EQ(demo.err(), c.err);
    EXPECT_EQ(demo.out().find("Window  : "), std::string::npos);
    EXPECT_EQ(demo.out().find("Audio   : "), std::string::npos);
  }
}

TEST(RunProgram, FrameLimitAndProfile) {
  DemoSession demo;
  demo.start({DRIVER, "--trace", demo.dir / "trace", "--frames", "5", "--profile"});
  ASSERT_EQ(demo.process->wait(PREPARATION_SECONDS), 0) << demo.err();
  const std::vector<TraceFrame> frames = demo.trace();
  ASSERT_EQ(frames.size(), 5u);
  EXPECT_EQ(frames.back().frame, 4u);
  const std::string out = demo.out();
  std::vector<std::string> expected = prepared_lines();
  expected.push_back("Window  : 640x360 (fullscreen)");
  std::vector<std::string> lines = start_up_lines(out);
  lines.resize(std::min(lines.size(), expected.size()));
  EXPECT_EQ(lines, expected);
  for (const char* phase :
       {"render", "  scene draw", "  resolve MSAA", "  post pass", "  text pass", "  swap buffers"}) {
    SCOPED_TRACE(phase);
    EXPECT_GT(profile_ms(out, phase), 0.0);
  }
}

TEST(RunProgram, LostDisplayEndsTheRun) {
  DemoSession demo;
  demo.start({DRIVER, "--trace", demo.dir / "trace"});
  ASSERT_TRUE(wait_until(PREPARATION_SECONDS, [&] { return !demo.trace().empty(); })) << demo.err();
  demo.display.stop();
  // The process ends by itself, with a failure, and leaves nothing running.
  const int exit_code = demo.process->wait(120);
  EXPECT_NE(exit_code, -1);
  EXPECT_NE(exit_code, 0);
}

// The first frame after `from` for which `test` holds, waiting for it.
std::optional<TraceFrame> await_frame(const DemoSession& demo, std::uint64_t from,
                                      const std::function<bool(const TraceFrame&)>& test, int seconds = 180) {
  std::optional<TraceFrame> found;
  wait_until(seconds, [&] {
    for (const TraceFrame& f : demo.trace()) {
      if (f.frame >= from && test(f)) {
        found = f;
        return true;
      }
    }
    return false;
  });
  return found;
}

// The frames from `first` to `last` that the trace already holds.
std::vector<TraceFrame> frames_between(const DemoSession& demo, std::uint64_t first, std::uint64_t last) {
  std::vector<TraceFrame> frames;
  wait_until(180, [&] { return !demo.trace().empty() && demo.trace().back().frame >= last; });
  for (const TraceFrame& f : demo.trace()) {
    if (f.frame >= first && f.frame <= last) frames.push_back(f);
  }
  return frames;
}

TEST(RunProgram, InteractiveKeys) {
  DemoSession demo;
  demo.start({DRIVER, "--trace", demo.dir / "trace"});
  demo.find_window();
  auto any = [](const TraceFrame&) { return true; };
  std::optional<TraceFrame> f = await_frame(
      demo, 0, [](const TraceFrame& t) { return t.snapshots >= 3; }, PREPARATION_SECONDS);
  ASSERT_TRUE(f) << demo.err();

  // F6 pauses: the state stops changing.
  demo.keys("key", "F6");
  f = await_frame(demo, f->frame, [](const TraceFrame& t) { return t.paused == 1; });
  ASSERT_TRUE(f);
  const TraceFrame paused = *f;
  for (const TraceFrame& t : frames_between(demo, paused.frame, paused.frame + 3)) {
    EXPECT_EQ(t.tick, paused.tick);
    EXPECT_EQ(t.digest, paused.digest);
  }

  // F7 while paused: one step.
  demo.keys("key", "F7");
  f = await_frame(demo, paused.frame, [&](const TraceFrame& t) { return t.tick != paused.tick; });
  ASSERT_TRUE(f);
  EXPECT_EQ(f->tick, paused.tick + 1);
  for (const TraceFrame& t : frames_between(demo, f->frame, f->frame + 3)) EXPECT_EQ(t.tick, paused.tick + 1);

  // F6 again, and time for a few snapshots.
  demo.keys("key", "F6");
  f = await_frame(demo, f->frame, [&](const TraceFrame& t) { return t.paused == 0 && t.tick > paused.tick + 60; });
  ASSERT_TRUE(f);

  // Backspace held: the tick goes back and the replaced scene is uploaded.
  const TraceFrame before_rewind = *await_frame(demo, f->frame, any);
  demo.keys("keydown", "BackSpace");
  f = await_frame(demo, before_rewind.frame + 1, [&](const TraceFrame& t) { return t.tick < before_rewind.tick; });
  ASSERT_TRUE(f);
  EXPECT_EQ(f->copy, "upload");
  EXPECT_EQ(f->part, before_rewind.part);
  // Released: the restored moment stays for a while, then time goes on.
  demo.keys("keyup", "BackSpace");
  f = await_frame(demo, f->frame, [](const TraceFrame& t) { return t.frozen == 1; });
  ASSERT_TRUE(f);
  const TraceFrame frozen = *f;
  f = await_frame(demo, frozen.frame, [](const TraceFrame& t) { return t.frozen == 0; });
  ASSERT_TRUE(f);
  for (const TraceFrame& t : frames_between(demo, frozen.frame, f->frame - 1)) EXPECT_EQ(t.tick, frozen.tick);
  f = await_frame(demo, f->frame, [&](const TraceFrame& t) { return t.tick > frozen.tick; });
  ASSERT_TRUE(f);

  // F2 rebuilds the command line's level from tick 0 and drops the history.
  const std::uint64_t restart_from = f->frame;
  demo.keys("key", "F2");
  f = await_frame(demo, restart_from, [](const TraceFrame& t) { return t.tick < 180; });
  ASSERT_TRUE(f);
  EXPECT_EQ(f->copy, "upload");
  EXPECT_LE(f->snapshots, 1u);

  // Alt+Enter leaves fullscreen and comes back.
  demo.keys("key", "alt+Return");
  f = await_frame(demo, f->frame, [](const TraceFrame& t) { return t.fullscreen == 0; });
  ASSERT_TRUE(f);
  demo.keys("key", "alt+Return");
  f = await_frame(demo, f->frame, [](const TraceFrame& t) { return t.fullscreen == 1; });
  ASSERT_TRUE(f);

  demo.keys("key", "Escape");
  EXPECT_EQ(demo.process->wait(120), 0);
  EXPECT_NE(demo.out().find("Window  : 640x360 (fullscreen)\n"), std::string::npos);
}

}  // namespace
}  // namespace kolvark
