// The command line's JSON text.
#include "data/utils.hpp"

#include <cstring>
#include <string>

#include "common_brel/json.hpp"
#include "output.hpp"

namespace quor_tavrik {

// Finds the configuration text on the command line and parses it, giving none on failure so that
// main falls back to a default CliArgs. The returned view points into the argument's own
// characters and copies nothing.
std::optional<std::string_view> json_argument(std::span<const char* const> args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] != nullptr && std::strcmp(args[i], "--json") == 0) {
            // The first "--json" decides, even without a text after it. The text itself is not
            // checked here: {"prog", "--json", "--json"} yields "--json".
            if (i + 1 >= args.size() || args[i + 1] == nullptr) {
                return std::nullopt;
            }
            return std::string_view(args[i + 1]);
        }
    }
    return std::nullopt;
}

std::optional<common_brel::CliArgs> get_cli_args(std::span<const char* const> args) {
    const auto text = json_argument(args);
    // A missing text is no error and prints nothing.
    if (!text) {
        return std::nullopt;
    }
    auto parsed = common_brel::read_cli_args(*text);
    if (!parsed) {
        print_line("Failed to parse CLI Args: " + common_brel::to_debug_string(parsed.error()));
        return std::nullopt;
    }
    print_line("Parsed CLI Args: " + common_brel::to_debug_string(*parsed));
    return std::move(parsed).value();
}

}  // namespace quor_tavrik
