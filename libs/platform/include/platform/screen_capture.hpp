// Screen capture: the displays that can be captured, the output size rule and a capturer of one
// display that hands out frames of 3-byte pixels in blue, green, red order.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/result.hpp"

namespace quor::platform {

/// The output resolutions a capture can be asked for; `Captured` keeps the source size.
enum class CaptureResolution : std::uint8_t { R480p, R720p, R1080p, R1440p, R2160p, R4320p, Captured };

/// What a capture target is. Only displays are captured; windows may be listed and are passed over.
enum class CaptureTargetKind : std::uint8_t { Display, Window };

/// One thing that can be captured.
struct CaptureTarget {
    CaptureTargetKind kind = CaptureTargetKind::Display;
    /// For displays the same identifier as `DisplayInfo::id`.
    std::uint32_t id = 0;
    std::string name;
    std::int32_t x = 0;  ///< global position, physical pixels
    std::int32_t y = 0;
    double width_points = 0.0;
    double height_points = 0.0;
    /// Physical pixels per point.
    double scale_factor = 1.0;

    friend bool operator==(const CaptureTarget&, const CaptureTarget&) = default;
};

/// A size in pixels.
struct FrameSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    friend bool operator==(const FrameSize&, const FrameSize&) = default;
};

/// The target width of a named resolution (640 ... 7680); none for `Captured`.
[[nodiscard]] std::optional<std::uint32_t> capture_target_width(CaptureResolution resolution);

/// The size frames of `target` come out at for `resolution`. Source = points truncated times the
/// scale factor truncated; a named resolution caps the width at its target width and the height at
/// that width over the aspect ratio (each never above the source); odd sides then lose one pixel.
[[nodiscard]] FrameSize capture_output_size(const CaptureTarget& target, CaptureResolution resolution);

/// How to capture.
struct CaptureOptions {
    /// Frames per second that `next_frame` paces itself to.
    std::uint32_t fps = 60;
    CaptureResolution resolution = CaptureResolution::R1080p;
    /// Draw the mouse cursor into the frames.
    bool show_cursor = true;
};

/// One captured frame: rows of `width` pixels, 3 bytes each (blue, green, red), no padding.
struct BgrFrame {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> data;  ///< width * height * 3 bytes
};

/// What `Capturer::next_frame_into` did with the frame it was given.
enum class FrameUpdate : std::uint8_t {
    /// A new frame was written.
    New,
    /// Neither the display's pixels nor the cursor on it changed since the frame last written into
    /// this buffer: the buffer was left as it was, nothing was grabbed.
    Unchanged,
};

/// A capture failure: a short text of what failed.
struct CaptureError {
    std::string message;
};

/// The capture of one display. Not shared between threads without a lock of the caller's.
class Capturer {
  public:
    virtual ~Capturer() = default;

    /// Starts the stream; frames are only delivered between `start` and `stop`.
    virtual Result<void, CaptureError> start() = 0;
    /// Stops the stream; a later `next_frame` fails until `start` is called again.
    virtual void stop() = 0;
    /// The size every frame has, fixed when the capturer was made.
    [[nodiscard]] virtual FrameSize output_size() const = 0;
    /// Waits for the next frame (paced to the frame rate) and returns it. Fails, without crashing,
    /// when the stream is stopped or the display has gone.
    virtual Result<BgrFrame, CaptureError> next_frame() = 0;
    /// The same into `frame`, whose buffer is reused when it has room. `Unchanged` is only given for a
    /// buffer that already holds a frame of the output size, so a caller that passes the same frame
    /// every time sees the display as it is. Without change tracking every frame is `New`.
    virtual Result<FrameUpdate, CaptureError> next_frame_into(BgrFrame& frame) {
        auto next = next_frame();
        if (!next) return Err{std::move(next).error()};
        frame = std::move(next).value();
        return FrameUpdate::New;
    }
};

/// The capture facility. Safe to call from any thread.
class ScreenCapture {
  public:
    virtual ~ScreenCapture() = default;

    /// Every capture target, in the server's order.
    virtual Result<std::vector<CaptureTarget>, CaptureError> targets() = 0;
    /// A capturer of the display `target` (not started). Fails for a window or an unknown display.
    virtual Result<std::unique_ptr<Capturer>, CaptureError> make_capturer(const CaptureTarget& target,
                                                                          const CaptureOptions& options) = 0;
};

/// Capture held in memory, for tests: the targets are a list, frames are a solid colour per
/// frame number unless `frame_source` says otherwise, and no pacing takes place.
class FakeScreenCapture final : public ScreenCapture {
  public:
    std::vector<CaptureTarget> list;
    /// When set, `targets` and `make_capturer` fail with this message.
    std::optional<std::string> failure;
    /// When set, `start` of the capturers made from then on fails with this message.
    std::optional<std::string> start_failure;

    FakeScreenCapture();

    /// From now on every `next_frame` of every capturer fails with `message`, or, with none, no
    /// longer fails. Capturers may run on other threads.
    void set_frame_failure(std::optional<std::string> message);
    /// Waits until every started capturer has failed a frame since the last `set_frame_failure`, so
    /// no frame it made before is still on its way. False when `timeout` passes first.
    bool wait_for_failed_frames(std::chrono::milliseconds timeout);

    Result<std::vector<CaptureTarget>, CaptureError> targets() override;
    Result<std::unique_ptr<Capturer>, CaptureError> make_capturer(const CaptureTarget& target,
                                                                  const CaptureOptions& options) override;

    /// What the capturers share with the fake; they keep it alive past the fake.
    struct Frames;

  private:
    std::shared_ptr<Frames> frames_;
};

}  // namespace quor::platform
