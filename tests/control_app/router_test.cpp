/*
 * Checks that routes and their text paths convert both ways, that parsing ignores a query and
 * fragment, and that unknown or malformed paths give no route.
 */
#include "router.hpp"

#include <gtest/gtest.h>

namespace quor_veldra {
namespace {

TEST(RouterTest, TextFormsOfTheRoutes) {
    struct Case {
        Route route;
        std::string path;
    };
    for (const auto& c : std::vector<Case>{{Route{Route::Splash{}}, "/"},
                                           {Route{Route::UserInfo{}}, "/user"},
                                           {Route{Route::Home{}}, "/home"}}) {
        EXPECT_EQ(route_path(c.route), c.path);
        EXPECT_EQ(parse_route(c.path), c.route);
        EXPECT_EQ(parse_route(c.path + "?tab=1#top"), c.route);
    }
    // The update route needs one complete encoded release: "%7B" is just an opening brace, "%ZZ"
    // is no valid escape, and "a/b" has a segment too many.
    for (std::string_view bad :
         {"/nowhere", "/home/more", "/update", "/update/", "/update/%7B", "/update/%ZZ", "/update/a/b"})
        EXPECT_FALSE(parse_route(bad).has_value()) << bad;
}

TEST(RouterTest, UpdateRouteCarriesTheReleaseEncoded) {
    AppUpdate u{"0.0.3",       "https://example.com/a b?c=d&e",
                "sha256:00ff", "Line one\nline \"two\" ü",
                "2025-03-05",  "12.5 MB"};
    auto path = route_path(Route{Route::UpdatePage{u}});
    EXPECT_TRUE(
        path.starts_with("/update/%7B%22version%22%3A%220.0.3%22%2C%22url%22%3A%22https%3A%2F%2Fexample.com"))
        << path;
    // The search starts at 8, the length of "/update/", so the path's own slashes are not counted.
    EXPECT_EQ(path.find_first_of("{}\":/ ", 8), std::string::npos);
    auto back = parse_route(path);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, (Route{Route::UpdatePage{u}}));
}

}  // namespace
}  // namespace quor_veldra
