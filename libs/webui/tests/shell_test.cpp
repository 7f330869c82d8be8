// Chromium's flags: the sandbox is dropped only for root, software rendering without a GPU, and
// DevTools only on the loopback address.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "webui/app.hpp"

namespace {
// Builds Chromium's command line for several combinations of root, GPU and DevTools port and looks
// for exact flags in the result, then checks which texts in the environment variable count as a
// port. The flag list is searched by whole strings, so a flag with a value must match including
// that value.
bool has(const std::vector<std::string>& flags, const std::string& flag) {
    return std::find(flags.begin(), flags.end(), flag) != flags.end();
}
}  // namespace

TEST(ChromiumFlags, FollowRootGpuAndDevToolsPort) {
    // The first three fields go in; the last two say which flags must come out.
    struct Case {
        bool root;
        bool gpu;
        std::optional<int> port;
        bool no_sandbox;
        bool disable_gpu;
    };
    const Case cases[] = {
        {true, false, std::nullopt, true, true},
        {false, false, std::nullopt, false, true},
        {false, true, std::nullopt, false, false},
        {true, true, 9222, true, false},
    };
    for (const auto& c : cases) {
        auto flags = webui::chromium_flags(c.root, c.gpu, c.port);
        EXPECT_EQ(has(flags, "--no-sandbox"), c.no_sandbox);
        EXPECT_EQ(has(flags, "--disable-gpu"), c.disable_gpu);
        EXPECT_EQ(has(flags, "--remote-debugging-address=127.0.0.1"), c.port.has_value());
        if (c.port) {
            EXPECT_TRUE(has(flags, "--remote-debugging-port=" + std::to_string(*c.port)));
        }
        // That address would mean listening on all interfaces, so no flag may contain it, with or
        // without a port.
        for (const auto& f : flags) EXPECT_EQ(f.find("0.0.0.0"), std::string::npos);
    }
}

TEST(ChromiumFlags, DevToolsPortFromTheEnvironmentOnlyWhenValid) {
    // Accepted values end at 65535; zero, larger numbers and trailing characters as in "92x" give
    // no port.
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"9222", 9222},          {"", std::nullopt},    {"abc", std::nullopt}, {"0", std::nullopt},
        {"70000", std::nullopt}, {"92x", std::nullopt}, {"65535", 65535},
    };
    for (const auto& [text, expected] : cases) {
        ::setenv(webui::devtools_port_variable, text, 1);
        EXPECT_EQ(webui::devtools_port_from_environment(), expected) << text;
    }
    ::unsetenv(webui::devtools_port_variable);
    // An unset variable gives the same result as an empty one.
    EXPECT_FALSE(webui::devtools_port_from_environment());
}
