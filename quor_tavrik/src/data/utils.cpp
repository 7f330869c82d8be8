// The command line's JSON text and the centre of a desktop.
#include "data/utils.hpp"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "common_brel/json.hpp"

namespace quor_tavrik {

namespace {

std::mutex& output_mutex() {
    static std::mutex m;
    return m;
}

void write_line(std::FILE* stream, std::string_view line) {
    std::string text(line);
    text += '\n';
    const std::lock_guard lock(output_mutex());
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

}  // namespace

void print_line(std::string_view line) {
    write_line(stdout, line);
}
void print_error_line(std::string_view line) {
    write_line(stderr, line);
}

ScreenPoint desktop_centre(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height,
                           double scale_factor) {
    return {static_cast<double>(x) + (static_cast<double>(width) / scale_factor) * 0.5,
            static_cast<double>(y) + (static_cast<double>(height) / scale_factor) * 0.5};
}

ScreenPoint desktop_centre(const common_brel::RenderingWindow& window) {
    return desktop_centre(window.x, window.y, window.width, window.height, window.scale_factor);
}

std::optional<std::string_view> json_argument(std::span<const char* const> args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] != nullptr && std::strcmp(args[i], "--json") == 0) {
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
