// Creating and disposing of a screen's capture and assets.
#include "data/video_decoder.hpp"

#include "data/capturer_wrapper.hpp"
#include "platform/spawn.hpp"

namespace quor_tavrik {

engine::Image screen_image(FrameSize size) {
    engine::Image image;
    image.label = "Video stream render target";
    image.format = engine::TextureFormat::Bgra8UnormSrgb;
    image.resize(size.width, size.height);
    return image;
}

quor::Result<VideoDecoder, std::string> VideoDecoder::create(engine::Assets<engine::Image>& images,
                                                             engine::Assets<engine::Mesh>& meshes,
                                                             quor::platform::ScreenCapture& capture,
                                                             common_brel::RenderingWindow window, float x,
                                                             float y) {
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

    // The thread holds the only reference to the capturer from here on, so it lives as long as the thread.
    quor::platform::spawn_detached([wrapper = std::move(capturer).value(), latest = decoder.latest_frame,
                                    stop = decoder.stop]() mutable {
        const NextFrame next = [&wrapper](const std::function<void(const SourceFrame&)>& deliver) {
            return wrapper.get_next_frame(deliver);
        };
        run_capture_loop(next, *latest, *stop, [&wrapper] { wrapper.stop_capture(); });
    });
    return decoder;
}

void VideoDecoder::dispose(const VideoDecoder& decoder, engine::Assets<engine::Image>& images,
                           engine::Assets<engine::Mesh>& meshes) {
    (void)images.remove(decoder.image);
    (void)meshes.remove(decoder.mesh);
    decoder.stop->set();
}

void show_frame(engine::Image& image, std::vector<std::uint8_t> frame, LatestFrame& latest) {
    if (!image.data.empty() && image.data.size() == frame.size()) {
        image.data.swap(frame);
    }
    latest.give_back(std::move(frame));
}

}  // namespace quor_tavrik
