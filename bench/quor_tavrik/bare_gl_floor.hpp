// The floor of a frame of four changing 1080p desktops on this display: a bare OpenGL window with no
// engine around it, as large as the renderer's and on the same monitor, that uploads four new
// 1920x1080 BGRA frames into four textures made as the renderer makes them (unsized GL_RGBA, linear
// filtering), draws them as four quads tiling the window and swaps.
#pragma once

#include <memory>

class QScreen;

namespace bench {

class BareGlFloor {
  public:
    /// Opens the window full screen on `screen`; needs the process's QGuiApplication.
    explicit BareGlFloor(QScreen& screen);
    ~BareGlFloor();
    BareGlFloor(const BareGlFloor&) = delete;
    BareGlFloor& operator=(const BareGlFloor&) = delete;

    /// Whether the window and its OpenGL 3.3 core context exist.
    [[nodiscard]] bool ok() const;

    /// Wall time of one frame's parts, in milliseconds.
    struct Frame {
        double upload_ms = 0.0;
        /// Draw and swap.
        double draw_ms = 0.0;
    };
    /// One frame: four new images uploaded, drawn and swapped (Qt's events delivered first).
    Frame frame();

    /// Shows the window on top of every other, or hides it.
    void show();
    void hide();

  private:
    struct Gl;
    std::unique_ptr<Gl> gl_;
};

}  // namespace bench
