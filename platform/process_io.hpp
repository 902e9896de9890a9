// What a console process receives and writes at the system level, on systems
// that hand a program one line of text instead of split words (Windows).
// Elsewhere the words are argv and the standard streams need nothing.
#pragma once

#if defined(_WIN32)

#include <string>

namespace kolvark {

// The whole command line of this process (GetCommandLineW) as UTF-8; UTF-16
// that is not well formed (a lone surrogate) becomes U+FFFD.
std::string process_command_line_utf8();

// Makes standard output and standard error write "\n" as one byte, so that
// every build prints the same bytes.
void use_binary_standard_streams();

}  // namespace kolvark

#endif
