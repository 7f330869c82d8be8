// The capturer of one desktop behind a lock, shared between the thread that makes it and the
// desktop's capture thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "common_brel/data/rendering_window.hpp"
#include "data/capture_loop.hpp"
#include "data/frame_format.hpp"
#include "platform/result.hpp"
#include "platform/screen_capture.hpp"

namespace quor_tavrik {

/// The capture resolution of the platform layer for a desktop's chosen resolution.
[[nodiscard]] quor::platform::CaptureResolution to_capture_resolution(common_brel::Resolution resolution);

/// Shared handle of one display's capturer.
class CapturerWrapper {
  public:
    /// Finds the display whose identifier is the desktop's id (of several, the last) and builds its
    /// capturer at the desktop's frame rate and resolution, cursor drawn in. The error is the line to
    /// print: "Monitor not found" or the capture layer's error text.
    [[nodiscard]] static quor::Result<CapturerWrapper, std::string> create(
        quor::platform::ScreenCapture& capture, const common_brel::RenderingWindow& window);

    /// Starts the stream; the error is the capture layer's text.
    [[nodiscard]] quor::Result<void, std::string> start_capture();
    void stop_capture();
    [[nodiscard]] FrameSize get_output_frame_size();
    /// Waits for the next frame with the lock held and hands it to `deliver`; false on a capture error
    /// (after waiting one frame interval, so a display that went away does not spin the thread). An
    /// unchanged desktop gives true without a call.
    bool get_next_frame(const std::function<void(const SourceFrame&)>& deliver);

  private:
    struct Shared {
        std::mutex mutex;
        std::unique_ptr<quor::platform::Capturer> capturer;
        std::uint32_t fps = 60;
        /// The capture layer's frame, its buffer reused from frame to frame.
        quor::platform::BgrFrame frame;
    };
    std::shared_ptr<Shared> shared_;
};

}  // namespace quor_tavrik
