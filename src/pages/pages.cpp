#include "pages/pages.hpp"

#include "webui/element.hpp"

namespace quor_veldra {

// Stand-in until the pages are written: names the route.
webui::Element page_for(const Route& route) {
    return webui::el("main", "page", {webui::text(route_path(route))});
}

}  // namespace quor_veldra
