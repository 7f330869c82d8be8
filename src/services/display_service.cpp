// DisplayService: removal, and the add with its rounds until the system lists the new display.
#include "services/display_service.hpp"

#include <chrono>
#include <optional>

#include "platform/platform.hpp"
#include "utils/logger.hpp"

namespace quor_veldra {

namespace {
std::string remove_result_debug(const quor::Result<void, panelforge::VirtualDisplayError>& result) {
    if (result) return "Ok(())";
    return "Err(" + panelforge::to_debug_string(result.error()) + ")";
}

std::string create_result_debug(
    const quor::Result<std::optional<std::uint32_t>, panelforge::VirtualDisplayError>& r) {
    if (!r) return "Err(" + panelforge::to_debug_string(r.error()) + ")";
    if (!*r) return "Ok(None)";
    return "Ok(Some(" + std::to_string(**r) + "))";
}

bool listed(quor::platform::DisplayInformation& displays, std::uint32_t id) {
    auto found = displays.displays();
    if (!found) return false;  // a failing query counts as an empty list
    for (const auto& d : *found) {
        if (d.id == id) return true;
    }
    return false;
}

constexpr const char* add_failed = "Failed to add virtual display";
constexpr int add_rounds = 5;
}  // namespace

DisplayService DisplayService::create() {
    for (const auto& left : quor::platform::x11_remove_leftover_virtual_displays())
        log().info("Removed virtual desktop \"{}\" ({}) left by process {}, which has ended", left.name,
                   left.id, left.owner_pid);
    return DisplayService{panelforge::VirtualDisplay::create()};
}

void DisplayService::remove_virtual_display(std::uint32_t id) const {
    log().info("Removing Virtual Display...");
    const auto result = virtual_display.remove_display(id);
    log().info("Remove Display: {}", remove_result_debug(result));
}

webui::Task DisplayService::add_virtual_display(Shared<DisplayService> service,
                                                panelforge::VirtualDisplayConfig config,
                                                std::shared_ptr<quor::platform::DisplayInformation> displays,
                                                webui::Sender<AddDisplayResult> answer) {
    log().info("Adding Virtual Display...");
    std::optional<std::uint32_t> created;
    {
        auto locked = SignalImpl::write(service);
        const auto result = locked->virtual_display.create_display(config);
        log().info("Create Display: {}", create_result_debug(result));
        if (result && *result) created = **result;
    }
    if (!created) {
        static_cast<void>(answer.send(quor::Err{std::string(add_failed)}));
        co_return;
    }
    log().info("Added {}", *created);
    for (int round = 1; round <= add_rounds; ++round) {
        if (listed(*displays, *created)) {
            log().info("Display Added");
            static_cast<void>(answer.send(*created));
            co_return;
        }
        co_await webui::sleep_for(std::chrono::seconds(1));
    }
    static_cast<void>(answer.send(quor::Err{std::string(add_failed)}));
}

}  // namespace quor_veldra
