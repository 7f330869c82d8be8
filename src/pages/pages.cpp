// The page of each route.
#include "pages/pages.hpp"

#include <variant>

#include "pages/home/home.hpp"
#include "pages/splash.hpp"
#include "pages/update.hpp"
#include "pages/user_info.hpp"
#include "webui/component.hpp"

namespace quor_veldra {

// Turns a route into its page component by visiting the route's variant, with the branch picked at
// compile time for each alternative.
webui::Element page_for(const Route& route) {
    return std::visit(
        [](const auto& r) -> webui::Element {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, Route::Splash>) {
                return webui::component(Splash);
            } else if constexpr (std::is_same_v<R, Route::UserInfo>) {
                return webui::component(UserInfo);
            } else if constexpr (std::is_same_v<R, Route::Home>) {
                return webui::component(Home);
            } else {
                // Takes every alternative not named above and reads its `app_update`; a new route
                // type without that member fails to build until it gets its own branch.
                return webui::component(UpdatePage, UpdatePageProps{r.app_update});
            }
        },
        route.value);
}

}  // namespace quor_veldra
