// Input simulator: synthetic pointer moves to absolute points of the global display space.
// Global coordinates are points with the origin at the primary display's top-left corner.
#pragma once

#include <ostream>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result.hpp"

namespace quor::platform {

/// The simulator could not post the event. Its debug text is "SimulateError".
struct SimulateError {
    friend bool operator==(const SimulateError&, const SimulateError&) = default;
};

/// "SimulateError".
[[nodiscard]] constexpr std::string_view debug_text(const SimulateError&) noexcept {
    return "SimulateError";
}

inline std::ostream& operator<<(std::ostream& out, const SimulateError& e) {
    return out << debug_text(e);
}

/// Posts synthetic input events. Safe to call from any thread; each call returns once posted.
class InputSimulator {
  public:
    virtual ~InputSimulator() = default;

    /// Moves the pointer to (x, y) in global display coordinates with one synthetic move event.
    virtual Result<void, SimulateError> move_pointer(double x, double y) = 0;
};

/// Records the moves, for tests.
class FakeInputSimulator final : public InputSimulator {
  public:
    std::vector<std::pair<double, double>> moves;
    /// When true every move fails (and is not recorded).
    bool fail = false;

    Result<void, SimulateError> move_pointer(double x, double y) override;
};

}  // namespace quor::platform
