// One write a line, under one lock, so that a line from another thread never lands inside it.
#include "output.hpp"

#include <cstdio>
#include <mutex>
#include <string>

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

}  // namespace quor_tavrik
