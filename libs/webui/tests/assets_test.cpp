// The generated stylesheet holds the utility classes our sources use, lowered for the web view's
// Chromium, next to the app's own classes.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {
std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Scanned by the stylesheet build.
[[maybe_unused]] constexpr const char* used_classes =
    "bg-violet-800/30 md:p-8 hover:bg-violet-700/30 space-y-1.5";
}  // namespace

TEST(Assets, UtilityStylesheetHasTheScannedClassesWithPlainColours) {
    auto css = read_file(WEBUI_TEST_ASSETS "/tailwind.css");
    ASSERT_FALSE(css.empty());
    for (const char* selector :
         {".bg-violet-800\\/30", ".md\\:p-8", ".hover\\:bg-violet-700\\/30", ".space-y-1\\.5"}) {
        EXPECT_NE(css.find(selector), std::string::npos) << selector;
    }
    // Colours have a form Chromium 102 reads (hex) before any newer form.
    EXPECT_NE(css.find("background-color: #5b21b64d"), std::string::npos);
    auto main = read_file(WEBUI_TEST_ASSETS "/main.css");
    EXPECT_NE(main.find(".spinner"), std::string::npos);
}
