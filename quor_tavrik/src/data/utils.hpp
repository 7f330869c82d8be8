// Small helpers of the renderer: reading the command line and finding a desktop's centre.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "common_brel/data/cli_args.hpp"

namespace quor_tavrik {

/// Prints one whole line on standard output and flushes it; lines from several threads never mix.
void print_line(std::string_view line);
/// The same on standard error.
void print_error_line(std::string_view line);

/// A point in global display coordinates.
struct ScreenPoint {
    double x = 0.0;
    double y = 0.0;
};

/// Centre of a desktop: its position plus half its size in points (only the size is divided by the scale).
[[nodiscard]] ScreenPoint desktop_centre(std::int32_t x, std::int32_t y, std::uint32_t width,
                                         std::uint32_t height, double scale_factor);
[[nodiscard]] ScreenPoint desktop_centre(const common_brel::RenderingWindow& window);

/// The text after the first argument that is exactly "--json" (the program path included in the search),
/// or none when there is no such argument or it is the last one.
[[nodiscard]] std::optional<std::string_view> json_argument(std::span<const char* const> args);

/// The CliArgs of the command line. Prints "Parsed CLI Args: " with them, or "Failed to parse CLI Args: "
/// with the reading error; none without a "--json" text.
[[nodiscard]] std::optional<common_brel::CliArgs> get_cli_args(std::span<const char* const> args);

}  // namespace quor_tavrik
