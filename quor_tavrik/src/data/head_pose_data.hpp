// The fused head orientation of the glasses library, and the lock the renderer keeps it behind.
#pragma once

#include <mutex>

#include "optrik/head_pose_data.hpp"

namespace quor_tavrik {

/// The filter and its latest angles (yaw, pitch, roll, radians).
using HeadPoseData = optrik::HeadPoseData;

/// The head orientation behind its lock, shared by the glasses thread, the input controller and the
/// fixed-rate camera system.
struct SharedHeadPose {
    std::mutex mutex;
    HeadPoseData pose;
};

}  // namespace quor_tavrik
