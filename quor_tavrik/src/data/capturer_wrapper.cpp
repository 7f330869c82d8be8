// Building and driving one display's capturer.
#include "data/capturer_wrapper.hpp"

#include <chrono>
#include <thread>

#include "common_brel/data/fps.hpp"

namespace quor_tavrik {

namespace platform = quor::platform;

// Builds one display's capturer from a desktop's settings and drives it under a lock. Only create
// fills the shared state, so the other methods need a wrapper that came from it. Copies of a
// wrapper share that state and its mutex, so starting, stopping, reading the size and reading
// frames exclude one another. A stop from another thread therefore waits until a running
// get_next_frame has returned.
platform::CaptureResolution to_capture_resolution(common_brel::Resolution resolution) {
    using common_brel::Resolution;
    // Without a default label, compilers can warn when a resolution is added but not mapped.
    // Captured leaves the switch and takes the return below it.
    switch (resolution) {
        case Resolution::R480p:
            return platform::CaptureResolution::R480p;
        case Resolution::R720p:
            return platform::CaptureResolution::R720p;
        case Resolution::R1080p:
            return platform::CaptureResolution::R1080p;
        case Resolution::R1440p:
            return platform::CaptureResolution::R1440p;
        case Resolution::R2160p:
            return platform::CaptureResolution::R2160p;
        case Resolution::R4320p:
            return platform::CaptureResolution::R4320p;
        case Resolution::Captured:
            break;
    }
    return platform::CaptureResolution::Captured;
}

quor::Result<CapturerWrapper, std::string> CapturerWrapper::create(
    platform::ScreenCapture& capture, const common_brel::RenderingWindow& window) {
    auto targets = capture.targets();
    if (!targets) {
        return quor::Err{targets.error().message};
    }
    // Points into the targets list, which must stay alive until make_capturer has used the entry.
    const platform::CaptureTarget* found = nullptr;
    for (const auto& target : *targets) {
        // The kind is compared too, so a target of another kind with the same id is not taken for
        // the display.
        if (target.kind == platform::CaptureTargetKind::Display && target.id == window.id) {
            found = &target;
        }
    }
    if (found == nullptr) {
        return quor::Err{std::string("Monitor not found")};
    }
    platform::CaptureOptions options;
    options.fps = common_brel::fps::to_int(window.properties.capture_fps);
    options.resolution = to_capture_resolution(window.properties.capture_resolution);
    options.show_cursor = true;
    auto capturer = capture.make_capturer(*found, options);
    if (!capturer) {
        return quor::Err{capturer.error().message};
    }
    CapturerWrapper wrapper;
    wrapper.shared_ = std::make_shared<Shared>();
    wrapper.shared_->capturer = std::move(capturer).value();
    // Kept for the pause that get_next_frame makes after an error.
    wrapper.shared_->fps = options.fps;
    return wrapper;
}

quor::Result<void, std::string> CapturerWrapper::start_capture() {
    const std::lock_guard lock(shared_->mutex);
    auto started = shared_->capturer->start();
    if (!started) {
        return quor::Err{std::move(started).error().message};
    }
    return {};
}

void CapturerWrapper::stop_capture() {
    const std::lock_guard lock(shared_->mutex);
    shared_->capturer->stop();
}

FrameSize CapturerWrapper::get_output_frame_size() {
    const std::lock_guard lock(shared_->mutex);
    const auto size = shared_->capturer->output_size();
    return {size.width, size.height};
}

bool CapturerWrapper::get_next_frame(const std::function<void(const SourceFrame&)>& deliver) {
    const std::lock_guard lock(shared_->mutex);
    auto update = shared_->capturer->next_frame_into(shared_->frame);
    if (!update) {
        // One frame interval: at 60 frames per second 1,000,000 / 60 gives 16,666 microseconds.
        // The lower bound of 1 keeps a rate of 0 from dividing by zero.
        std::this_thread::sleep_for(
            std::chrono::microseconds(1'000'000 / std::max<std::uint32_t>(shared_->fps, 1)));
        return false;
    }
    if (*update == platform::FrameUpdate::New) {
        // The span refers to the shared buffer that the next call reuses, so the callback must
        // copy or convert the bytes before it returns. It runs with the mutex held and must not
        // call back into this wrapper.
        deliver(SourceFrame{true, shared_->frame.data});
    }
    return true;
}

}  // namespace quor_tavrik
