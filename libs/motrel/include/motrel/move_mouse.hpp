// Synthetic pointer moves: put the real mouse pointer at an absolute point of the global display
// space (points, origin at the primary display's top-left corner).
#pragma once

#include "platform/input_simulator.hpp"

namespace motrel {

/// Posts one synthetic pointer move to (x, y) through the platform's input simulator. A refused move
/// prints "Error: SimulateError" on standard output and is not retried.
void move_mouse(double x, double y);

/// The same through the given simulator.
void move_mouse(quor::platform::InputSimulator& simulator, double x, double y);

}  // namespace motrel
