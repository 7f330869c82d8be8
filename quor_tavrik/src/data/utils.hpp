// Reading the renderer's command line.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "common_brel/data/cli_args.hpp"

namespace quor_tavrik {

/// The text after the first argument that is exactly "--json" (the program path included in the search),
/// or none when there is no such argument or it is the last one.
[[nodiscard]] std::optional<std::string_view> json_argument(std::span<const char* const> args);

/// The CliArgs of the command line. Prints "Parsed CLI Args: " with them, or "Failed to parse CLI Args: "
/// with the reading error; none without a "--json" text.
[[nodiscard]] std::optional<common_brel::CliArgs> get_cli_args(std::span<const char* const> args);

}  // namespace quor_tavrik
