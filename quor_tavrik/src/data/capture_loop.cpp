// The capture thread's loop.
#include "data/capture_loop.hpp"

#include <utility>

#include "data/frame_format.hpp"
#include "output.hpp"

namespace quor_tavrik {

std::optional<std::vector<std::uint8_t>> LatestFrame::take() {
    const std::lock_guard lock(mutex);
    return std::exchange(frame, std::nullopt);
}

std::vector<std::uint8_t> LatestFrame::put(std::vector<std::uint8_t> bytes) {
    const std::lock_guard lock(mutex);
    if (closed) {
        return bytes;
    }
    std::vector<std::uint8_t> next;
    if (frame) {
        next = std::move(*frame);
    } else if (spare_count > 0) {
        next = std::move(spares[--spare_count]);
    }
    frame = std::move(bytes);
    return next;
}

void LatestFrame::give_back(std::vector<std::uint8_t> bytes) {
    {
        const std::lock_guard lock(mutex);
        if (!closed && spare_count < max_spares) {
            spares[spare_count++] = std::move(bytes);
            return;
        }
    }
    // Past the bound the buffer is freed, outside the lock, so the capture thread never waits for it.
}

void LatestFrame::close() {
    std::optional<std::vector<std::uint8_t>> waiting;
    std::array<std::vector<std::uint8_t>, max_spares> kept;
    {
        const std::lock_guard lock(mutex);
        closed = true;
        waiting = std::exchange(frame, std::nullopt);
        kept = std::move(spares);
        spare_count = 0;
    }
    // Freed here, outside the lock.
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
    // The buffer being written; the slot hands back another for every frame put in.
    std::vector<std::uint8_t> work;
    bool converted = false;
    const std::function<void(const SourceFrame&)> convert = [&](const SourceFrame& frame) {
        if (!frame.is_bgr) {
            print_line("Unhandled Frame");
            return;
        }
        // Same length as last time: no allocation, the bytes are simply overwritten.
        work.resize(bgra_length(frame.bytes.size()));
        convert_bgr_to_bgra(frame.bytes, work.data());
        converted = true;
    };
    while (!stop.is_set()) {
        converted = false;
        const bool got = next_frame(convert);
        if (got && converted) {
            work = latest.put(std::move(work));
        }
    }
    print_line("Stopping capture");
    stop_capture();
}

}  // namespace quor_tavrik
