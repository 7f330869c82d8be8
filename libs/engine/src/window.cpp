// Window component helpers.
#include "engine/window.hpp"

namespace engine {

std::optional<glm::vec2> Window::cursor_position() const {
    if (!physical_cursor_position) {
        return std::nullopt;
    }
    // A physical position of (300, 150) at scale factor 1.5 becomes (200, 100).
    return glm::vec2(*physical_cursor_position / scale_factor());
}

void Window::set_cursor_position(std::optional<glm::vec2> logical) {
    if (!logical) {
        return;
    }
    const double s = scale_factor();
    set_physical_cursor_position(
        glm::dvec2(static_cast<double>(logical->x) * s, static_cast<double>(logical->y) * s));
}

void Window::set_physical_cursor_position(std::optional<glm::dvec2> physical) {
    if (!physical) {
        return;
    }
    // The component shows the new position at once. The counter marks the request, so
    // update_window also notices a second request for the very same position.
    physical_cursor_position = physical;
    requested_cursor_position = physical;
    ++cursor_request;
}

}  // namespace engine
