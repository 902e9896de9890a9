// Writing to standard output with every failure reported. The backends'
// stream set-up follows (the Win32 one lives in win32/win32_process_io.cpp).
#include "platform/process_io.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#endif

namespace kolvark {

namespace {

std::string output_error(int code) {
  return std::string("standard output could not be written: ") + std::strerror(code) + " (os error " +
         std::to_string(code) + ")";
}

// stdio retries short writes itself; a failed write or flush sets errno and
// the stream's error flag, which also keeps the failure of an earlier write
// whose bytes were dropped.
std::optional<std::string> flush_standard_output(bool written) {
  if (written && std::fflush(stdout) == 0 && !std::ferror(stdout)) return std::nullopt;
  return output_error(errno != 0 ? errno : EIO);
}

}  // namespace

std::optional<std::string> write_standard_output(std::string_view text) {
  errno = 0;
  return flush_standard_output(std::fwrite(text.data(), 1, text.size(), stdout) == text.size());
}

std::optional<std::string> finish_standard_output() {
  errno = 0;
  return flush_standard_output(true);
}

#if !defined(_WIN32)
void prepare_standard_streams() {
  // A closed descriptor 0, 1 or 2 would go to the next file opened, and
  // status lines would land in it (a music file, say). Hold each closed one
  // with /dev/null opened for reading: writes to it fail with EBADF, as they
  // would on the closed stream.
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int held = open("/dev/null", O_RDONLY);
    if (held >= 0 && held != fd) {
      dup2(held, fd);
      close(held);
    }
  }
  // EPIPE instead of SIGPIPE, as on Windows: the failed write is reported.
  std::signal(SIGPIPE, SIG_IGN);
}
#endif

}  // namespace kolvark
