#include "platform/file_output.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/platform.hpp"

namespace kolvark {

namespace {

std::FILE* create_file(const std::string& path) {
#if defined(_WIN32)
  // The narrow fopen would read the name in the ANSI code page; the path is UTF-8.
  const std::u16string wide = utf8_to_wide(path);
  return _wfopen(reinterpret_cast<const wchar_t*>(wide.c_str()), L"wb");
#else
  return std::fopen(path.c_str(), "wb");
#endif
}

FileError file_error(int code) { return FileError{code, std::strerror(code)}; }

void remove_partial_file(const std::string& path) {
  // Devices and other special files that were opened for writing stay.
  std::error_code ignored;
#if defined(_WIN32)
  const std::filesystem::path name(std::u8string(path.begin(), path.end()));
#else
  const std::filesystem::path name(path);
#endif
  if (std::filesystem::is_regular_file(name, ignored)) std::filesystem::remove(name, ignored);
}

}  // namespace

std::string describe_file_error(const FileError& error) {
  return error.text + " (os error " + std::to_string(error.code) + ")";
}

std::optional<FileError> write_whole_file(const std::string& path, std::span<const std::uint8_t> bytes) {
  errno = 0;
  std::FILE* file = create_file(path);
  if (file == nullptr) return file_error(errno != 0 ? errno : EIO);
  int error = 0;
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
    error = errno != 0 ? errno : EIO;
  }
  errno = 0;
  // Closing flushes the last buffered block, so a full disk may show only here.
  if (std::fclose(file) != 0 && error == 0) error = errno != 0 ? errno : EIO;
  if (error == 0) return std::nullopt;
  remove_partial_file(path);
  return file_error(error);
}

}  // namespace kolvark
