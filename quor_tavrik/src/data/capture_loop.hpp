// The capture thread's loop, free of the capture layer: the newest-frame slot it fills, the stop flag
// it obeys, and the conversion of each 3-byte frame into the texture's 4-byte layout.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace quor_tavrik {

/// The newest converted frame not yet taken by the render loop; a newer frame replaces it. Buffers
/// go round between the capture thread and the render loop instead of being made per frame: at most
/// four per desktop (one being written, the waiting frame, one being copied by the render loop, one
/// given back; a second given back covers a put that comes while the render loop still copies).
struct LatestFrame {
    /// Buffers kept for reuse at most.
    static constexpr std::size_t max_spares = 2;

    std::mutex mutex;
    std::optional<std::vector<std::uint8_t>> frame;
    /// Buffers the render loop has finished with, for the capture thread's next frames.
    std::array<std::vector<std::uint8_t>, max_spares> spares;
    std::size_t spare_count = 0;
    /// Set by `close`: the screen is gone, so nothing is kept any more.
    bool closed = false;

    /// Takes the waiting frame out, leaving the slot empty.
    [[nodiscard]] std::optional<std::vector<std::uint8_t>> take();
    /// Puts a frame in and hands back a buffer to write the next one into: the untaken frame it
    /// replaces (the newest frame wins), else one given back, else an empty one.
    [[nodiscard]] std::vector<std::uint8_t> put(std::vector<std::uint8_t> bytes);
    /// Returns a taken frame's buffer for reuse; with `max_spares` already kept it is freed.
    void give_back(std::vector<std::uint8_t> bytes);
    /// Frees the waiting frame and the kept buffers, and keeps nothing from then on: a put hands its
    /// buffer straight back, a buffer given back is freed.
    void close();
};

/// Set to true to end a capture thread; looked at between frames.
struct StopFlag {
    std::mutex mutex;
    bool stop = false;

    void set();
    [[nodiscard]] bool is_set();
};

/// One frame as the capture layer delivers it.
struct SourceFrame {
    /// Whether the bytes are 3-byte pixels in blue, green, red order.
    bool is_bgr = true;
    std::span<const std::uint8_t> bytes;
};

/// Waits for the next frame and hands it to the callback (the frame's bytes live only for the call);
/// false when the capture layer reported an error instead of a frame. True without a call when the
/// desktop did not change: its last frame stays on the screen.
using NextFrame = std::function<bool(const std::function<void(const SourceFrame&)>&)>;

/// Runs until `stop` is set: each frame of 3-byte pixels becomes the newest frame in 4-byte pixels, any
/// other layout prints "Unhandled Frame". Prints "Stopping capture" and calls `stop_capture` at the end.
void run_capture_loop(const NextFrame& next_frame, LatestFrame& latest, StopFlag& stop,
                      const std::function<void()>& stop_capture);

}  // namespace quor_tavrik
