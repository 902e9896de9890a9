/*
 * Runs the whole program with --benchmark as a child process and checks its exit code, its report
 * and its error output. The report is split into lines and read by fixed position, so a row added
 * to or removed from it shifts the indices used here. One test checks the layout and the counters,
 * the next compares the state digest and contact total across different command lines, and the
 * last makes standard output fail. Each run uses the same quick level, which keeps the results
 * comparable.
 */
#include "runtime/benchmark.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/profiler.hpp"
#include "tests/runtime/program_process.hpp"

namespace kolvark {
namespace {

// The quickest level to simulate.
const std::string QUICK_LEVEL = "1";

// A final newline does not produce an extra empty line, and empty text gives no lines at all.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The one value a line of the form "<prefix><value>" holds.
std::string value_after(const std::vector<std::string>& lines, const std::string& prefix) {
  // The first matching line wins. A missing line gives an empty string, which callers must tell
  // apart from a real value themselves.
  for (const std::string& line : lines) {
    if (line.starts_with(prefix)) return line.substr(prefix.size());
  }
  return {};
}

TEST(Benchmark, PrintsItsLinesThenTheProfile) {
  const ProcessResult r = run_program_process({"--benchmark", "--level", QUICK_LEVEL});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // back() on an empty string is undefined, so this has to stop the test first.
  ASSERT_FALSE(r.out.empty());
  EXPECT_EQ(r.out.back(), '\n');
  const std::vector<std::string> lines = lines_of(r.out);
  // Three benchmark lines, "Profile:", its header and 22 phase rows,
  // "Benchmark counters:" and 24 counter rows.
  ASSERT_EQ(lines.size(), 52u);

  EXPECT_TRUE(std::regex_match(
      lines[0], std::regex(R"(Benchmark: 1800 frames in \d+\.\d{3}s \(\d+\.\d{3} ms/frame, \d+\.\d frames/s\))")))
      << lines[0];
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(Benchmark: [1-9]\d* contact points processed)")))
      << lines[1];
  EXPECT_TRUE(std::regex_match(lines[2], std::regex(R"(Benchmark: state digest 0x[0-9a-f]{16})"))) << lines[2];
  EXPECT_EQ(lines[3], "Profile:");
  EXPECT_EQ(lines[4], "  phase                        ms/frame   % total");
  EXPECT_EQ(lines[27], "Benchmark counters:");

  // Nothing is rendered: the render phases and the occlusion counters stay 0.
  for (std::size_t phase = 1; phase < PHASE_COUNT; ++phase) {
    const std::string& row = lines[4 + phase];
    SCOPED_TRACE(row);
    ASSERT_TRUE(row.starts_with("  " + std::string(PROFILE_PHASE_NAMES[phase])));
    // This relies on the enum order: Render and the phases after it are the ones that must stay at
    // zero.
    if (phase >= static_cast<std::size_t>(Phase::Render)) {
      EXPECT_TRUE(std::regex_match(row, std::regex(R"(.* 0\.0000 +0\.0%)")));
    }
  }
  for (std::size_t counter = 0; counter < COUNTER_COUNT; ++counter) {
    const std::string& row = lines[28 + counter];
    SCOPED_TRACE(row);
    const std::string label(BENCHMARK_COUNTER_NAMES[counter]);
    ASSERT_TRUE(row.starts_with("  " + label));
    const bool rendering = counter >= static_cast<std::size_t>(Counter::OcclusionBoxes);
    // The space required before the 0 keeps a total such as 10 from passing as zero.
    const bool zero = std::regex_match(row, std::regex(R"(.* +0 total +0\.00/frame)"));
    if (rendering) {
      EXPECT_TRUE(zero);
    }
    // These two must have counted something. The other simulation counters may be zero or not,
    // depending on the level.
    if (label == "collision pairs tested" || label == "contacts emitted") {
      EXPECT_FALSE(zero);
    }
  }

  // Every step ran while profiling, so the contacts counter holds the total.
  std::smatch total;
  // Takes the number out of "N contact points processed" and builds it into the pattern for the
  // counter row. The match points into lines[1], which therefore has to outlive it.
  ASSERT_TRUE(std::regex_search(lines[1], total, std::regex(R"((\d+) contact)")));
  const std::string& emitted = lines[28 + static_cast<std::size_t>(Counter::ContactsEmitted)];
  EXPECT_TRUE(std::regex_match(emitted, std::regex("  contacts emitted +" + total[1].str() + " total .*")))
      << emitted;
}

TEST(Benchmark, RunsTheLevelOfTheCommandLineAndNothingElse) {
  const ProcessResult reference = run_program_process({"--benchmark", "--level", QUICK_LEVEL});
  ASSERT_EQ(reference.exit_code, 0) << reference.err;
  const std::vector<std::string> reference_lines = lines_of(reference.out);
  const std::string digest = value_after(reference_lines, "Benchmark: state digest ");
  const std::string contacts = reference_lines.size() > 1 ? reference_lines[1] : "";
  // Without this check, a digest missing from both outputs would compare as equal below.
  ASSERT_FALSE(digest.empty());

  // The same level however it is asked for, whatever else the words say:
  // the benchmark goes before the --save-font refusal and ignores the run's
  // options, even invalid ones.
  const std::vector<std::vector<std::string>> cases = {
      {"--benchmark", "--level", QUICK_LEVEL},
      {"--level=" + QUICK_LEVEL, "--level", "8", "--benchmark"},
      {"--benchmark", "--save-font", "x", "--level", "+0" + QUICK_LEVEL},
      {"--benchmark", "--viewpoint", "bad", "--frames", "x", "--level", QUICK_LEVEL},
      {"--viewpoint", "0,0,50,0,0,0", "--screenshot", "/nonexistent/x.ppm", "--benchmark", "--level", QUICK_LEVEL},
  };
  for (const std::vector<std::string>& words : cases) {
    std::string trace;
    for (const std::string& w : words) trace += "[" + w + "] ";
    SCOPED_TRACE(trace);
    const ProcessResult r = run_program_process(words);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> lines = lines_of(r.out);
    EXPECT_EQ(lines.size(), 52u);
    EXPECT_EQ(value_after(lines, "Benchmark: state digest "), digest);
    // The line count above is only an expectation, so the test goes on after a short output and
    // the index needs its own guard.
    EXPECT_EQ(lines.size() > 1 ? lines[1] : "", contacts);
  }
}

TEST(Benchmark, AReportThatCannotBeWrittenFailsTheRun) {
  struct Case {
    const char* name;
    StandardOutput output;
    std::string err;
  };
  const std::string prefix = "standard output could not be written: ";
  // The reader-gone case also shows that the program gets the failed write back as an error: a
  // process ended by SIGPIPE could not print this message.
  const Case cases[] = {
      {"full device", StandardOutput::DeviceFull, prefix + "No space left on device (os error 28)\n"},
      {"closed", StandardOutput::Closed, prefix + "Bad file descriptor (os error 9)\n"},
      {"reader gone", StandardOutput::ReaderGone, prefix + "Broken pipe (os error 32)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult r = run_program_process({"--benchmark", "--level", QUICK_LEVEL}, c.output);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, c.err);
  }
}

}  // namespace
}  // namespace kolvark
