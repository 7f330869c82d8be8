// Background threads that run on their own: started, detached, and fatal when they cannot start.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <utility>

namespace quor::platform {

/// Runs `run` on a new unnamed thread with the default stack size and drops its handle at once.
/// A thread that cannot be started ends the program with "failed to spawn thread".
template <class F>
void spawn_detached(F&& run) {
    try {
        std::thread(std::forward<F>(run)).detach();
    } catch (const std::system_error&) {
        std::fputs("failed to spawn thread\n", stderr);
        std::abort();
    }
}

}  // namespace quor::platform
