// Screens made from Activate and Deactivate in an engine world with a capture fake: placement in a row,
// replacement in place, removal with its assets, a desktop that cannot be captured, and texture feeding.
#include "plugins/screen_view.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "common_brel/data/server_message.hpp"
#include "data/video_decoder.hpp"
#include "engine/assets.hpp"
#include "engine/gizmos.hpp"
#include "engine/material.hpp"
#include "engine/transform.hpp"
#include "resources.hpp"

namespace quor_tavrik {
namespace {

using common_brel::ServerMessage;
namespace platform = quor::platform;

// Capture threads may outlive a test by a frame, so the fake they read from is never destroyed.
std::shared_ptr<platform::FakeScreenCapture> shared_fake() {
    // The heap pointer is made once, on the first call, and each caller gets a copy of the same
    // shared_ptr. Whatever a test sets on the fake, such as a failure, therefore stays for the
    // tests after it until it is cleared.
    static auto* fake = [] {
        auto* f =
            new std::shared_ptr<platform::FakeScreenCapture>(std::make_shared<platform::FakeScreenCapture>());
        // Only these three desktops can be captured. Tests use other ids, such as 77, to stand for
        // a desktop the fake doesn't have.
        for (std::uint32_t id : {11U, 12U, 13U}) {
            platform::CaptureTarget t;
            t.id = id;
            t.name = "D" + std::to_string(id);
            t.width_points = 1920;
            t.height_points = 1080;
            (*f)->list.push_back(t);
        }
        return f;
    }();
    return *fake;
}

// Builds the window a message carries, for any id, listed in the fake or not. For listed ids the
// name and size agree with the fake's target: 11 gives "D11" at 1920 by 1080.
common_brel::RenderingWindow desktop(std::uint32_t id,
                                     common_brel::Resolution resolution = common_brel::Resolution::R480p) {
    common_brel::RenderingWindow w;
    w.id = id;
    w.monitor_handle_name = "D" + std::to_string(id);
    w.width = 1920;
    w.height = 1080;
    // Small frames keep the fake's unpaced capture threads cheap; the plane is 6 wide all the same.
    w.properties.capture_resolution = resolution;
    return w;
}

// A world with the resources and the three systems under test, without a window or renderer.
// Nothing happens until app.update() runs, so a test chooses which messages share a frame.
class ScreenView : public testing::Test {
  protected:
    engine::App app;

    ScreenView() {
        app.insert_resource(AppState::create());
        app.insert_resource(engine::Assets<engine::Image>{});
        app.insert_resource(engine::Assets<engine::Mesh>{});
        app.insert_resource(engine::Assets<engine::StandardMaterial>{});
        app.insert_resource(engine::Gizmos{});
        app.insert_resource(PlatformServices{nullptr, shared_fake()});
        app.add_event<ServerMessage>();
        app.add_systems(engine::Stage::Update,
                        {engine::system(track_monitors), engine::system(update_video_texture),
                         engine::system(highlight_frame)});
    }
    ~ScreenView() override {
        // Tells each capture thread still tied to a screen to stop, without waiting for it here.
        for (auto& [e, decoder] : world().query<VideoDecoder>()) {
            decoder.stop->set();
        }
    }

    engine::World& world() { return app.world(); }

    // One message, one frame: the screens and assets can be checked as soon as this returns. Tests
    // that need several messages in the same frame call world().send_event themselves and update
    // once.
    void send(ServerMessage m) {
        world().send_event(std::move(m));
        app.update();
    }
    void activate(std::uint32_t id, common_brel::Resolution resolution = common_brel::Resolution::R480p) {
        send(ServerMessage{ServerMessage::Activate{desktop(id, resolution)}});
    }

    // Returns copies, one entry per screen rather than per desktop, so a desktop shown twice by
    // mistake raises the size. To move a screen, a test has to go through the query, as changes to
    // these copies never reach the world.
    std::vector<std::pair<std::uint32_t, engine::Transform>> screens() {
        std::vector<std::pair<std::uint32_t, engine::Transform>> out;
        for (auto& [e, t, d] : world().query<engine::Transform, VideoDecoder>()) {
            out.emplace_back(d.window.id, t);
        }
        return out;
    }
    // Empty when the desktop has no screen. The tests dereference the result directly, so they
    // first assert the number of screens.
    std::optional<engine::Transform> screen_of(std::uint32_t id) {
        for (auto& [sid, t] : screens()) {
            if (sid == id) {
                return t;
            }
        }
        return std::nullopt;
    }
};

TEST_F(ScreenView, ScreensStandInARowFacingTheCamera) {
    testing::internal::CaptureStdout();
    // Only this one is captured at 1080p, which gives the frame and plane sizes checked at the
    // end: 6 wide, and 6 * 1080 / 1920 = 3.375 high.
    activate(11, common_brel::Resolution::R1080p);
    activate(12);
    activate(13);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(screens().size(), 3U);
    EXPECT_EQ(screen_of(11)->translation, glm::vec3(0.0F));
    // Each new screen goes at the rightmost x plus one plane width plus a gap of 0.2: 0 + 6 + 0.2
    // = 6.2, then 6.2 + 6 + 0.2 = 12.4.
    EXPECT_NEAR(screen_of(12)->translation.x, 6.2F, 1e-5F);
    EXPECT_NEAR(screen_of(13)->translation.x, 12.4F, 1e-5F);
    // The arguments are w, x, y, z, so this is a quarter turn about the x axis.
    EXPECT_EQ(screen_of(13)->rotation, glm::quat(0.70710677F, 0.70710677F, 0.0F, 0.0F));
    EXPECT_NE(out.find("Getting Rightmost Monitor\nRightmost Monitor: (6.0, 3.375)\n"), std::string::npos)
        << out;
    // The first result has to be desktop 11, the only one with a 1080p frame, so this counts on
    // the query giving screens in the order they were spawned.
    const VideoDecoder& decoder = std::get<1>(world().query<VideoDecoder>().front());
    EXPECT_EQ(decoder.frame_width, 1920U);
    EXPECT_EQ(decoder.frame_height, 1080U);
    EXPECT_EQ(decoder.plane_width, 6.0F);
    EXPECT_EQ(decoder.plane_height, 3.375F);
}

TEST_F(ScreenView, ActivatingAShownDesktopReplacesItInPlace) {
    testing::internal::CaptureStdout();
    activate(11);
    activate(12);
    // The query hands out references, so these assignments move the real screen. All three parts
    // differ from the values a new screen gets, which shows that the replacement took them over.
    for (auto& [e, t, d] : world().query<engine::Transform, VideoDecoder>()) {
        if (d.window.id == 11) {
            t.translation = {-4.0F, 2.0F, 1.0F};
            t.rotation = glm::angleAxis(0.5F, glm::vec3(0, 1, 0));
            t.scale = glm::vec3(2.0F);
        }
    }
    // Two images before and two after: the new screen adds one, so the old screen's image must
    // have been freed.
    const auto images_before = world().resource<engine::Assets<engine::Image>>().len();
    activate(11);
    (void)testing::internal::GetCapturedStdout();
    ASSERT_EQ(screens().size(), 2U);
    const auto replaced = screen_of(11).value();
    EXPECT_EQ(replaced.translation, glm::vec3(-4.0F, 2.0F, 1.0F));
    EXPECT_EQ(replaced.rotation, glm::angleAxis(0.5F, glm::vec3(0, 1, 0)));
    EXPECT_EQ(replaced.scale, glm::vec3(2.0F));
    EXPECT_EQ(world().resource<engine::Assets<engine::Image>>().len(), images_before);
}

TEST_F(ScreenView, ScreensLeftOfTheOriginLeaveTheNextAtTheGap) {
    testing::internal::CaptureStdout();
    activate(11);
    activate(12);
    for (auto& [e, t, d] : world().query<engine::Transform, VideoDecoder>()) {
        // Puts the screens at -21 and -22, with right edges at -15 and -16 by the placement rule,
        // both left of zero.
        t.translation.x = -10.0F - static_cast<float>(d.window.id);
    }
    activate(13);
    const std::string out = testing::internal::GetCapturedStdout();
    // The search for the rightmost edge starts at zero, and neither screen passes it, so the next
    // one stands at 0 + 0.2. The height printed is zero as well, since no screen was picked.
    EXPECT_EQ(screen_of(13)->translation, glm::vec3(0.2F, 0.0F, 0.0F));
    EXPECT_NE(out.find("Rightmost Monitor: (0.0, 0.0)\n"), std::string::npos) << out;
}

TEST_F(ScreenView, DeactivateRemovesTheScreenAndItsAssets) {
    testing::internal::CaptureStdout();
    activate(11);
    activate(12);
    send(ServerMessage{ServerMessage::Deactivate{desktop(11)}});
    // Desktop 99 has no screen: the message is still reported, but nothing may be removed for it.
    send(ServerMessage{ServerMessage::Deactivate{desktop(99)}});
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(screens().size(), 1U);
    EXPECT_EQ(screens().front().first, 12U);
    EXPECT_EQ(world().resource<engine::Assets<engine::Image>>().len(), 1U);
    EXPECT_EQ(world().resource<engine::Assets<engine::Mesh>>().len(), 1U);
    EXPECT_NE(out.find("Monitor Deactivated: 11\nRemoving Entity "), std::string::npos) << out;
    EXPECT_NE(out.find("Monitor Deactivated: 99\n"), std::string::npos) << out;
    // The search text spans the line break, so it matches only if a removal directly follows the
    // report for 99.
    EXPECT_EQ(out.find("Monitor Deactivated: 99\nRemoving"), std::string::npos) << out;
}

TEST_F(ScreenView, ADesktopThatCannotBeCapturedGetsNoScreen) {
    testing::internal::CaptureStdout();
    activate(11);
    activate(77);
    activate(12);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Monitor not found\n"), std::string::npos) << out;
    ASSERT_EQ(screens().size(), 2U);
    // The failed desktop takes up no place in the row: 12 stands right beside 11, not at 12.4.
    EXPECT_NEAR(screen_of(12)->translation.x, 6.2F, 1e-5F);
}

TEST_F(ScreenView, ACaptureThatDoesNotStartPrintsItsErrorAndGivesNoScreen) {
    shared_fake()->start_failure = "no connection to the X server";
    testing::internal::CaptureStdout();
    activate(11);
    const std::string out = testing::internal::GetCapturedStdout();
    // Cleared before the checks, because later tests use the same fake.
    shared_fake()->start_failure.reset();
    EXPECT_NE(out.find("no connection to the X server\n"), std::string::npos) << out;
    EXPECT_TRUE(screens().empty());
    // A failed start must leave no image or mesh behind, though no screen exists that could own
    // them.
    EXPECT_EQ(world().resource<engine::Assets<engine::Image>>().len(), 0U);
    EXPECT_EQ(world().resource<engine::Assets<engine::Mesh>>().len(), 0U);
}

TEST_F(ScreenView, AReplacementThatCannotBeCapturedKeepsTheOldScreen) {
    testing::internal::CaptureStdout();
    activate(11);
    const auto old_image = std::get<1>(world().query<VideoDecoder>().front()).image;
    // Goes through both ways the fake can refuse, by pointer to member, setting one at a time and
    // clearing it before the next.
    for (const auto& failure :
         {&platform::FakeScreenCapture::failure, &platform::FakeScreenCapture::start_failure}) {
        (*shared_fake()).*failure = "capture refused";
        activate(11);
        ((*shared_fake()).*failure).reset();
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("capture refused\n"), std::string::npos) << out;
    ASSERT_EQ(screens().size(), 1U);
    // The same handle, still found in the store, shows that the old screen was kept and not
    // rebuilt.
    EXPECT_EQ(std::get<1>(world().query<VideoDecoder>().front()).image, old_image);
    EXPECT_NE(world().resource<engine::Assets<engine::Image>>().get(old_image), nullptr);
    EXPECT_EQ(world().resource<engine::Assets<engine::Mesh>>().len(), 1U);
}

TEST_F(ScreenView, AScreenDeactivatedInTheSameFrameStillCountsForPlacement) {
    testing::internal::CaptureStdout();
    activate(11);
    // Both events are queued before the single update, so the same frame handles the removal and
    // the new screen.
    world().send_event(ServerMessage{ServerMessage::Deactivate{desktop(11)}});
    world().send_event(ServerMessage{ServerMessage::Activate{desktop(12)}});
    app.update();
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(screens().size(), 1U);
    // Placed as if 11 were still there, at 6.2 and not at the origin: the removal doesn't reach
    // the query until after the messages are handled.
    EXPECT_NEAR(screen_of(12)->translation.x, 6.2F, 1e-5F);
    EXPECT_NE(out.find("Removing Entity "), std::string::npos) << out;
    // Desktop 11 is captured at 480p here, and its height comes out as 3.3750002 in float, not the
    // 3.375 of the 1080p screen.
    EXPECT_NE(out.find("Rightmost Monitor: (6.0, 3.3750002)\n"), std::string::npos) << out;
}

// Moves on by one character after each match, so overlapping matches count too: "aa" occurs twice
// in "aaa".
std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

TEST_F(ScreenView, EachScreenIsRemovedOnceWhateverFollowsInTheFrame) {
    // Stays at the origin throughout, which puts desktop 11 at 6.2.
    activate(12);
    // Pairs of one desktop in one frame, then a last activation: every message still meets the
    // screens removed before it, yet each screen goes once.
    constexpr int pairs = 40;
    for (int i = 0; i < pairs; ++i) {
        world().send_event(ServerMessage{ServerMessage::Activate{desktop(11)}});
        world().send_event(ServerMessage{ServerMessage::Deactivate{desktop(11)}});
    }
    world().send_event(ServerMessage{ServerMessage::Activate{desktop(11)}});
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    app.update();
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(count(err, "could not despawn"), 0U) << err.substr(0, 2000);
    // 41 activations and 40 deactivations: each pair removes its own screen, and the last
    // activation's screen remains beside desktop 12.
    EXPECT_EQ(count(out, "Removing Entity "), static_cast<std::size_t>(pairs));
    EXPECT_EQ(count(out, "Activating Monitor: "), static_cast<std::size_t>(pairs + 1));
    ASSERT_EQ(screens().size(), 2U);
    // The first deactivated screen still told the next activation where the desktop stood.
    EXPECT_NEAR(screen_of(11)->translation.x, 6.2F, 1e-5F);
    EXPECT_EQ(world().resource<engine::Assets<engine::Image>>().len(), 2U);
    EXPECT_EQ(world().resource<engine::Assets<engine::Mesh>>().len(), 2U);
}

TEST(CaptureThread, ACaptureWhoseScreenWentBeforeItsThreadStartedEndsWithoutAFrame) {
    platform::FakeScreenCapture fake;
    fake.list = shared_fake()->list;
    engine::Assets<engine::Image> images;
    engine::Assets<engine::Mesh> meshes;
    auto made = VideoDecoder::create(images, meshes, fake, desktop(11), 0.0F, 0.0F);
    ASSERT_TRUE(made) << made.error();
    // Disposing of the decoder before the thread object is let go is the point of the test: the
    // stop must already be in place when the capture gets to run.
    VideoDecoder::dispose(made->first, images, meshes);
    testing::internal::CaptureStdout();
    { const CaptureThread never_started = std::move(made->second); }
    // An exact match, so any other line printed by the capture fails the test.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Stopping capture\n");
}

TEST_F(ScreenView, NewestFrameIsCopiedIntoTheTextureAndOtherSizesAreDropped) {
    testing::internal::CaptureStdout();
    activate(11);
    (void)testing::internal::GetCapturedStdout();
    auto [entity, decoder] = world().query<VideoDecoder>().front();
    const auto image_handle = decoder.image;
    // The capture thread and the texture system share this slot, so a frame the test puts here
    // reaches the texture as a captured one would.
    auto latest = decoder.latest_frame;
    // Silence the capture thread so only the test's frames arrive.
    shared_fake()->set_frame_failure("paused");
    // The order matters: once a failed frame is seen, the thread delivers nothing more, and only
    // then does emptying the slot remove the last real frame. Emptied earlier, it could be filled
    // again.
    ASSERT_TRUE(shared_fake()->wait_for_failed_frames(std::chrono::seconds(10)));
    (void)latest->take();

    // 640 * 360 * 4 = 921600 bytes, the size the texture has for this desktop at 480p.
    std::vector<std::uint8_t> frame(640 * 360 * 4, 0x42);
    (void)latest->put(frame);
    app.update();
    EXPECT_EQ(world().resource<engine::Assets<engine::Image>>().get(image_handle)->data, frame);
    // The system takes the frame out of the slot, so it is copied once and not again on each
    // update.
    EXPECT_FALSE(latest->take().has_value());

    (void)latest->put(std::vector<std::uint8_t>(16, 0x11));
    app.update();
    // The 16 byte frame doesn't fit the texture, so the earlier picture must still be there
    // unchanged.
    EXPECT_EQ(world().resource<engine::Assets<engine::Image>>().get(image_handle)->data, frame);
    // Lets the shared fake deliver frames again for the tests that follow.
    shared_fake()->set_frame_failure(std::nullopt);
}

}  // namespace
}  // namespace quor_tavrik
