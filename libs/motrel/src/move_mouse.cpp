// Pointer moves through the platform's input simulator, one simulator for the whole process.
#include "motrel/move_mouse.hpp"

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "platform/platform.hpp"

namespace motrel {

void move_mouse(quor::platform::InputSimulator& simulator, double x, double y) {
    auto result = simulator.move_pointer(x, y);
    if (!result) {
        const std::string line = "Error: " + std::string(quor::platform::debug_text(result.error())) + "\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
        // Standard output may be fully buffered when it is not a terminal, so the flush makes the
        // line appear at once.
        std::fflush(stdout);
    }
}

void move_mouse(double x, double y) {
    static std::mutex mutex;
    static std::unique_ptr<quor::platform::InputSimulator> simulator;
    // The lock covers both the first-call creation and the move itself, so concurrent callers
    // share one simulator and use it one at a time.
    const std::lock_guard lock(mutex);
    if (!simulator) {
        simulator = quor::platform::x11_input_simulator();
    }
    move_mouse(*simulator, x, y);
}

}  // namespace motrel
