// Writes one key of a store over and over, two values in turn, until it is killed. Prints "writing"
// once the first write is done.
#include <cstdio>
#include <string>

#include "webui/store.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: webui_store_writer FOLDER KEY\n", stderr);
        return 2;
    }
    webui::KeyValueStore store(argv[1]);
    const std::string values[] = {std::string(200, 'a'), std::string(300, 'b')};
    for (unsigned long i = 0;; ++i) {
        if (!store.put<std::string>(argv[2], values[i % 2])) return 1;
        if (i == 0) {
            std::puts("writing");
            std::fflush(stdout);
        }
    }
}
