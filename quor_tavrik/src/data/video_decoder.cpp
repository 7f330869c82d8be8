// Creating and disposing of a screen's capture and assets.
#include "data/video_decoder.hpp"

#include "platform/spawn.hpp"

namespace quor_tavrik {

// Sets up everything one screen needs: a capture stream, a texture of the captured size, a plane
// and a detached thread that runs the capture loop. The component and the thread share the
// newest-frame slot and the stop flag through shared pointers, so either side may go first. Errors
// can only leave create before the first asset is added, and dispose undoes what create built.
engine::Image screen_image(FrameSize size) {
    engine::Image image;
    image.label = "Video stream render target";
    image.format = engine::TextureFormat::Bgra8UnormSrgb;
    image.resize(size.width, size.height);
    return image;
}

quor::Result<std::pair<VideoDecoder, CaptureThread>, std::string> VideoDecoder::create(
    engine::Assets<engine::Image>& images, engine::Assets<engine::Mesh>& meshes,
    quor::platform::ScreenCapture& capture, common_brel::RenderingWindow window, float x, float y) {
    auto capturer = CapturerWrapper::create(capture, window);
    if (!capturer) {
        return quor::Err{std::move(capturer).error()};
    }
    const FrameSize size = capturer->get_output_frame_size();
    // Started before any asset exists, so a stream that does not start leaves nothing behind.
    if (auto started = capturer->start_capture(); !started) {
        return quor::Err{std::move(started).error()};
    }

    VideoDecoder decoder;
    decoder.window = std::move(window);
    decoder.frame_width = size.width;
    decoder.frame_height = size.height;
    decoder.image = images.add(screen_image(size));
    const PlaneSize plane = plane_size_for(size);
    decoder.plane_width = plane.width;
    decoder.plane_height = plane.height;
    decoder.mesh = meshes.add(engine::Mesh::plane({plane.width / 2.0F, plane.height / 2.0F}));
    decoder.x = x;
    decoder.y = y;
    decoder.latest_frame = std::make_shared<LatestFrame>();
    decoder.stop = std::make_shared<StopFlag>();
    CaptureThread thread(std::move(capturer).value(), decoder.latest_frame, decoder.stop);
    return std::pair{std::move(decoder), std::move(thread)};
}

namespace {

void run_capture(CapturerWrapper& wrapper, LatestFrame& latest, StopFlag& stop) {
    const NextFrame next = [&wrapper](const std::function<void(const SourceFrame&)>& deliver) {
        return wrapper.get_next_frame(deliver);
    };
    run_capture_loop(next, latest, stop, [&wrapper] { wrapper.stop_capture(); });
}

}  // namespace

CaptureThread::CaptureThread(CapturerWrapper wrapper, std::shared_ptr<LatestFrame> latest,
                             std::shared_ptr<StopFlag> stop)
    : wrapper_(std::move(wrapper)), latest_(std::move(latest)), stop_(std::move(stop)) {}

CaptureThread::CaptureThread(CaptureThread&& other) noexcept
    : wrapper_(std::exchange(other.wrapper_, std::nullopt)),
      latest_(std::move(other.latest_)),
      stop_(std::move(other.stop_)) {}

CaptureThread& CaptureThread::operator=(CaptureThread&& other) noexcept {
    std::swap(wrapper_, other.wrapper_);
    std::swap(latest_, other.latest_);
    std::swap(stop_, other.stop_);
    return *this;
}

CaptureThread::~CaptureThread() {
    if (wrapper_) {
        // Never started: the loop sees the stop at once, prints its line and stops the capture.
        stop_->set();
        run_capture(*wrapper_, *latest_, *stop_);
    }
}

void CaptureThread::start() {
    if (!wrapper_) {
        return;
    }
    // The thread holds the only reference to the capturer from here on, so it lives as long as the thread.
    quor::platform::spawn_detached(
        [wrapper = std::move(*wrapper_), latest = std::move(latest_), stop = std::move(stop_)]() mutable {
            run_capture(wrapper, *latest, *stop);
        });
    wrapper_.reset();
}

void VideoDecoder::dispose(const VideoDecoder& decoder, engine::Assets<engine::Image>& images,
                           engine::Assets<engine::Mesh>& meshes) {
    (void)images.remove(decoder.image);
    (void)meshes.remove(decoder.mesh);
    decoder.stop->set();
    // The component may wait for its despawn a while; the frames it shares go now.
    decoder.latest_frame->close();
}

void show_frame(engine::Image& image, std::vector<std::uint8_t> frame, LatestFrame& latest) {
    if (!image.data.empty() && image.data.size() == frame.size()) {
        image.data.swap(frame);
    }
    latest.give_back(std::move(frame));
}

}  // namespace quor_tavrik
