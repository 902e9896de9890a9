// Writing a whole output file (a screenshot, say) with every failure reported.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kolvark {

// Why a file could not be written: the system's error code and its text.
struct FileError {
  int code = 0;
  std::string text;
};

// The system's text for the error, then " (os error <code>)".
std::string describe_file_error(const FileError& error);

// Creates the file at `path` (an existing one is truncated), writes the bytes and closes it.
// The path is a file name as it stands (UTF-8; no shell, no expansion). A failure of any step,
// closing included, is returned; a regular file that was created or truncated before the
// failure is removed again, so a partly written file never stays behind.
std::optional<FileError> write_whole_file(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace kolvark
