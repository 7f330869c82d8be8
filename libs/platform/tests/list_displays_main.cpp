// Prints "id monitor-name" for every display: the view of the displays from another process.
#include <cstdio>

#include "platform/platform.hpp"

int main() {
    auto info = quor::platform::x11_display_information();
    auto list = info->displays();
    if (!list) {
        std::fprintf(stderr, "%s\n", list.error().message.c_str());
        return 1;
    }
    for (const auto& d : *list) std::printf("%u %s\n", d.id, d.monitor_name.c_str());
    return 0;
}
