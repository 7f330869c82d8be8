// Windows, monitors and rendering on the real test display: full-screen placement on DUMMY1,
// always on top, a textured plane read back upright and unmirrored, closing, close requests and
// monitors following outputs switched on and off with xrandr.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.hpp"

// Qt's session-bus connection keeps a buffer for the life of the process; not ours to free.
extern "C" const char* __lsan_default_suppressions() {  // NOLINT(bugprone-reserved-identifier)
    // LeakSanitizer finds this function by its name and ignores leaks with a stack frame matching
    // the pattern.
    return "leak:libdbus-1.so\n";
}

namespace engine {
namespace {

using namespace std::chrono_literals;

// A connection to the X server separate from Qt's, so the tests check what the server holds and
// not what the engine believes. Replies are allocated by xcb and freed by each method, and a
// failed request gives an empty or neutral result. The connection is owned, and a copy would
// disconnect it twice, so copying is disabled.
struct X11 {
    // With two null arguments xcb takes the display and screen from the DISPLAY variable.
    X11() : connection(xcb_connect(nullptr, nullptr)) {}
    ~X11() { xcb_disconnect(connection); }
    X11(const X11&) = delete;
    X11& operator=(const X11&) = delete;

    // The 0 lets the server create a name it does not know yet, so XCB_ATOM_NONE comes back only
    // when the request fails.
    xcb_atom_t atom(const char* name) const {
        auto* reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t a = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return a;
    }

    struct Geometry {
        int x = 0, y = 0, width = 0, height = 0;
        bool operator==(const Geometry&) const = default;
    };

    // Empty when the server no longer knows the window, which is how a test sees that it was
    // closed.
    std::optional<Geometry> geometry(xcb_window_t w) const {
        auto* g = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, w), nullptr);
        if (g == nullptr) {
            return std::nullopt;
        }
        // The position in the geometry reply is relative to the parent, which may be a window
        // manager's frame, so the window's origin is translated to root coordinates.
        auto* t = xcb_translate_coordinates_reply(
            connection, xcb_translate_coordinates(connection, w, g->root, 0, 0), nullptr);
        Geometry out{t != nullptr ? t->dst_x : 0, t != nullptr ? t->dst_y : 0, g->width, g->height};
        std::free(t);
        std::free(g);
        return out;
    }

    // Viewable is stricter than mapped: every ancestor has to be mapped too.
    bool viewable(xcb_window_t w) const {
        auto* a =
            xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, w), nullptr);
        const bool out = a != nullptr && a->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(a);
        return out;
    }

    std::vector<xcb_atom_t> atoms(xcb_window_t w, const char* property) const {
        // The length is counted in units of 4 bytes, so up to 64 atoms are read.
        auto* r = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, w, atom(property), XCB_ATOM_ATOM, 0, 64), nullptr);
        std::vector<xcb_atom_t> out;
        if (r != nullptr) {
            auto* data = static_cast<xcb_atom_t*>(xcb_get_property_value(r));
            // The reply's length is in bytes and an atom takes 4: 8 bytes give two atoms. A
            // property that is not set has length 0 and gives an empty list.
            out.assign(data, data + xcb_get_property_value_length(r) / 4);
        }
        std::free(r);
        return out;
    }

    /// The 0xRRGGBB colour of one pixel of the screen.
    std::uint32_t pixel(int x, int y) const {
        // Reading from the root window returns whatever lies on top at that point, so a covered
        // window shows the cover's colour.
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        auto* reply = xcb_get_image_reply(
            connection,
            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, static_cast<std::int16_t>(x),
                          static_cast<std::int16_t>(y), 1, 1, ~0U),
            nullptr);
        // The result for a failed read has its top byte set, which no real pixel has, so it never
        // equals an expected colour.
        std::uint32_t rgb = 0xFFFFFFFF;
        if (reply != nullptr && xcb_get_image_data_length(reply) >= 4) {
            const std::uint8_t* p = xcb_get_image_data(reply);
            // The bytes are taken as blue, green, red: 0x20, 0x80, 0xC0 become 0xC08020.
            rgb = (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
        }
        std::free(reply);
        return rgb;
    }

    /// A window of one colour that no window manager handles, mapped over the given area.
    xcb_window_t cover(int x, int y, int width, int height, std::uint32_t rgb) const {
        const auto* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        const xcb_window_t w = xcb_generate_id(connection);
        // X reads the values in the order of the mask bits, lowest first: the background pixel,
        // then override-redirect, where 1 keeps the window manager out.
        const std::uint32_t values[] = {rgb, 1};
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, w, screen->root, static_cast<std::int16_t>(x),
                          static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                          static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(connection, w);
        sync();
        return w;
    }

    /// Waits until the server has handled every request sent so far.
    void sync() const {
        // The server answers requests in order, so the reply to this harmless question proves that
        // everything before it was handled.
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }

    // Sends the message a window manager sends when the user closes a window. It asks the program
    // to close and destroys nothing by itself.
    void send_delete_window(xcb_window_t w) const {
        xcb_client_message_event_t ev{};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = w;
        ev.type = atom("WM_PROTOCOLS");
        ev.data.data32[0] = atom("WM_DELETE_WINDOW");
        ev.data.data32[1] = XCB_CURRENT_TIME;
        // With an empty event mask the server delivers the event to the client that created the
        // window, here Qt's connection.
        xcb_send_event(connection, 0, w, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&ev));  // NOLINT
        // No reply is awaited here, so without the flush the message could stay in the local
        // buffer.
        xcb_flush(connection);
    }

    // Public, because some tests send requests of their own through it.
    xcb_connection_t* connection;
};

/// Runs frames until `done` holds, for at most about 10 seconds.
bool run_until(App& app, const std::function<bool()>& done) {
    // 1000 rounds of 10 ms make the 10 seconds, plus the time of the frames. A frame runs before
    // each check, so at least one always runs, and a timeout returns false.
    for (int i = 0; i < 1000; ++i) {
        app.update();
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// The plugin gets no window of its own, so each test spawns the one it needs, and DontExit keeps
// the app going after that window closes.
std::unique_ptr<App> make_app() {
    auto app = std::make_unique<App>();
    app->add_plugins(DefaultPlugins{}.set(WindowPlugin{std::nullopt, ExitCondition::DontExit, true}));
    return app;
}

// Empty while no monitor has that name, so it can be polled until an output appears.
std::optional<Entity> monitor_named(World& world, const std::string& name) {
    for (auto [e, m] : world.query<Monitor>()) {
        if (m.name == name) {
            return e;
        }
    }
    return std::nullopt;
}

// Puts a full-screen window on the second output and compares the monitor entity, the server's
// geometry, the window state and the component with one another.
TEST(Display, BorderlessFullscreenWindowCoversExactlyItsMonitorAndStaysOnTop) {
    auto app = make_app();
    std::optional<Entity> dummy1;
    // The assignment inside the condition keeps the entity that ended the wait.
    ASSERT_TRUE(
        run_until(*app, [&] { return (dummy1 = monitor_named(app->world(), "DUMMY1")).has_value(); }));
    const Monitor m = *app->world().get<Monitor>(*dummy1);
    EXPECT_EQ(m.physical_position, glm::ivec2(1920, 0));
    EXPECT_EQ(m.physical_width, 1920U);
    EXPECT_EQ(m.physical_height, 1080U);
    EXPECT_DOUBLE_EQ(m.scale_factor, 1.0);
    ASSERT_TRUE(m.refresh_rate_millihertz.has_value());
    // The rate is in thousandths of a hertz: 60 Hz is 60000, and the tolerance of 1000 allows 59
    // to 61 Hz.
    EXPECT_NEAR(static_cast<double>(*m.refresh_rate_millihertz), 60000.0, 1000.0);

    Window w;
    w.title = "QuorVeldra";
    w.mode = WindowMode::borderless_fullscreen(MonitorSelection::entity(*dummy1));
    w.position = WindowPosition::centered(MonitorSelection::entity(*dummy1));
    w.resizable = false;
    w.window_level = WindowLevel::AlwaysOnTop;
    const Entity window =
        app->world().spawn(std::move(w), PrimaryWindow{}, CursorIcon{SystemCursorIcon::Grab});

    X11 x;
    // The area starts at x = 1920, where DUMMY1 begins; a window on the wrong output would have
    // another x.
    const X11::Geometry expected{1920, 0, 1920, 1080};
    xcb_window_t id = 0;
    ASSERT_TRUE(run_until(*app,
                          [&] {
                              // The id is 0 until the native window exists, so it is asked for
                              // again in each round and checked before use.
                              id = static_cast<xcb_window_t>(native_window_id(*app, window));
                              return id != 0 && x.viewable(id) && x.geometry(id) == expected;
                          }))
        << "geometry " << (id != 0 && x.geometry(id) ? x.geometry(id)->x : -1);
    // Read from the window's property on the server, so it shows that both states arrived there.
    const auto state = x.atoms(id, "_NET_WM_STATE");
    EXPECT_NE(std::find(state.begin(), state.end(), x.atom("_NET_WM_STATE_ABOVE")), state.end());
    EXPECT_NE(std::find(state.begin(), state.end(), x.atom("_NET_WM_STATE_FULLSCREEN")), state.end());
    const Window& after = *app->world().get<Window>(window);
    EXPECT_EQ(after.physical_width(), 1920U);
    EXPECT_EQ(after.physical_height(), 1080U);
}

// Draws a texture with four different corners and projects world points to pixels with the
// camera's own matrices. A flipped or mirrored picture would swap the expected colours.
TEST(Display, TexturedPlaneReadsBackUprightAndUnmirrored) {
    auto app = make_app();
    World& world = app->world();
    world.resource<ClearColor>() = ClearColor{Color::black()};
    Window w;
    w.title = "readback";
    w.resolution.physical_width = 640;
    w.resolution.physical_height = 360;
    w.position = WindowPosition::at({100, 100});
    const Entity window = world.spawn(std::move(w), FrameReadback{});
    const Entity camera = world.spawn(Camera3d{}, Camera{.target = RenderTarget::window_entity(window)},
                                      Transform::from_xyz(0.0F, 0.0F, 5.0F), PerspectiveProjection{});

    // 2x2 BGRA: red top-left, green top-right, blue bottom-left, white bottom-right.
    Image image = Image::filled(2, 2, {0, 0, 0, 255});
    const std::uint8_t px[4][4] = {
        {0, 0, 255, 255}, {0, 255, 0, 255}, {255, 0, 0, 255}, {255, 255, 255, 255}};
    // Each row of px is one pixel of 4 bytes, so pixel 2, the bottom left, fills bytes 8 to 11.
    for (int i = 0; i < 4; ++i) {
        std::copy(std::begin(px[i]), std::end(px[i]), image.data.begin() + i * 4);
    }
    const auto texture = world.resource<Assets<Image>>().add(std::move(image));
    const auto mesh = world.resource<Assets<Mesh>>().add(Mesh::plane({3.0F, 1.6875F}));
    const auto material =
        world.resource<Assets<StandardMaterial>>().add(StandardMaterial{Color::white(), texture, true});
    // A quarter turn about x takes +Y to +Z, which points at the camera at z = 5.
    const glm::quat upright = glm::angleAxis(std::numbers::pi_v<float> / 2.0F, glm::vec3(1.0F, 0.0F, 0.0F));
    world.spawn(Mesh3d{mesh}, MeshMaterial3d{material}, Transform::from_rotation(upright));

    // A debug line drawn every frame above the plane.
    app->add_systems(Stage::Update, [](World& w) {
        w.resource<Gizmos>().linestrip({{-4.0F, 1.95F, 0.0F}, {4.0F, 1.95F, 0.0F}},
                                       Color::srgb(0.0F, 128.0F / 255.0F, 0.0F));
    });
    ASSERT_TRUE(run_until(*app, [&] { return world.get<FrameReadback>(window)->image.has_value(); }));
    // This refers to the component's image and is no copy, so the pixel checks have to come before
    // the second readback replaces it.
    const Image& shot = *world.get<FrameReadback>(window)->image;
    ASSERT_EQ(shot.width, 640U);
    ASSERT_EQ(shot.height, 360U);
    // The camera was spawned with default values, so this ratio was filled in from the window's
    // size.
    EXPECT_FLOAT_EQ(world.get<PerspectiveProjection>(camera)->aspect_ratio, 640.0F / 360.0F);

    // The inverse of the camera's placement takes world points into its view, and the projection
    // then takes them to clip space.
    const glm::mat4 view_projection = world.get<PerspectiveProjection>(camera)->matrix() *
                                      glm::inverse(world.get<GlobalTransform>(camera)->matrix);
    auto pixel_at = [&](glm::vec3 p) {
        const glm::vec4 clip = view_projection * glm::vec4(p, 1.0F);
        const glm::vec2 ndc = glm::vec2(clip) / clip.w;
        const int x = static_cast<int>((ndc.x + 1.0F) * 0.5F * 640.0F);
        // Clip space has y pointing up while image rows count down from the top, so y is turned
        // over: ndc (0, 0) lands on pixel (320, 180) and y = 1 on row 0.
        const int y = static_cast<int>((1.0F - ndc.y) * 0.5F * 360.0F);
        const std::size_t at = (static_cast<std::size_t>(y) * 640 + static_cast<std::size_t>(x)) * 4;
        return std::array<int, 3>{shot.data[at], shot.data[at + 1], shot.data[at + 2]};
    };
    using Rgb = std::array<int, 3>;
    // The sample points lie halfway between the plane's centre and its edges, at 3.0 / 2 and about
    // 1.6875 / 2, so each falls in the middle of one texel's quarter, far from any colour border.
    EXPECT_EQ(pixel_at({-1.5F, 0.84F, 0.0F}), (Rgb{255, 0, 0}));   // top left
    EXPECT_EQ(pixel_at({1.5F, 0.84F, 0.0F}), (Rgb{0, 255, 0}));    // top right
    EXPECT_EQ(pixel_at({-1.5F, -0.84F, 0.0F}), (Rgb{0, 0, 255}));  // bottom left
    EXPECT_EQ(pixel_at({1.5F, -0.84F, 0.0F}), (Rgb{255, 255, 255}));
    EXPECT_EQ(pixel_at({0.0F, 2.02F, 0.0F}), (Rgb{0, 0, 0}));  // above the plane: clear colour
    bool line_seen = false;
    // The line is thin and rounding can put it in a neighbouring row, so slightly different
    // heights are tried and one hit is enough.
    for (float dy : {-0.01F, 0.0F, 0.01F}) {
        line_seen = line_seen || pixel_at({0.0F, 1.95F + dy, 0.0F}) == Rgb{0, 128, 0};
    }
    EXPECT_TRUE(line_seen);

    // A changed image is copied into the same texture without reallocating it.
    const auto allocations = world.resource<RenderStats>().texture_allocations;
    auto* pixels = world.resource<Assets<Image>>().get_mut(texture);
    // With each byte at 255 the whole plane turns white, and the centre pixel shows whether the
    // new data reached the texture.
    std::fill(pixels->data.begin(), pixels->data.end(), std::uint8_t{255});
    // The flag asks for another picture and is cleared once it has been delivered, which the next
    // line waits for.
    world.get<FrameReadback>(window)->requested = true;
    ASSERT_TRUE(run_until(*app, [&] { return !world.get<FrameReadback>(window)->requested; }));
    const Image& second = *world.get<FrameReadback>(window)->image;
    // Row 180, column 320 is pixel 115520, so its bytes start at 462080.
    const std::size_t centre = (180U * 640U + 320U) * 4U;
    EXPECT_EQ(second.data[centre], 255);
    EXPECT_EQ(second.data[centre + 1], 255);
    EXPECT_EQ(world.resource<RenderStats>().texture_allocations, allocations);
}

/// A window at (100, 100) of 320x200 on DUMMY0 showing a plane of one colour, with a camera on it.
struct StillScene {
    std::unique_ptr<App> app = make_app();
    Entity window{};
    Entity camera{};
    Entity plane{};
    // These handles keep the assets in use even while no entity refers to them.
    Handle<Image> image{};
    Handle<Mesh> mesh{};
    Handle<StandardMaterial> material{};
    // Shared with the system added in the constructor, so a test can switch the line on and off
    // between frames.
    std::shared_ptr<bool> line = std::make_shared<bool>(false);

    StillScene() {
        World& world = app->world();
        Window w;
        w.title = "still";
        w.resolution.physical_width = 320;
        w.resolution.physical_height = 200;
        w.position = WindowPosition::at({100, 100});
        window = world.spawn(std::move(w));
        camera = world.spawn(Camera3d{}, Camera{.target = RenderTarget::window_entity(window)},
                             Transform::from_xyz(0.0F, 0.0F, 5.0F), PerspectiveProjection{});
        // BGRA: the colour 0xC08020 where the plane is.
        image = world.resource<Assets<Image>>().add(Image::filled(2, 2, {0x20, 0x80, 0xC0, 255}));
        mesh = world.resource<Assets<Mesh>>().add(Mesh::plane({3.0F, 1.6875F}));
        material =
            world.resource<Assets<StandardMaterial>>().add(StandardMaterial{Color::white(), image, true});
        plane = spawn_plane(0.0F);
        // The pointer is captured by value, so the system does not depend on the scene object
        // itself.
        app->add_systems(Stage::Update, [line = line](World& world) {
            if (*line) {
                // Drawn anew in each frame while the flag is set, so clearing the flag makes the
                // line vanish in the next frame.
                world.resource<Gizmos>().line({-1.0F, 2.0F, 0.0F}, {1.0F, 2.0F, 0.0F}, Color::black());
            }
        });
    }

    Entity spawn_plane(float x) {
        const glm::quat upright =
            glm::angleAxis(std::numbers::pi_v<float> / 2.0F, glm::vec3(1.0F, 0.0F, 0.0F));
        return app->world().spawn(Mesh3d{mesh}, MeshMaterial3d{material},
                                  Transform::from_xyz(x, 0.0F, 0.0F).with_rotation(upright));
    }

    [[nodiscard]] std::uint64_t presented() { return app->world().resource<RenderStats>().presented; }

    /// Runs frames until the window has been shown and presented nothing new for 20 frames.
    bool settle() {
        std::uint64_t last = presented();
        int still = 0;
        return run_until(*app, [&] {
            const std::uint64_t now = presented();
            // The count of quiet frames starts again with every new picture and stays 0 until the
            // first one: presented counts 0, 0, 1, 1, 1 give 0, 0, 0, 1, 2.
            still = (now == last && now > 0) ? still + 1 : 0;
            last = now;
            return still >= 20;
        });
    }
};

// Applies one change at a time and counts presented pictures: none before it, one in the frame
// right after it, none later.
TEST(Display, AFrameWithNothingChangedPresentsNothingAndTheNextChangeIsPresentedInTheNextFrame) {
    StillScene scene;
    ASSERT_TRUE(scene.settle());
    World& world = scene.app->world();
    struct Change {
        const char* name;
        std::function<void()> make;
    };
    // The changes build on each other, so their order matters: the line has to be drawn before it
    // can go, and the mesh change comes after the first plane is removed and shows on the plane
    // added before. Marking an image as changed counts even when its bytes stay the same.
    const std::vector<Change> changes = {
        {"plane moved", [&] { world.get<Transform>(scene.plane)->translation.x += 0.25F; }},
        {"plane turned", [&] { world.get<Transform>(scene.plane)->rotate_y(0.1F); }},
        {"image changed", [&] { world.resource<Assets<Image>>().get_mut(scene.image)->data[0] ^= 0xFF; }},
        {"image marked changed", [&] { (void)world.resource<Assets<Image>>().get_mut(scene.image); }},
        {"camera turned", [&] { world.get<Transform>(scene.camera)->rotate_y(0.05F); }},
        {"camera projection", [&] { world.get<PerspectiveProjection>(scene.camera)->fov = 0.9F; }},
        {"line drawn", [&] { *scene.line = true; }},
        {"line gone", [&] { *scene.line = false; }},
        {"clear colour", [&] { world.resource<ClearColor>().color = Color::srgb(0.1F, 0.2F, 0.3F); }},
        {"material colour",
         [&] {
             world.resource<Assets<StandardMaterial>>().get_mut(scene.material)->base_color =
                 Color::srgb(1.0F, 0.5F, 0.5F);
         }},
        {"plane added", [&] { (void)scene.spawn_plane(-7.0F); }},
        {"plane removed",
         [&] {
             world.commands().entity(scene.plane).despawn();
             // This runs outside any system, so the despawn is flushed by hand to take effect
             // before the next frame.
             world.flush_commands();
         }},
        {"mesh changed", [&] { world.resource<Assets<Mesh>>().get_mut(scene.mesh)->positions[0].x -= 0.5F; }},
    };
    for (const Change& change : changes) {
        // Materials are marked changed every frame by the renderer's programs; that alone shows nothing new.
        world.resource<Assets<StandardMaterial>>().for_each_mut([](AssetId, StandardMaterial&) {});
        const std::uint64_t before = scene.presented();
        for (int i = 0; i < 5; ++i) {
            scene.app->update();
        }
        // Five idle frames must leave the count alone; otherwise the check after the change could
        // pass by chance.
        EXPECT_EQ(scene.presented(), before) << "before " << change.name;
        change.make();
        scene.app->update();
        // An exact count, so a change shown a frame late fails just like one presented twice.
        EXPECT_EQ(scene.presented(), before + 1) << change.name;
        for (int i = 0; i < 5; ++i) {
            scene.app->update();
        }
        EXPECT_EQ(scene.presented(), before + 1) << "after " << change.name;
    }
}

// Shows that a picture can be needed again although the scene is the same: first after a covering
// window goes away, then after a resize.
TEST(Display, AWindowUncoveredByAnotherIsDrawnAgainThoughNothingChanged) {
    StillScene scene;
    ASSERT_TRUE(scene.settle());
    X11 x;
    // (260, 200) is the centre of the window: 100 + 320 / 2 and 100 + 200 / 2.
    ASSERT_TRUE(run_until(*scene.app, [&] { return x.pixel(260, 200) == 0xC08020U; }))
        << std::hex << x.pixel(260, 200);
    // The cover spans x 150 to 370 and y 150 to 250, so it hides the sampled centre but leaves the
    // window's edges visible.
    const xcb_window_t cover = x.cover(150, 150, 220, 100, 0xFF00FF);
    ASSERT_TRUE(run_until(*scene.app, [&] { return x.pixel(260, 200) == 0xFF00FFU; }));
    // Taken while the cover is up, so a later increase comes from drawing after it was removed.
    const std::uint64_t covered = scene.presented();
    xcb_destroy_window(x.connection, cover);
    // Makes sure the server has removed the cover before frames are run again.
    x.sync();
    EXPECT_TRUE(run_until(*scene.app, [&] { return x.pixel(260, 200) == 0xC08020U; }))
        << std::hex << x.pixel(260, 200);
    EXPECT_GT(scene.presented(), covered);
    // Resized: the picture is drawn again at the new size.
    const std::uint64_t shown = scene.presented();
    // Only the component is changed; the engine has to pass the size on to the native window and
    // draw once more.
    scene.app->world().get<Window>(scene.window)->resolution.physical_width = 400;
    EXPECT_TRUE(run_until(*scene.app, [&] { return scene.presented() > shown; }));
}

TEST(Display, DespawningTheWindowEntityClosesTheWindow) {
    auto app = make_app();
    Window w;
    w.resolution.physical_width = 320;
    w.resolution.physical_height = 200;
    const Entity window = app->world().spawn(std::move(w));
    X11 x;
    xcb_window_t id = 0;
    // The window has to be on screen before the despawn, otherwise its absence later would prove
    // nothing.
    ASSERT_TRUE(run_until(*app, [&] {
        id = static_cast<xcb_window_t>(native_window_id(*app, window));
        return id != 0 && x.viewable(id);
    }));
    std::vector<WindowClosed> closed;
    // Collects over all frames, so a second WindowClosed for the same window would show up in the
    // count.
    app->add_systems(Stage::Last, [&](World& world) {
        for (const auto& e : world.read_events<WindowClosed>()) {
            closed.push_back(e);
        }
    });
    app->world().commands().entity(window).despawn();
    app->world().flush_commands();
    // A missing geometry means that the server itself has dropped the window.
    ASSERT_TRUE(run_until(*app, [&] { return !x.geometry(id).has_value(); }));
    EXPECT_EQ(open_window_count(*app), 0U);
    ASSERT_EQ(closed.size(), 1U);
    EXPECT_EQ(closed[0].window, window);
}

// Follows a close request along its whole path: the server's message, Qt's close event,
// WindowCloseRequested, and then the despawn that closes the window.
TEST(Display, CloseRequestFromTheWindowSystemIsAnEventAndClosesByDefault) {
    auto app = make_app();
    Window w;
    w.resolution.physical_width = 320;
    w.resolution.physical_height = 200;
    const Entity window = app->world().spawn(std::move(w));
    std::vector<WindowCloseRequested> requests;
    app->add_systems(Stage::Update, [&](World& world) {
        for (const auto& e : world.read_events<WindowCloseRequested>()) {
            requests.push_back(e);
        }
    });
    X11 x;
    xcb_window_t id = 0;
    ASSERT_TRUE(run_until(*app, [&] {
        id = static_cast<xcb_window_t>(native_window_id(*app, window));
        return id != 0 && x.viewable(id);
    }));
    x.send_delete_window(id);
    ASSERT_TRUE(run_until(*app, [&] { return !requests.empty(); }));
    // The event is checked first, since the program is told about the request before the window is
    // gone.
    EXPECT_EQ(requests[0].window, window);
    ASSERT_TRUE(run_until(*app, [&] { return open_window_count(*app) == 0; }));
    EXPECT_FALSE(app->world().is_alive(window));
}

// Returns the shell's status, 0 on success. The arguments are pasted into the command line
// unquoted, so one call can chain several xdotool commands.
int xdotool(const std::string& args) {
    return std::system(("xdotool " + args + " >/dev/null 2>&1").c_str());
}

TEST(Display, CursorPositionMovesTheSystemPointerAndFocusIsRequested) {
    auto app = make_app();
    Window w;
    w.resolution.physical_width = 320;
    w.resolution.physical_height = 200;
    w.position = WindowPosition::at({100, 100});
    const Entity window = app->world().spawn(std::move(w));
    X11 x;
    xcb_window_t id = 0;
    ASSERT_TRUE(run_until(*app, [&] {
        id = static_cast<xcb_window_t>(native_window_id(*app, window));
        // The pointer positions below are computed from the window's origin, so the test waits
        // until the window is exactly there.
        return id != 0 && x.viewable(id) && x.geometry(id) == X11::Geometry{100, 100, 320, 200};
    }));
    // The pointer starts inside the window, so pointer events arrive while the move is pending.
    ASSERT_EQ(xdotool("mousemove 120 120"), 0);
    Window& component = *app->world().get<Window>(window);
    // The pointer at (120, 120) on the screen is (20, 20) inside a window at (100, 100).
    ASSERT_TRUE(
        run_until(*app, [&] { return component.physical_cursor_position == glm::dvec2(20.0, 20.0); }));
    // Half of 320x200 is (160, 100) inside the window, which puts the pointer at (260, 200) on the
    // screen.
    component.set_cursor_position(glm::vec2(component.width() * 0.5F, component.height() * 0.5F));
    EXPECT_EQ(component.physical_cursor_position, glm::dvec2(160.0, 100.0));
    component.focused = true;
    // Asks the server where the pointer is, and gives (-1, -1) when there is no answer.
    auto pointer = [&] {
        auto* r = xcb_query_pointer_reply(x.connection, xcb_query_pointer(x.connection, id), nullptr);
        const glm::ivec2 root = r != nullptr ? glm::ivec2(r->root_x, r->root_y) : glm::ivec2(-1);
        std::free(r);
        return root;
    };
    ASSERT_TRUE(run_until(*app, [&] { return pointer() == glm::ivec2(260, 200); }))
        << pointer().x << "," << pointer().y;
    auto focused = [&] {
        auto* focus = xcb_get_input_focus_reply(x.connection, xcb_get_input_focus(x.connection), nullptr);
        const xcb_window_t f = focus != nullptr ? focus->focus : xcb_window_t{0};
        std::free(focus);
        return f;
    };
    // The server and the component both have to agree, since the component was already set to true
    // by the test itself.
    EXPECT_TRUE(run_until(*app, [&] { return focused() == id && component.focused; }))
        << focused() << " " << id << " " << component.focused;
}

TEST(Display, KeysButtonsMotionAndWheelOfTheWindowSystemReachTheInputResources) {
    auto app = make_app();
    Window w;
    w.resolution.physical_width = 320;
    w.resolution.physical_height = 200;
    w.position = WindowPosition::at({100, 100});
    const Entity window = app->world().spawn(std::move(w));
    X11 x;
    xcb_window_t id = 0;
    ASSERT_TRUE(run_until(*app, [&] {
        id = static_cast<xcb_window_t>(native_window_id(*app, window));
        // Key presses go to the focused window, so sending them earlier could lose them.
        return id != 0 && x.viewable(id) && app->world().get<Window>(window)->focused;
    }));
    // Gathers input over several frames, because a press counts as just pressed only briefly and
    // the events may be spread over more than one frame.
    struct Seen {
        std::vector<KeyCode> keys_down;
        std::vector<MouseButton> buttons_down;
        std::vector<MouseButton> buttons_up;
        glm::vec2 motion{0.0F};
        std::vector<MouseWheel> wheels;
    };
    auto seen = std::make_shared<Seen>();
    app->add_systems(Stage::Update, [seen](World& world) {
        const auto& keys = world.resource<ButtonInput<KeyCode>>();
        for (KeyCode k : {KeyCode::KeyW, KeyCode::ShiftLeft, KeyCode::ShiftRight, KeyCode::Enter}) {
            if (keys.just_pressed(k)) {
                seen->keys_down.push_back(k);
            }
        }
        const auto& buttons = world.resource<ButtonInput<MouseButton>>();
        // Middle is watched although the test never clicks it, so a wrongly mapped button would
        // appear in the lists.
        for (MouseButton b : {MouseButton::Left, MouseButton::Right, MouseButton::Middle}) {
            if (buttons.just_pressed(b)) {
                seen->buttons_down.push_back(b);
            }
            if (buttons.just_released(b)) {
                seen->buttons_up.push_back(b);
            }
        }
        seen->motion += world.resource<AccumulatedMouseMotion>().delta;
        for (const auto& wheel : world.read_events<MouseWheel>()) {
            seen->wheels.push_back(wheel);
        }
    });
    ASSERT_EQ(xdotool("mousemove 150 150"), 0);
    ASSERT_TRUE(run_until(*app, [&] {
        return app->world().get<Window>(window)->physical_cursor_position == glm::dvec2(50.0, 50.0);
    }));
    // Drops the motion that placed the pointer, so only the next move counts: from (150, 150) to
    // (170, 140) is (20, -10).
    seen->motion = glm::vec2(0.0F);
    // In X11 button 1 is left and 3 is right, while 4 is one wheel notch up and must arrive as a
    // wheel event, not as a click.
    ASSERT_EQ(xdotool("mousemove 170 140 key w Shift_L Shift_R Return click 1 click 3 click 4"), 0);
    ASSERT_TRUE(run_until(*app, [&] { return seen->wheels.size() == 1 && seen->buttons_up.size() == 2; }));
    // The system checks the keys in the order they are sent, so the list is the same whether they
    // arrive in one frame or in several.
    EXPECT_EQ(seen->keys_down,
              (std::vector<KeyCode>{KeyCode::KeyW, KeyCode::ShiftLeft, KeyCode::ShiftRight, KeyCode::Enter}));
    EXPECT_EQ(seen->buttons_down, (std::vector<MouseButton>{MouseButton::Left, MouseButton::Right}));
    EXPECT_EQ(seen->buttons_up, (std::vector<MouseButton>{MouseButton::Left, MouseButton::Right}));
    EXPECT_EQ(seen->motion, glm::vec2(20.0F, -10.0F));
    EXPECT_EQ(seen->wheels[0].unit, MouseScrollUnit::Line);
    // One notch is an angle of 120, which the window turns into 1.0 line.
    EXPECT_FLOAT_EQ(seen->wheels[0].y, 1.0F);
    EXPECT_EQ(seen->wheels[0].window, window);
    // The release has to arrive too; a lost one would leave the key down.
    EXPECT_FALSE(app->world().resource<ButtonInput<KeyCode>>().pressed(KeyCode::KeyW));
}

// Uses run() instead of single updates, so the frames come from the runner's timer and the exit
// code travels back through it.
TEST(Display, RunEndsInsideQtsEventLoopOnAnExitEvent) {
    auto app = make_app();
    int frames = 0;
    app->add_systems(Stage::Update, [&](World& world) {
        if (++frames == 5) {
            world.send_event(AppExit::error(3));
        }
    });
    EXPECT_EQ(app->run(), 3);
    // Exactly 5: the runner checks for the exit right after the frame that sent it and starts no
    // further one.
    EXPECT_EQ(frames, 5);
}

// Runs the script that switches outputs of the test display and returns the shell's status, 0 on
// success.
int layout(const std::string& args) {
    return std::system(
        (std::string(QUOR_SCRIPTS_DIR) + "/test-display " + args + " >/dev/null 2>&1").c_str());
}

TEST(Display, MonitorEntitiesFollowOutputsSwitchedOnAndOff) {
    auto app = make_app();
    std::vector<Entity> added;
    std::vector<Entity> removed;
    app->add_systems(Stage::Update, [&](World& world) {
        // The filter reports a monitor when its component is added and not in each frame, so every
        // entry in the list is one arrival.
        for (auto [e, m] : world.query<Monitor>(Added<Monitor>{})) {
            added.push_back(e);
        }
        for (Entity e : world.removed<Monitor>()) {
            removed.push_back(e);
        }
    });
    ASSERT_TRUE(run_until(*app, [&] { return monitor_named(app->world(), "DUMMY1").has_value(); }));
    // Later counts are relative to this, so the number of outputs at the start does not matter.
    const auto initial = added.size();
    // At x = 3840 the new output begins where DUMMY1 ends: 1920 + 1920.
    ASSERT_EQ(layout("add-output DUMMY2 1280x720 3840 0"), 0);
    // A failing ASSERT leaves the test at once, and this destructor still removes the output, so
    // later tests find the usual layout. After a full run the output is already gone and the
    // result is ignored.
    struct Restore {
        ~Restore() { layout("remove-output DUMMY2"); }
    } restore;
    std::optional<Entity> dummy2;
    ASSERT_TRUE(
        run_until(*app, [&] { return (dummy2 = monitor_named(app->world(), "DUMMY2")).has_value(); }));
    EXPECT_EQ(added.size(), initial + 1);
    EXPECT_EQ(added.back(), *dummy2);
    const Monitor& m = *app->world().get<Monitor>(*dummy2);
    EXPECT_EQ(m.physical_position, glm::ivec2(3840, 0));
    EXPECT_EQ(m.physical_width, 1280U);
    EXPECT_EQ(m.physical_height, 720U);

    ASSERT_EQ(layout("remove-output DUMMY2"), 0);
    ASSERT_TRUE(run_until(*app, [&] { return !removed.empty(); }));
    // Only the removed output loses its entity; a rebuild of all monitors would list more than one
    // here.
    EXPECT_EQ(removed, std::vector<Entity>{*dummy2});
    EXPECT_FALSE(app->world().is_alive(*dummy2));
    EXPECT_TRUE(monitor_named(app->world(), "DUMMY1").has_value());
}

}  // namespace
}  // namespace engine
