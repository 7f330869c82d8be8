// Discovery: the families are probed Air, One, Light; the first that opens wins and any failure
// ends as NotFound. No One product is ever listed here, so nothing is dialled.
#include <gtest/gtest.h>

#include "light_rig.hpp"
#include "optrik/optrik.hpp"

namespace optrik::testing {
namespace {

struct Probe {
    const char* what;
    bool air = false;
    bool air_openable = true;
    bool shared_fails = false;
    bool light = false;
    std::optional<std::string_view> opened;  // none: NotFound
};

TEST(LoadGlasses, ProbesInOrderAndHidesProbeErrors) {
    const std::vector<Probe> probes{
        {"nothing attached", false, true, false, false, std::nullopt},
        {"air and light", true, true, false, true, "XREAL Air"},
        {"air only", true, true, false, false, "XREAL Air"},
        {"light only", false, true, false, true, "Nreal Light"},
        {"air that cannot be opened, light", true, false, false, true, "Nreal Light"},
        {"air that cannot be opened", true, false, false, false, std::nullopt},
        {"shared handle failed, light", false, true, true, true, "Nreal Light"},
        {"shared handle failed", false, true, true, false, std::nullopt},
    };
    for (const auto& s : probes) {
        auto shared_context = std::make_shared<FakeContext>();
        std::shared_ptr<FakeDeviceState> air_mcu;
        if (s.air) {
            air_mcu = shared_context->add(0x3318, 0x0424, 4);
            shared_context->add(0x3318, 0x0424, 3, s.air_openable);
        }
        const quor::Result<HidInstance, Error> shared =
            s.shared_fails
                ? quor::Result<HidInstance, Error>(quor::Err{Error::other("Failed to initialize hidapi")})
                : quor::Result<HidInstance, Error>(make_hid_instance(shared_context));
        LightRig light(s.light, s.light);
        int light_handles = 0;
        const auto light_factory = light.factory();
        HidBackends backends{[&shared]() -> const quor::Result<HidInstance, Error>& { return shared; },
                             [&]() {
                                 ++light_handles;
                                 return light_factory();
                             }};
        ::testing::internal::CaptureStdout();
        auto glasses = load_glasses(backends);
        (void)::testing::internal::GetCapturedStdout();
        if (s.opened) {
            ASSERT_TRUE(glasses) << s.what;
            EXPECT_EQ((*glasses)->name(), *s.opened) << s.what;
        } else {
            ASSERT_FALSE(glasses) << s.what;
            EXPECT_EQ(glasses.error().kind, ErrorKind::NotFound) << s.what;
            EXPECT_EQ(display_text(glasses.error()), "Glasses not found") << s.what;
        }
        if (s.opened == "XREAL Air") {
            EXPECT_EQ(light_handles, 0) << s.what;
        }
        if (air_mcu && !s.air_openable) {
            EXPECT_TRUE(air_mcu->closed) << s.what;
        }
    }
}

TEST(ErrorText, DisplayTexts) {
    const std::vector<std::pair<Error, std::string>> cases{
        {Error::io_error(std::make_error_code(std::errc::timed_out), "Connection closed"), "I/O error"},
        {Error::hid_api("device gone"), "Hidapi error"},
        {Error::not_found(), "Glasses not found"},
        {Error::not_implemented(), "Not implemented for these glasses"},
        {Error::packet_timeout(), "Packet timeout"},
        {Error::other("Failed to initialize hidapi"), "Failed to initialize hidapi"},
    };
    for (const auto& [error, text] : cases) EXPECT_EQ(display_text(error), text);
}

}  // namespace
}  // namespace optrik::testing
