// The bare OpenGL floor: one window, four textures, four quads, one swap per frame.
#include "bare_gl_floor.hpp"

#include <QCoreApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions_3_3_Core>
#include <QScreen>
#include <QWindow>
#include <array>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

// Size of each uploaded image and also of the viewport, so a quadrant is drawn 960x540 pixels and
// every texture is shrunk to half in each direction.
constexpr int width = 1920;
constexpr int height = 1080;
constexpr int quads = 4;
/// Frames told apart: each frame uploads images the textures did not hold before.
constexpr int patterns = 8;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

const char* const vertex_shader = R"(#version 330 core
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 uv;
out vec2 v_uv;
void main() {
    v_uv = uv;
    gl_Position = vec4(position, 0.0, 1.0);
}
)";

const char* const fragment_shader = R"(#version 330 core
in vec2 v_uv;
uniform sampler2D image;
out vec4 color;
void main() { color = texture(image, v_uv); }
)";

}  // namespace

// Everything that needs the context. The context is declared after the window, so it is destroyed
// first, while the window it draws to still exists.
struct BareGlFloor::Gl {
    QWindow window;
    QOpenGLContext context;
    QOpenGLFunctions_3_3_Core f;
    bool ok = false;
    GLuint program = 0;
    GLuint vao = 0;
    GLuint vbo = 0;
    std::array<GLuint, quads> textures{};
    std::vector<std::vector<std::uint8_t>> images;
    // Index of the image the first texture gets in the coming frame, kept in 0 to 7 by the modulo
    // in frame().
    int next = 0;

    // Returns 0 when the shader does not compile; glCreateShader gives no valid shader that name,
    // so build() can test for it.
    GLuint compile(GLenum kind, const char* text) {
        const GLuint shader = f.glCreateShader(kind);
        f.glShaderSource(shader, 1, &text, nullptr);
        f.glCompileShader(shader);
        GLint compiled = 0;
        f.glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
        return compiled != 0 ? shader : 0;
    }

    // Needs the context current and the functions in f resolved. Any early return leaves ok false,
    // which makes frame() do nothing.
    void build() {
        const GLuint vs = compile(GL_VERTEX_SHADER, vertex_shader);
        const GLuint fs = compile(GL_FRAGMENT_SHADER, fragment_shader);
        if (vs == 0 || fs == 0) {
            return;
        }
        program = f.glCreateProgram();
        f.glAttachShader(program, vs);
        f.glAttachShader(program, fs);
        f.glLinkProgram(program);
        // The linked program keeps its shaders attached, so GL only marks them here and frees them
        // together with the program.
        f.glDeleteShader(vs);
        f.glDeleteShader(fs);
        GLint linked = 0;
        f.glGetProgramiv(program, GL_LINK_STATUS, &linked);
        if (linked == 0) {
            return;
        }
        f.glUseProgram(program);
        // Sets a uniform of the program in use, hence after glUseProgram. Unit 0 is GL's default
        // active unit, so frame() can bind textures without choosing one.
        f.glUniform1i(f.glGetUniformLocation(program, "image"), 0);

        // Two triangles per quadrant of the window, image rows top first.
        std::vector<float> vertices;
        // Quadrants run left to right, top row first. For q = 2, x0 = -1 and y1 = 0, so the quad
        // spans x -1 to 0 and y -1 to 0, the bottom left. Texture v is 0 at the upper edge because
        // the first uploaded row lies at v = 0.
        for (int q = 0; q < quads; ++q) {
            const float x0 = (q % 2 == 0) ? -1.0F : 0.0F;
            const float y1 = (q / 2 == 0) ? 1.0F : 0.0F;
            const float x1 = x0 + 1.0F;
            const float y0 = y1 - 1.0F;
            const float corners[6][4] = {{x0, y1, 0, 0}, {x1, y1, 1, 0}, {x1, y0, 1, 1},
                                         {x0, y1, 0, 0}, {x1, y0, 1, 1}, {x0, y0, 0, 1}};
            for (const auto& c : corners) {
                vertices.insert(vertices.end(), std::begin(c), std::end(c));
            }
        }
        f.glGenVertexArrays(1, &vao);
        f.glBindVertexArray(vao);
        f.glGenBuffers(1, &vbo);
        f.glBindBuffer(GL_ARRAY_BUFFER, vbo);
        f.glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(float)),
                       vertices.data(), GL_STATIC_DRAW);
        f.glEnableVertexAttribArray(0);
        f.glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), nullptr);
        f.glEnableVertexAttribArray(1);
        // A vertex is four floats, position then uv, so the stride is 16 bytes and uv starts at
        // byte 8.
        f.glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float),
                                reinterpret_cast<const void*>(2 * sizeof(float)));  // NOLINT

        f.glGenTextures(quads, textures.data());
        for (const GLuint t : textures) {
            f.glBindTexture(GL_TEXTURE_2D, t);
            f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            // The null pointer only reserves storage; frame() then replaces the contents with
            // glTexSubImage2D and never allocates a texture again.
            f.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        }
        // Filled once, outside any timed part. The patterns differ by a byte offset of p * 31 (0,
        // 31, up to 217), and every fourth byte, alpha, stays 255.
        for (int p = 0; p < patterns; ++p) {
            std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * height * 4);
            for (std::size_t i = 0; i < bytes.size(); ++i) {
                bytes[i] = (i % 4 == 3) ? 255 : static_cast<std::uint8_t>((i * 7 + p * 31) & 0xFF);
            }
            images.push_back(std::move(bytes));
        }
        f.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        f.glViewport(0, 0, width, height);
        f.glClearColor(0.0F, 0.0F, 0.0F, 1.0F);
        ok = true;
    }
};

// The format has to be set before the window is shown, since showing creates the native surface.
// On failure the object still exists, with ok() false.
BareGlFloor::BareGlFloor(QScreen& screen) : gl_(std::make_unique<Gl>()) {
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setDepthBufferSize(0);
    format.setAlphaBufferSize(0);
    format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    format.setSwapInterval(1);
    QWindow& w = gl_->window;
    w.setSurfaceType(QSurface::OpenGLSurface);
    w.setFormat(format);
    w.setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    w.setScreen(&screen);
    w.showFullScreen();
    w.setGeometry(screen.geometry());
    // Delivers events until the window system exposes the window, for about half a second at least
    // (100 rounds of 5 ms), then carries on either way.
    for (int i = 0; i < 100 && !w.isExposed(); ++i) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    gl_->context.setFormat(format);
    if (!gl_->context.create() || !gl_->context.makeCurrent(&w) || !gl_->f.initializeOpenGLFunctions()) {
        return;
    }
    gl_->build();
}

// Deleting GL objects needs their context current. Names still 0 after a build that stopped early
// are ignored by the delete calls.
BareGlFloor::~BareGlFloor() {
    if (gl_->context.makeCurrent(&gl_->window)) {
        auto& f = gl_->f;
        f.glDeleteTextures(quads, gl_->textures.data());
        f.glDeleteBuffers(1, &gl_->vbo);
        f.glDeleteVertexArrays(1, &gl_->vao);
        f.glDeleteProgram(gl_->program);
        gl_->context.doneCurrent();
    }
}

bool BareGlFloor::ok() const {
    return gl_->ok;
}

// Both times stay 0 when nothing was drawn, so check ok() before averaging them. Events and
// makeCurrent come before the clock starts and are not counted.
BareGlFloor::Frame BareGlFloor::frame() {
    QCoreApplication::processEvents();
    Frame out;
    if (!gl_->ok || !gl_->context.makeCurrent(&gl_->window)) {
        return out;
    }
    auto& f = gl_->f;
    const auto start = Clock::now();
    for (int q = 0; q < quads; ++q) {
        f.glBindTexture(GL_TEXTURE_2D, gl_->textures[static_cast<std::size_t>(q)]);
        const auto& bytes = gl_->images[static_cast<std::size_t>((gl_->next + q) % patterns)];
        f.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, bytes.data());
    }
    // Steps by 5 modulo 8: the first frame uses images 0 to 3, the second 5, 6, 7 and 0. As 5 and
    // 8 share no factor, a texture goes through all eight images before one returns.
    gl_->next = (gl_->next + quads + 1) % patterns;
    // The driver may finish the transfer after the calls return, so some upload cost can show up
    // in draw_ms; the sum of the two is the steadier figure.
    out.upload_ms = ms_since(start);
    const auto drawn = Clock::now();
    f.glClear(GL_COLOR_BUFFER_BIT);
    f.glUseProgram(gl_->program);
    f.glBindVertexArray(gl_->vao);
    for (int q = 0; q < quads; ++q) {
        f.glBindTexture(GL_TEXTURE_2D, gl_->textures[static_cast<std::size_t>(q)]);
        f.glDrawArrays(GL_TRIANGLES, q * 6, 6);
    }
    // With swap interval 1 this call can block until the display refreshes, and that wait is part
    // of draw_ms.
    gl_->context.swapBuffers(&gl_->window);
    out.draw_ms = ms_since(drawn);
    return out;
}

void BareGlFloor::show() {
    gl_->window.showFullScreen();
    gl_->window.raise();
    QCoreApplication::processEvents();
}

// Hides the window only; the context, textures and images remain, so frames can go on after show()
// without building again.
void BareGlFloor::hide() {
    gl_->window.hide();
    QCoreApplication::processEvents();
}

}  // namespace bench
