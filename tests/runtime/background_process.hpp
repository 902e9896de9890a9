// Programs started in the background for the tests that drive the whole
// demo: a private virtual X display, the program with its output in files,
// and key presses sent to its window with xdotool.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace kolvark {

inline std::string read_text_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A child process; killed and reaped when still running at destruction.
class BackgroundProcess {
 public:
  // Starts argv[0] with standard output and error going to the two files
  // and `environment` entries ("NAME=value") added to the test's own.
  BackgroundProcess(const std::vector<std::string>& argv, const std::string& out_path, const std::string& err_path,
                    const std::vector<std::string>& environment = {}) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> words = argv;
    std::vector<char*> args;
    for (std::string& w : words) args.push_back(w.data());
    args.push_back(nullptr);
    std::vector<std::string> env_words = environment;
    for (char** e = environ; *e != nullptr; ++e) env_words.push_back(*e);
    std::vector<char*> env;
    for (std::string& e : env_words) env.push_back(e.data());
    env.push_back(nullptr);
    // Entries given first win: getenv returns the first match.
    const int spawned = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) pid_ = -1;
  }
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;
  ~BackgroundProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // The exit code once the process has ended, or -1 when it has not ended
  // within `seconds` (it is killed then) or died from a signal.
  int wait(int seconds) {
    if (pid_ <= 0) return -1;
    for (int i = 0; i < seconds * 20; ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
};

// Polls `done` every 50 ms for at most `seconds`; true once it holds.
template <typename Predicate>
bool wait_until(int seconds, Predicate done) {
  for (int i = 0; i < seconds * 20; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

// Runs a shell command and returns its standard output.
inline std::string command_output(const std::string& command) {
  std::string out;
  if (std::FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    pclose(pipe);
  }
  return out;
}

// A virtual X display of the tests' own (so that keys reach only their
// windows), small so that software rendering keeps up, and without key
// auto-repeat, so that a press held up on a loaded machine counts once.
class PrivateDisplay {
 public:
  PrivateDisplay(int width, int height, const std::string& folder) : number_file_(folder + "/display-number") {
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // -displayfd picks a free display number and writes it to the descriptor.
    server_ = std::make_unique<BackgroundProcess>(
        std::vector<std::string>{"sh", "-c",
                                 "exec Xvfb -displayfd 3 -screen 0 " + screen +
                                     " -nolisten tcp -noreset -r +extension GLX 3>" + number_file_},
        folder + "/xvfb.out", folder + "/xvfb.err");
    wait_until(30, [&] { return read_text_file(number_file_).find('\n') != std::string::npos; });
    const std::string number = read_text_file(number_file_);
    if (!number.empty()) name_ = ":" + number.substr(0, number.find('\n'));
  }

  // ":N", or empty when the server did not start.
  const std::string& name() const { return name_; }
  // Ends the server: its clients lose their connection.
  void stop() { server_.reset(); }

 private:
  std::string number_file_;
  std::string name_;
  std::unique_ptr<BackgroundProcess> server_;
};

}  // namespace kolvark
