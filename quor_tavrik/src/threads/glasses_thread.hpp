// The glasses thread: opens the glasses once, then fuses every IMU sample into the shared head
// orientation until the driver reports an error.
#pragma once

#include <cstdint>
#include <functional>
#include <glm/vec3.hpp>
#include <memory>
#include <optional>
#include <variant>

#include "data/head_pose_data.hpp"
#include "optrik/ar_error.hpp"
#include "optrik/ar_glasses.hpp"
#include "platform/result.hpp"

namespace quor_tavrik {

/// One IMU sample as the glasses' driver delivers it.
struct ImuReading {
    glm::vec3 accelerometer{0.0F};  ///< m/s^2
    glm::vec3 gyroscope{0.0F};      ///< rad/s
    std::uint64_t timestamp = 0;    ///< microseconds of the glasses' clock
};

/// Any event of the glasses that is not a sample (buttons, proximity, light, sync).
struct OtherGlassesEvent {};

/// The driver failed; the thread ends.
struct GlassesReadError {};

using GlassesRead = std::variant<ImuReading, OtherGlassesEvent, GlassesReadError>;

/// Reads events with `read` and fuses the samples whose time step is usable, until an error. A sample
/// with a value that is not finite is dropped as if it never came.
void fuse_glasses_events(const std::function<GlassesRead()>& read, SharedHeadPose& head_pose);

/// Opens the glasses: `optrik::load_glasses` in the program.
using OpenGlasses = std::function<quor::Result<std::unique_ptr<optrik::ARGlasses>, optrik::Error>()>;

/// The thread's whole run: prints "Loading Glasses...", opens the glasses (or prints
/// "GlassesError: " with the error's text on standard error and ends), fuses their samples, and
/// prints "Glasses Thread Exited." when the driver fails, then closes the driver.
void run_glasses_thread(const std::shared_ptr<SharedHeadPose>& head_pose, const OpenGlasses& open);
/// The same with the glasses `optrik::load_glasses` finds.
void run_glasses_thread(const std::shared_ptr<SharedHeadPose>& head_pose);

}  // namespace quor_tavrik
