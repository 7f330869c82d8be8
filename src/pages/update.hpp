// The update page ("/update/<release>"): the current and the offered version, the change log and
// "Update", which opens the download address.
#pragma once

#include "models/app_update.hpp"
#include "webui/element.hpp"

namespace quor_veldra {

struct UpdatePageProps {
    AppUpdate app_update{};
    friend bool operator==(const UpdatePageProps&, const UpdatePageProps&) = default;
};

[[nodiscard]] webui::Element UpdatePage(const UpdatePageProps& props);

}  // namespace quor_veldra
