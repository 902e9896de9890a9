// What a console process receives and writes at the system level: the
// standard streams on every system, and on systems that hand a program one
// line of text instead of split words (Windows) the command line.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kolvark {

// Readies the standard streams before anything is written: each build writes
// "\n" as one byte; a standard stream that was closed stays unusable (a write
// to it fails) instead of being taken over by the next file opened; and a
// write to a pipe whose reader has gone fails instead of ending the process.
void prepare_standard_streams();

// Writes `text` (whole lines) to standard output and flushes it. Returns no
// value when every byte went out, else the message naming the failure
// ("standard output could not be written: " and the system's error). Every
// line a caller relies on (the benchmark report, status lines) goes through
// here, so that a lost line never passes for success.
std::optional<std::string> write_standard_output(std::string_view text);

// Flushes standard output at the end of a run; the same message when
// anything written to it, by any means, was not delivered.
std::optional<std::string> finish_standard_output();

#if defined(_WIN32)
// The whole command line of this process (GetCommandLineW) as UTF-8; UTF-16
// that is not well formed (a lone surrogate) becomes U+FFFD.
std::string process_command_line_utf8();
#endif

}  // namespace kolvark
