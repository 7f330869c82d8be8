// The engine's log lines on standard error.
#include "engine/log.hpp"

#include <cstdio>

namespace engine {

void log_warn(std::string_view text) {
    std::fprintf(stderr, "WARN engine: %.*s\n", static_cast<int>(text.size()), text.data());
    std::fflush(stderr);
}

void log_info(std::string_view text) {
    std::fprintf(stderr, "INFO engine: %.*s\n", static_cast<int>(text.size()), text.data());
    std::fflush(stderr);
}

}  // namespace engine
