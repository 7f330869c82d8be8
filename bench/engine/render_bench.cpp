// Frame time of 1, 4 and 8 textured 1920x1080 planes whose images change every frame, with the
// share spent in texture upload; and one 1080p upload into an unsized GL_RGBA texture, into a
// sized GL_RGBA8 texture, and a plain memcpy of the same bytes, side by side.
// Run on an X display: DISPLAY=... QT_QPA_PLATFORM=xcb bench_engine_render
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions_3_3_Core>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

#include "engine/engine.hpp"

namespace {

// Times how fast 1080p BGRA images reach OpenGL textures, from a bare memory copy up to whole
// engine frames. The raw GL cases build a GlScope, which leaves its context current on the calling
// thread, so their GL calls belong after the check of its ok flag and within its lifetime. They
// end each iteration with glFinish, which keeps queued work from spilling into the next one. The
// engine case instead rewrites image data in place, runs an update and averages the times found in
// RenderStats. Cases that need a display skip with an error when DISPLAY is unset.
constexpr int width = 1920;
constexpr int height = 1080;
// Four bytes per pixel: 1920 * 1080 * 4 = 8,294,400. The cast comes first so that the product is
// computed in std::size_t.
constexpr std::size_t frame_bytes = static_cast<std::size_t>(width) * height * 4;

// Looks only at whether the variable exists; whether a context can really be made is settled later
// by GlScope::ok.
bool have_display() {
    return std::getenv("DISPLAY") != nullptr;
}

// Byte i is (i * 7 + seed) mod 256, so seed 1 gives 1, 8, 15 and so on. Two different seeds give
// buffers that differ in every byte.
std::vector<std::uint8_t> pattern(std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(frame_bytes);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>((i * 7 + seed) & 0xFF);
    }
    return bytes;
}

void BM_Memcpy1080p(benchmark::State& state) {
    const auto source = pattern(1);
    std::vector<std::uint8_t> target(frame_bytes);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), frame_bytes);
        // Makes the copy count as observed; otherwise the compiler could drop a memcpy whose
        // result is never read.
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame_bytes));
}
BENCHMARK(BM_Memcpy1080p)->Unit(benchmark::kMillisecond);

/// A current OpenGL 3.3 core context on an off-screen surface.
struct GlScope {
    // The App is made and dropped in a block of its own first, because Qt needs its application
    // object before a surface or context can be created.
    GlScope() {
        {
            engine::App app;  // creates the Qt application once
            app.add_plugins(engine::WindowPlugin{std::nullopt, engine::ExitCondition::DontExit, true});
        }
        QSurfaceFormat format;
        format.setVersion(3, 3);
        format.setProfile(QSurfaceFormat::CoreProfile);
        surface = std::make_unique<QOffscreenSurface>();
        // Surface and context get the same format, since makeCurrent needs the two to be
        // compatible.
        surface->setFormat(format);
        surface->create();
        context = std::make_unique<QOpenGLContext>();
        context->setFormat(format);
        // The chain stops at the first failure, and the GL functions are resolved only once the
        // context is current. After a failure ok is false and gl must not be used.
        ok = context->create() && context->makeCurrent(surface.get()) && gl.initializeOpenGLFunctions();
    }
    ~GlScope() {
        if (context) {
            context->doneCurrent();
        }
    }
    GlScope(const GlScope&) = delete;
    GlScope& operator=(const GlScope&) = delete;
    // Declared before the context, so it is destroyed after it: members go in reverse order.
    std::unique_ptr<QOffscreenSurface> surface;
    std::unique_ptr<QOpenGLContext> context;
    QOpenGLFunctions_3_3_Core gl;
    bool ok = false;
};

// Both callers run the same steps and differ only in internal_format, so a gap between their times
// comes from the texture's storage format.
void upload(benchmark::State& state, GLint internal_format) {
    if (!have_display()) {
        state.SkipWithError("no DISPLAY");
        return;
    }
    GlScope scope;
    if (!scope.ok) {
        state.SkipWithError("no OpenGL 3.3 core context");
        return;
    }
    auto& gl = scope.gl;
    GLuint texture = 0;
    gl.glGenTextures(1, &texture);
    gl.glBindTexture(GL_TEXTURE_2D, texture);
    // The null pointer allocates storage without filling it. This happens once, outside the loop,
    // so the loop times pixel transfer and not allocation.
    gl.glTexImage2D(GL_TEXTURE_2D, 0, internal_format, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    const auto source = pattern(2);
    for (auto _ : state) {
        gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, source.data());
        // Waits until the upload is complete; without it the loop could measure little more than
        // queuing the command.
        gl.glFinish();
    }
    gl.glDeleteTextures(1, &texture);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame_bytes));
}

// What the engine uses.
void BM_UploadUnsizedRgbaFromBgra(benchmark::State& state) {
    upload(state, GL_RGBA);
}
// The obvious choice, for comparison: Mesa converts every pixel.
void BM_UploadSizedRgba8FromBgra(benchmark::State& state) {
    upload(state, GL_RGBA8);
}
BENCHMARK(BM_UploadUnsizedRgbaFromBgra)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UploadSizedRgba8FromBgra)->Unit(benchmark::kMillisecond);

// Uploads of four different 1080p frames into textures that a draw of the same frame samples, in
// three ways: into the very textures the draw reads, into a second set used in turn, and through a
// pixel-buffer object (memcpy into it, then the texture copied from it). Upload time only, against
// the same four uploads with no draw around them.
enum class UploadWay : std::int64_t { Alone, SameTexture, TwoInTurn, PixelBuffer };

// The result is the upload_ms_per_texture counter. The benchmark's own time also includes the draw
// and the closing glFinish.
void BM_UploadBesideDraw(benchmark::State& state) {
    if (!have_display()) {
        state.SkipWithError("no DISPLAY");
        return;
    }
    const auto way = static_cast<UploadWay>(state.range(0));
    GlScope scope;
    if (!scope.ok) {
        state.SkipWithError("no OpenGL 3.3 core context");
        return;
    }
    auto& gl = scope.gl;
    constexpr int count = 4;
    // Needs no vertex buffer: gl_VertexID 0, 1, 2 give p = (0,0), (2,0), (0,2), hence the clip
    // positions (-1,-1), (3,-1), (-1,3). That one triangle covers the whole viewport, and uv runs
    // from 0 to 1 across the visible part.
    const char* vertex =
        "#version 330 core\n"
        "out vec2 uv;\n"
        "void main() { vec2 p = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);\n"
        "  uv = p; gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0); }\n";
    const char* fragment =
        "#version 330 core\n"
        "in vec2 uv; uniform sampler2D t; out vec4 color;\n"
        "void main() { color = texture(t, uv); }\n";
    const auto compile = [&](GLenum kind, const char* text) {
        const GLuint shader = gl.glCreateShader(kind);
        gl.glShaderSource(shader, 1, &text, nullptr);
        gl.glCompileShader(shader);
        return shader;
    };
    const GLuint program = gl.glCreateProgram();
    gl.glAttachShader(program, compile(GL_VERTEX_SHADER, vertex));
    gl.glAttachShader(program, compile(GL_FRAGMENT_SHADER, fragment));
    gl.glLinkProgram(program);
    GLuint vao = 0, fbo = 0, color = 0;
    // The core profile refuses to draw without a bound vertex array, even when the shader reads no
    // attributes.
    gl.glGenVertexArrays(1, &vao);
    gl.glGenFramebuffers(1, &fbo);
    // Draws go to a 1920x1080 renderbuffer, so their cost does not depend on the size of the
    // off-screen surface.
    gl.glGenRenderbuffers(1, &color);
    gl.glBindRenderbuffer(GL_RENDERBUFFER, color);
    gl.glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
    gl.glViewport(0, 0, width, height);

    const int sets = way == UploadWay::TwoInTurn ? 2 : 1;
    // Set s occupies indices s * 4 to s * 4 + 3: eight textures for TwoInTurn, four for the other
    // ways.
    std::vector<GLuint> textures(static_cast<std::size_t>(count * sets));
    gl.glGenTextures(static_cast<GLsizei>(textures.size()), textures.data());
    for (const GLuint t : textures) {
        gl.glBindTexture(GL_TEXTURE_2D, t);
        // The default minifying filter expects mipmaps. These textures have only level 0 and would
        // be incomplete, so the draw would not sample their pixels.
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    }
    GLuint pbo = 0;
    if (way == UploadWay::PixelBuffer) {
        gl.glGenBuffers(1, &pbo);
    }
    std::vector<std::vector<std::uint8_t>> sources;
    for (int i = 0; i < count; ++i) {
        sources.push_back(pattern(static_cast<std::uint8_t>(10 + i)));
    }
    // Draws the four textures of one set over each other. glFlush submits the work without waiting
    // for it, so the uploads that follow can meet textures still being read.
    const auto draw = [&](int set) {
        gl.glUseProgram(program);
        gl.glBindVertexArray(vao);
        for (int i = 0; i < count; ++i) {
            gl.glBindTexture(GL_TEXTURE_2D, textures[static_cast<std::size_t>(set * count + i)]);
            gl.glDrawArrays(GL_TRIANGLES, 0, 3);
        }
        gl.glFlush();
    };
    double upload_ms = 0.0;
    std::int64_t frame = 0;
    for (auto _ : state) {
        // With TwoInTurn, frame 0 draws set 0 and writes set 1, and frame 1 does the reverse, so
        // from then on each draw samples what the frame before uploaded. The other ways stay on
        // set 0.
        const int drawn = way == UploadWay::TwoInTurn ? static_cast<int>(frame % 2) : 0;
        const int written = way == UploadWay::TwoInTurn ? 1 - drawn : 0;
        if (way != UploadWay::Alone) {
            draw(drawn);
        }
        // Starts after the draw is submitted: the cost of submitting stays out, but any wait the
        // draw forces on the uploads is counted.
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < count; ++i) {
            gl.glBindTexture(GL_TEXTURE_2D, textures[static_cast<std::size_t>(written * count + i)]);
            const auto& bytes = sources[static_cast<std::size_t>(i)];
            if (way == UploadWay::PixelBuffer) {
                gl.glBindBuffer(GL_PIXEL_UNPACK_BUFFER, pbo);
                // Orphaned: the driver hands out fresh storage while a copy from the old one is pending.
                gl.glBufferData(GL_PIXEL_UNPACK_BUFFER, static_cast<GLsizeiptr>(frame_bytes), nullptr,
                                GL_STREAM_DRAW);
                void* mapped =
                    gl.glMapBufferRange(GL_PIXEL_UNPACK_BUFFER, 0, static_cast<GLsizeiptr>(frame_bytes),
                                        GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT);
                std::memcpy(mapped, bytes.data(), frame_bytes);
                gl.glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER);
                // While a buffer is bound to GL_PIXEL_UNPACK_BUFFER the last argument is a byte
                // offset into it, so nullptr means its start.
                gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
                gl.glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
            } else {
                gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE,
                                   bytes.data());
            }
        }
        upload_ms +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        // Outside the timed span, so the remaining work is not counted, yet it is finished before
        // the next frame begins.
        gl.glFinish();
        ++frame;
    }
    // Mean over all uploads: 10 frames of 4 textures taking 80 ms in total give 2 ms.
    state.counters["upload_ms_per_texture"] =
        benchmark::Counter(upload_ms / static_cast<double>(frame * count));
    if (pbo != 0) {
        gl.glDeleteBuffers(1, &pbo);
    }
    gl.glDeleteTextures(static_cast<GLsizei>(textures.size()), textures.data());
    gl.glDeleteRenderbuffers(1, &color);
    gl.glDeleteFramebuffers(1, &fbo);
    gl.glDeleteVertexArrays(1, &vao);
    gl.glDeleteProgram(program);
}
BENCHMARK(BM_UploadBesideDraw)
    ->ArgName("way")
    ->Arg(static_cast<std::int64_t>(UploadWay::Alone))
    ->Arg(static_cast<std::int64_t>(UploadWay::SameTexture))
    ->Arg(static_cast<std::int64_t>(UploadWay::TwoInTurn))
    ->Arg(static_cast<std::int64_t>(UploadWay::PixelBuffer))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Measures whole engine updates; the upload and render counters come from RenderStats rather than
// from a clock here.
void BM_FrameWithChangingPlanes(benchmark::State& state) {
    if (!have_display()) {
        state.SkipWithError("no DISPLAY");
        return;
    }
    const int planes = static_cast<int>(state.range(0));
    engine::App app;
    app.add_plugins(engine::DefaultPlugins{}.set(
        engine::WindowPlugin{std::nullopt, engine::ExitCondition::DontExit, true}));
    engine::World& world = app.world();
    engine::Window window;
    window.resolution.physical_width = width;
    window.resolution.physical_height = height;
    window.position = engine::WindowPosition::at({0, 0});
    const engine::Entity window_entity = world.spawn(std::move(window), engine::PrimaryWindow{});
    world.spawn(engine::Camera3d{},
                engine::Camera{.target = engine::RenderTarget::window_entity(window_entity)},
                engine::Transform::from_xyz(0.0F, 0.0F, 12.0F), engine::PerspectiveProjection{});
    // A quarter turn about x takes +y to +z, the side where the camera stands at z = 12.
    const glm::quat upright = glm::angleAxis(std::numbers::pi_v<float> / 2.0F, glm::vec3(1.0F, 0.0F, 0.0F));
    std::vector<engine::Handle<engine::Image>> images;
    for (int i = 0; i < planes; ++i) {
        engine::Image image;
        // The loop below copies frame_bytes into this image's data, so the size here must stay in
        // step with that constant.
        image.resize(width, height);
        auto handle = world.resource<engine::Assets<engine::Image>>().add(std::move(image));
        // 3.0 / 1.6875 = 16 / 9, the same ratio as 1920x1080, so the image is not stretched.
        const auto mesh =
            world.resource<engine::Assets<engine::Mesh>>().add(engine::Mesh::plane({3.0F, 1.6875F}));
        const auto material = world.resource<engine::Assets<engine::StandardMaterial>>().add(
            engine::StandardMaterial{engine::Color::white(), handle, true});
        // Four columns at x = -9.3, -3.1, 3.1 and 9.3. Planes 0 to 3 lie at y = -1.8, planes 4 to
        // 7 at y = 1.8.
        const float x = static_cast<float>(i % 4) * 6.2F - 9.3F;
        const float y = static_cast<float>(i / 4) * 3.6F - 1.8F;
        world.spawn(engine::Mesh3d{mesh}, engine::MeshMaterial3d{material},
                    engine::Transform::from_xyz(x, y, 0.0F).with_rotation(upright));
        // Moved only here, after the material has been given the handle; the loop finds the images
        // through this list.
        images.push_back(std::move(handle));
    }
    // Used in turn, so the pixels differ from those of the previous update in every byte.
    const std::vector<std::vector<std::uint8_t>> frames = {pattern(3), pattern(4)};
    for (int i = 0; i < 20; ++i) {  // window shown and textures allocated
        app.update();
    }
    // Baseline taken after the warm-up, so the reallocations counter shows only what the measured
    // frames added.
    const auto allocations = world.resource<engine::RenderStats>().texture_allocations;
    double upload_ms = 0.0;
    double render_ms = 0.0;
    std::size_t n = 0;
    for (auto _ : state) {
        const auto& frame = frames[n % 2];
        for (const auto& h : images) {
            // The renderer's per-frame copy into the image's existing buffer.
            std::memcpy(world.resource<engine::Assets<engine::Image>>().get_mut(h)->data.data(), frame.data(),
                        frame_bytes);
        }
        app.update();
        const auto& stats = world.resource<engine::RenderStats>();
        upload_ms += stats.upload_ms;
        render_ms += stats.render_ms;
        ++n;
    }
    const auto& stats = world.resource<engine::RenderStats>();
    state.counters["upload_ms"] = benchmark::Counter(upload_ms / static_cast<double>(n));
    // Ratio of the two sums, not a mean of per-frame ratios: 20 ms of upload in 80 ms of rendering
    // gives 0.25.
    state.counters["upload_share"] = benchmark::Counter(upload_ms / render_ms);
    state.counters["render_ms"] = benchmark::Counter(render_ms / static_cast<double>(n));
    state.counters["reallocations"] =
        benchmark::Counter(static_cast<double>(stats.texture_allocations - allocations));
    // Read as it stands after the last update, not averaged over the run.
    state.counters["uploads_per_frame"] = benchmark::Counter(static_cast<double>(stats.texture_uploads));
}
// Process CPU time: Mesa rasterises on threads of its own.
BENCHMARK(BM_FrameWithChangingPlanes)
    ->Arg(1)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
