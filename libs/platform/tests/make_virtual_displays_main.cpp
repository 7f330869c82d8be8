// Makes a 1280x720 virtual display per name given, prints "made" and their identifiers, and keeps
// them until its standard input ends: the maker in another process that a test can kill.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/platform.hpp"

int main(int argc, char** argv) {
    auto displays = quor::platform::x11_virtual_displays();
    std::vector<std::uint32_t> ids;
    for (int i = 1; i < argc; ++i) {
        const auto id =
            displays->create(quor::platform::VirtualDisplaySpec{1280, 720, 96, false, 60, argv[i]});
        if (!id) {
            std::fprintf(stderr, "cannot make %s\n", argv[i]);
            return 1;
        }
        ids.push_back(*id);
    }
    std::printf("made");
    for (const auto id : ids) std::printf(" %u", static_cast<unsigned>(id));
    std::printf("\n");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return 0;
}
