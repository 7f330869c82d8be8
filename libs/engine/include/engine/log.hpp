// The engine's own log lines (warnings about misuse that is not fatal, start-up information).
// They go to standard error so they never mix with a program's standard output protocol.
#pragma once

#include <string_view>

namespace engine {

/// Writes "WARN engine: <text>" to standard error.
void log_warn(std::string_view text);
/// Writes "INFO engine: <text>" to standard error.
void log_info(std::string_view text);

}  // namespace engine
