// The permission gate: both permissions needed, the first one missing logged.
#include "services/auth_service.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.hpp"

namespace quor_veldra {
namespace {

TEST(AuthServiceTest, BothPermissionsAreNeededAndTheFirstMissingIsLogged) {
    struct Case {
        bool recording, accessibility, result;
        std::vector<std::string> lines;
    };
    // With both permissions missing, only the recording line is expected, which fixes the order of
    // the checks and that one message is logged per call.
    for (const auto& c :
         std::vector<Case>{{false, false, false, {"ERROR: Recording permission not granted"}},
                           {false, true, false, {"ERROR: Recording permission not granted"}},
                           {true, false, false, {"ERROR: Accessibility permission not granted"}},
                           {true, true, true, {}}}) {
        // Created anew for each case, so lines logged by one case are not counted in the next.
        test::LogCapture capture;
        quor::platform::FakePermissions permissions;
        permissions.screen_recording = c.recording;
        permissions.accessibility = c.accessibility;
        EXPECT_EQ(AuthService{}.can_go_to_home(permissions), c.result);
        EXPECT_EQ(capture.lines(), c.lines);
        // Holds in the denied cases too: the gate reads the permission state without prompting the
        // user for accessibility.
        EXPECT_EQ(permissions.accessibility_prompts, 0);
    }
}

}  // namespace
}  // namespace quor_veldra
