// The capture thread's loop.
#include "data/capture_loop.hpp"

#include <utility>

#include "data/frame_format.hpp"
#include "data/utils.hpp"

namespace quor_tavrik {

std::optional<std::vector<std::uint8_t>> LatestFrame::take() {
    const std::lock_guard lock(mutex);
    return std::exchange(frame, std::nullopt);
}

void LatestFrame::put(std::vector<std::uint8_t> bytes) {
    std::vector<std::uint8_t> dropped;
    {
        const std::lock_guard lock(mutex);
        if (frame) {
            dropped = std::move(*frame);
        }
        frame = std::move(bytes);
    }
    // The untaken frame is freed outside the lock, so the render loop never waits for it.
}

void StopFlag::set() {
    const std::lock_guard lock(mutex);
    stop = true;
}

bool StopFlag::is_set() {
    const std::lock_guard lock(mutex);
    return stop;
}

void run_capture_loop(const NextFrame& next_frame, LatestFrame& latest, StopFlag& stop,
                      const std::function<void()>& stop_capture) {
    while (!stop.is_set()) {
        std::optional<std::vector<std::uint8_t>> converted;
        const bool got = next_frame([&](const SourceFrame& frame) {
            if (!frame.is_bgr) {
                print_line("Unhandled Frame");
                return;
            }
            converted = to_bgra(frame.bytes);
        });
        if (got && converted) {
            latest.put(std::move(*converted));
        }
    }
    print_line("Stopping capture");
    stop_capture();
}

}  // namespace quor_tavrik
