// The glasses thread's time-step rule and the mapping of the head orientation to the camera's rotation,
// as the glasses library gives them.
#pragma once

#include "optrik/head_tracking.hpp"

namespace quor_tavrik {

using optrik::camera_rotation;
using optrik::SampleClock;

}  // namespace quor_tavrik
