// Runs the built program (KOLVARK_EXECUTABLE) as a child process and
// collects its exit code and both output streams.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace kolvark {

struct ProcessResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Where the program's standard output goes: a pipe that the test reads, a
// full device, nowhere (closed), or a pipe whose reader has gone.
enum class StandardOutput { Collected, DeviceFull, Closed, ReaderGone };

// Runs the built program with `args` after its name and collects both
// output streams.
inline ProcessResult run_program_process(const std::vector<std::string>& args,
                                         StandardOutput output = StandardOutput::Collected) {
  int out_pipe[2];
  int err_pipe[2];
  int gone_pipe[2];
  EXPECT_EQ(pipe(out_pipe), 0);
  EXPECT_EQ(pipe(err_pipe), 0);
  EXPECT_EQ(pipe(gone_pipe), 0);
  close(gone_pipe[0]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  switch (output) {
    case StandardOutput::Collected: posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1); break;
    case StandardOutput::DeviceFull:
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
      break;
    case StandardOutput::Closed: posix_spawn_file_actions_addclose(&actions, 1); break;
    case StandardOutput::ReaderGone: posix_spawn_file_actions_adddup2(&actions, gone_pipe[1], 1); break;
  }
  for (const int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1], gone_pipe[1]}) {
    posix_spawn_file_actions_addclose(&actions, fd);
  }

  std::vector<std::string> words = {KOLVARK_EXECUTABLE};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  ProcessResult result;
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, KOLVARK_EXECUTABLE, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out_pipe[1]);
  close(err_pipe[1]);
  close(gone_pipe[1]);
  EXPECT_EQ(spawned, 0);

  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_streams = 2;
  while (open_streams > 0 && poll(fds, 2, -1) > 0) {
    for (int s = 0; s < 2; ++s) {
      if (fds[s].fd < 0 || fds[s].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(fds[s].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[s]->append(buffer, static_cast<std::size_t>(n));
      } else {
        close(fds[s].fd);
        fds[s].fd = -1;
        --open_streams;
      }
    }
  }
  int status = 0;
  if (spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    result.exit_code = WEXITSTATUS(status);
  }
  return result;
}

}  // namespace kolvark
