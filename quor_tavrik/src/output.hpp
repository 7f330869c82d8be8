// The renderer's output lines: the control app reads them through its launcher, one line a record.
#pragma once

#include <string_view>

namespace quor_tavrik {

/// Prints one whole line on standard output and flushes it; lines from several threads never mix.
void print_line(std::string_view line);
/// The same on standard error.
void print_error_line(std::string_view line);

}  // namespace quor_tavrik
