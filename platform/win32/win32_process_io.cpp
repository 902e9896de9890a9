// The command line and standard streams of a Windows console process.
#include "platform/process_io.hpp"

#include "platform/win32/win32_system.hpp"

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cwchar>

namespace kolvark {

std::string process_command_line_utf8() {
  const wchar_t* line = GetCommandLineW();
  if (line == nullptr) return {};
  const int units = static_cast<int>(std::wcslen(line));
  if (units == 0) return {};
  // Without WC_ERR_INVALID_CHARS a lone surrogate becomes U+FFFD instead of
  // failing the conversion.
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, line, units, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return {};
  std::string text(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, line, units, text.data(), bytes, nullptr, nullptr);
  return text;
}

void prepare_standard_streams() {
  // "\n" stays one byte, as on every other system. A closed standard handle
  // already leaves its stream unusable, and there is no SIGPIPE.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

}  // namespace kolvark
