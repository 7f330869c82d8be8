// The JSON and debug forms of a release offered by the update service.
#include "models/app_update.hpp"

#include <gtest/gtest.h>

namespace quor_veldra {
namespace {

TEST(AppUpdateTest, JsonTextForms) {
    // Every field gets a different value, so two swapped fields would show up in the comparisons.
    AppUpdate u{"0.0.3", "https://x", "c", "l", "d", "s"};
    EXPECT_EQ(
        to_string(u),
        R"({"version":"0.0.3","url":"https://x","checksum":"c","changelog":"l","releaseDate":"d","size":"s"})");
    EXPECT_EQ(parse_app_update(to_string(u)).value(), u);
    // An array is accepted too, with the fields taken by position.
    EXPECT_EQ(parse_app_update(R"(["0.0.3","https://x","c","l","d","s"])").value(), u);
    // Error texts are compared whole, so rewording one breaks this test.
    EXPECT_EQ(parse_app_update(R"(["0.0.3"])").error().message,
              "invalid length 1, expected struct AppUpdate with 6 elements");
    EXPECT_EQ(parse_app_update("7").error().message, "invalid type: integer `7`, expected struct AppUpdate");
    // All six fields are present; the repeated "version" alone makes it fail.
    EXPECT_FALSE(parse_app_update(
        R"({"version":"1","version":"2","url":"u","checksum":"c","changelog":"l","releaseDate":"d","size":"s"})"));
    // The debug form writes release_date where the JSON key is releaseDate.
    EXPECT_EQ(
        to_debug_string(u),
        R"(AppUpdate { version: "0.0.3", url: "https://x", checksum: "c", changelog: "l", release_date: "d", size: "s" })");
}

}  // namespace
}  // namespace quor_veldra
