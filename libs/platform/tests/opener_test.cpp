// The desktop opener starts real programs: the address reaches the handler as one argument with no
// shell in between, other schemes start nothing, and the first installed settings tool is used.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/platform.hpp"

namespace quor::platform {
namespace {

namespace fs = std::filesystem;

class OpenerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("quor-opener-" + std::to_string(getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // A handler that writes each argument on its own line, then renames the file into place.
    std::string recorder(const std::string& name) {
        const auto path = dir_ / name;
        std::ofstream(path) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \""
                            << (dir_ / "tmp").string() << "\"\nmv \"" << (dir_ / "tmp").string() << "\" \""
                            << (dir_ / (name + ".out")).string() << "\"\n";
        fs::permissions(path, fs::perms::owner_all);
        return path.string();
    }

    // Waits for the handler's output (it runs detached); empty when it never came.
    std::string output_of(const std::string& name) {
        const auto path = dir_ / (name + ".out");
        for (int i = 0; i < 500 && !fs::exists(path); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path dir_;
};

TEST_F(OpenerTest, WebAddressReachesTheHandlerAsOneArgument) {
    OpenerOptions options;
    options.web_handler = {recorder("handler"), "--flag"};
    auto opener = desktop_opener(options);
    const std::string address = "https://example.com/a?b=$(touch%20x)&c=`id`;d";
    ASSERT_TRUE(opener->open_web_address(address).has_value());
    EXPECT_EQ(output_of("handler"), "--flag\n" + address + "\n");
    EXPECT_FALSE(fs::exists(dir_ / "x"));
}

TEST_F(OpenerTest, OtherSchemesStartNothing) {
    OpenerOptions options;
    options.web_handler = {recorder("handler")};
    auto opener = desktop_opener(options);
    EXPECT_FALSE(opener->open_web_address("file:///etc/passwd").has_value());
    EXPECT_FALSE(opener->open_web_address("x-scheme-handler:anything").has_value());
    // A later allowed one does arrive, so the refused ones did not simply run late.
    ASSERT_TRUE(opener->open_web_address("http://example.com").has_value());
    EXPECT_EQ(output_of("handler"), "http://example.com\n");
}

TEST_F(OpenerTest, MissingHandlerIsAnError) {
    OpenerOptions options;
    options.web_handler = {(dir_ / "no-such-program").string()};
    EXPECT_FALSE(desktop_opener(options)->open_web_address("https://example.com").has_value());
}

TEST_F(OpenerTest, FirstInstalledDisplaySettingsTool) {
    OpenerOptions options;
    options.display_settings_tools = {
        {(dir_ / "missing-tool").string()}, {recorder("tool"), "display"}, {recorder("later")}};
    ASSERT_TRUE(desktop_opener(options)->open_display_settings().has_value());
    EXPECT_EQ(output_of("tool"), "display\n");
    EXPECT_FALSE(fs::exists(dir_ / "later.out"));
    options.display_settings_tools = {{(dir_ / "missing-tool").string()}};
    EXPECT_FALSE(desktop_opener(options)->open_display_settings().has_value());
}

}  // namespace
}  // namespace quor::platform
