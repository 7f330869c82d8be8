// The glasses thread's loop with its time-step rules.
#include "threads/glasses_thread.hpp"

#include <cmath>

#include "optrik/optrik.hpp"
#include "output.hpp"
#include "rules/glasses_rules.hpp"

namespace quor_tavrik {
namespace {

// One NaN or infinity on any axis of either sensor is enough to reject the sample.
bool is_finite(const ImuReading& sample) {
    for (int i = 0; i < 3; ++i) {
        if (!std::isfinite(sample.gyroscope[i]) || !std::isfinite(sample.accelerometer[i])) return false;
    }
    return true;
}

}  // namespace

// Blocks its caller until `read` reports an error; there is no other way out of the loop. Events
// that are not samples leave both the clock and the head orientation untouched.
void fuse_glasses_events(const std::function<GlassesRead()>& read, SharedHeadPose& head_pose) {
    SampleClock clock;
    for (;;) {
        const GlassesRead event = read();
        if (std::holds_alternative<GlassesReadError>(event)) {
            return;
        }
        const auto* sample = std::get_if<ImuReading>(&event);
        // A value that is not finite (a divisor of 0 in a report) would poison the heading; such a
        // sample is dropped whole, its time stamp too.
        if (sample == nullptr || !is_finite(*sample)) {
            continue;
        }
        // The clock sees the time stamp of every finite sample, but only a usable step reaches the
        // fusion.
        if (const auto dt = clock.step(sample->timestamp)) {
            // The lock covers the update alone. Holding it across `read` would keep other users of
            // the head orientation waiting for the next event.
            const std::lock_guard lock(head_pose.mutex);
            head_pose.pose.update(sample->gyroscope, sample->accelerometer, *dt);
        }
    }
}

void run_glasses_thread(const std::shared_ptr<SharedHeadPose>& head_pose) {
    run_glasses_thread(head_pose, [] { return optrik::load_glasses(); });
}

void run_glasses_thread(const std::shared_ptr<SharedHeadPose>& head_pose, const OpenGlasses& open) {
    print_line("Loading Glasses...");
    auto glasses = open();
    if (!glasses) {
        print_error_line("GlassesError: " + optrik::display_text(glasses.error()));
        return;
    }
    // The lambda below holds the driver by reference, so it has to stay alive until
    // fuse_glasses_events returns.
    auto driver = std::move(glasses).value();
    fuse_glasses_events(
        [&driver]() -> GlassesRead {
            auto event = driver->read_event();
            if (!event) {
                return GlassesReadError{};
            }
            if (const auto* imu = std::get_if<optrik::ImuSample>(&*event)) {
                // The values are matched by position: accelerometer first, as ImuReading declares
                // it. Both vectors have the same type, so swapping them would still compile and
                // feed the fusion wrong data.
                return ImuReading{{imu->accelerometer[0], imu->accelerometer[1], imu->accelerometer[2]},
                                  {imu->gyroscope[0], imu->gyroscope[1], imu->gyroscope[2]},
                                  imu->timestamp};
            }
            return OtherGlassesEvent{};
        },
        *head_pose);
    print_line("Glasses Thread Exited.");
    driver.reset();
}

}  // namespace quor_tavrik
