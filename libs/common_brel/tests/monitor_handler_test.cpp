/*
 * Looks up monitor descriptors in a fake display list and checks the RenderingWindow built from
 * the match. The fixture provides two displays side by side, and lookup() returns the window
 * together with whatever was printed, so each test can check both. The display is found by
 * position, not by name; size, scale and handle name then come from the descriptor, and id,
 * rotation, frequency and primary flag from the display.
 */
#include <gtest/gtest.h>

#include <string>

#include "common_brel/data/common_monitor_handler.hpp"

namespace common_brel {
namespace {

using quor::platform::DisplayInfo;
using quor::platform::FakeDisplayInformation;

class MonitorHandlerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        DisplayInfo desktop;
        desktop.id = 69733378;
        desktop.monitor_name = "DUMMY0";
        desktop.localized_name = "Dummy Desk";
        desktop.width = 1920;
        desktop.height = 1080;
        desktop.refresh_rate = 59.94;
        desktop.rotation_degrees = 90.0;
        desktop.scale_factor = 1.0;
        desktop.is_primary = true;
        DisplayInfo glasses;
        glasses.id = 7;
        glasses.monitor_name = "DUMMY1";
        // Starts where the desktop's 1920 pixels end. This display gets no localized name and no
        // refresh rate, which the fallback test needs.
        glasses.x = 1920;
        glasses.width = 1920;
        glasses.height = 1080;
        glasses.scale_factor = 2.0;
        fake.list = {desktop, glasses};
    }

    std::optional<RenderingWindow> lookup(MonitorDescriptor d, std::string& printed) {
        ::testing::internal::CaptureStdout();
        auto w = CommonMonitorHandler(fake).get_rendering_window_from_handle(std::move(d));
        printed = ::testing::internal::GetCapturedStdout();
        return w;
    }

    FakeDisplayInformation fake;
};

TEST_F(MonitorHandlerTest, BuildsTheDesktopFromDisplayAndDescriptor) {
    std::string printed;
    // Name, size, scale and rate differ from the fake desktop's, so the expected window shows
    // which source wins: width 3840 is the descriptor's, 59.94 Hz the display's.
    auto w = lookup({"HDMI-1", 0, 0, 3840, 2160, 2.0, 60000}, printed);
    ASSERT_TRUE(w);
    EXPECT_EQ(printed, "");
    RenderingWindow expected;
    expected.id = 69733378;
    expected.name = "Display 69733378";
    expected.monitor_handle_name = "HDMI-1";
    expected.friendly_name = "Dummy Desk";
    expected.width = 3840;
    expected.height = 2160;
    expected.rotation = 90.0F;
    expected.scale_factor = 2.0;
    expected.frequency = 59.94F;
    expected.is_primary = true;
    EXPECT_EQ(*w, expected);
}

TEST_F(MonitorHandlerTest, UnnamedDisplayGetsUnknownName) {
    std::string printed;
    auto w = lookup({"DUMMY1", 1920, 0, 1920, 1080, 1.0, std::nullopt}, printed);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->id, 7U);
    EXPECT_EQ(w->name, "Display 7");
    EXPECT_EQ(w->friendly_name, "Unknown Display 7");
    EXPECT_EQ(w->x, 1920);
    EXPECT_EQ(w->frequency, 0.0F);
    EXPECT_FALSE(w->is_primary);
    EXPECT_EQ(w->properties, RenderingWindowProperties{});
}

TEST_F(MonitorHandlerTest, NamelessDescriptorIsAbsentWithALine) {
    std::string printed;
    // The position matches the desktop, so the missing name alone makes the result absent.
    EXPECT_FALSE(lookup({std::nullopt, 0, 0, 1920, 1080, 1.0, std::nullopt}, printed));
    EXPECT_EQ(printed, "Monitor Handle Name is None\n");
}

TEST_F(MonitorHandlerTest, FailedQueryOrNoDisplayThereIsAbsentSilently) {
    std::string printed;
    EXPECT_FALSE(lookup({"DUMMY9", 5000, 5000, 10, 10, 1.0, std::nullopt}, printed));
    EXPECT_EQ(printed, "");
    fake.failure = "no display server";
    // This descriptor is nameless too, yet nothing is printed: the failed query ends the lookup
    // before the name is checked.
    EXPECT_FALSE(lookup({std::nullopt, 0, 0, 10, 10, 1.0, std::nullopt}, printed));
    EXPECT_EQ(printed, "");
}

}  // namespace
}  // namespace common_brel
