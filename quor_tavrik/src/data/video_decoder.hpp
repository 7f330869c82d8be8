// The component of one screen: the desktop it shows, its texture and plane assets, and what it shares
// with the desktop's capture thread (the newest-frame slot and the stop flag).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "common_brel/data/rendering_window.hpp"
#include "data/capture_loop.hpp"
#include "data/capturer_wrapper.hpp"
#include "data/frame_format.hpp"
#include "engine/assets.hpp"
#include "engine/image.hpp"
#include "engine/mesh.hpp"
#include "platform/result.hpp"
#include "platform/screen_capture.hpp"

namespace quor_tavrik {

class CaptureThread;

/// Component of a screen entity.
struct VideoDecoder {
    common_brel::RenderingWindow window;
    engine::Handle<engine::Image> image;
    engine::Handle<engine::Mesh> mesh;
    std::shared_ptr<LatestFrame> latest_frame;
    std::shared_ptr<StopFlag> stop;
    std::uint32_t frame_width = 0;
    std::uint32_t frame_height = 0;
    float plane_width = 0.0F;
    float plane_height = 0.0F;
    /// Where the screen stood when it was created; clicks are mapped against this.
    float x = 0.0F;
    float y = 0.0F;

    /// Finds the desktop's display, starts its capture and adds the screen's image and plane. The
    /// capture thread is handed back for the caller to start. The error is the line to print
    /// ("Monitor not found" or the capture layer's error).
    [[nodiscard]] static quor::Result<std::pair<VideoDecoder, CaptureThread>, std::string> create(
        engine::Assets<engine::Image>& images, engine::Assets<engine::Mesh>& meshes,
        quor::platform::ScreenCapture& capture, common_brel::RenderingWindow window, float x, float y);

    /// Removes the image and the plane, tells the capture thread to stop (it ends after its next frame)
    /// and frees the frames waiting in the slot, which keeps nothing from then on.
    static void dispose(const VideoDecoder& decoder, engine::Assets<engine::Image>& images,
                        engine::Assets<engine::Mesh>& meshes);
};

/// A screen's started capture whose thread has not begun yet. One that goes without `start` ends its
/// capture as a thread stopped before its first frame does.
class CaptureThread {
  public:
    CaptureThread(CapturerWrapper wrapper, std::shared_ptr<LatestFrame> latest,
                  std::shared_ptr<StopFlag> stop);
    CaptureThread(CaptureThread&& other) noexcept;
    /// Swaps: what this held ends with `other`.
    CaptureThread& operator=(CaptureThread&& other) noexcept;
    CaptureThread(const CaptureThread&) = delete;
    CaptureThread& operator=(const CaptureThread&) = delete;
    ~CaptureThread();

    /// Starts the thread, which holds the capturer from then on.
    void start();

  private:
    std::optional<CapturerWrapper> wrapper_;
    std::shared_ptr<LatestFrame> latest_;
    std::shared_ptr<StopFlag> stop_;
};

/// The screen's texture: BGRA sRGB of the capture size, zeroed.
[[nodiscard]] engine::Image screen_image(FrameSize size);

/// Puts a frame taken from the slot into the screen's image. A frame as long as the image's pixels
/// becomes them: the two buffers trade places, so nothing is copied, and the image's old buffer goes
/// back to the slot for a later frame. A frame of another length, or an image without pixels, keeps
/// the image as it is and the frame's buffer goes back.
void show_frame(engine::Image& image, std::vector<std::uint8_t> frame, LatestFrame& latest);

}  // namespace quor_tavrik
