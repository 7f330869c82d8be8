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

// `*r` is the optional inside the result and `**r` the id, so the error has to be ruled out before
// either is read. An id of 7 gives "Ok(Some(7))".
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
// A wait follows each unsuccessful look, the fifth included, so the failure answer comes about 5
// seconds after the first look.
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

// The parameters are taken by value because the coroutine frame must keep them alive across its
// suspensions.
webui::Task DisplayService::add_virtual_display(Shared<DisplayService> service,
                                                panelforge::VirtualDisplayConfig config,
                                                std::shared_ptr<quor::platform::DisplayInformation> displays,
                                                webui::Sender<AddDisplayResult> answer) {
    log().info("Adding Virtual Display...");
    // Declared outside the locked block because its destructor takes the write lock on `service`
    // itself.
    std::optional<AddedDisplay> created;
    {
        auto locked = SignalImpl::write(service);
        const auto result = locked->virtual_display.create_display(config);
        log().info("Create Display: {}", create_result_debug(result));
        // A success without an id leaves `created` empty, so it gets the same failure answer as an
        // error.
        if (result && *result) created.emplace(service, **result);
    }
    if (!created) {
        static_cast<void>(answer.send(quor::Err{std::string(add_failed)}));
        co_return;
    }
    log().info("Added {}", created->id());
    for (int round = 1; round <= add_rounds; ++round) {
        if (listed(*displays, created->id())) {
            log().info("Display Added");
            // Should the answer never be taken, the display goes with it.
            static_cast<void>(answer.send(std::move(*created)));
            co_return;
        }
        // If the task is destroyed while suspended here, `created` goes with the frame and removes
        // the display.
        co_await webui::sleep_for(std::chrono::seconds(1));
    }
    // Not listed in time: it stays, as the system may still list it.
    created->keep();
    static_cast<void>(answer.send(quor::Err{std::string(add_failed)}));
}

AddedDisplay& AddedDisplay::operator=(AddedDisplay&& other) noexcept {
    if (this != &other) {
        // `old` takes over the display held so far and removes it when this block ends: an object
        // holding 4 that is assigned 9 removes 4 and keeps 9. Without the self-check above,
        // assigning an object to itself would remove its own display.
        AddedDisplay old(std::move(*this));
        service_ = other.service_;
        id_ = other.id_;
        held_ = std::exchange(other.held_, false);
    }
    return *this;
}

AddedDisplay::~AddedDisplay() {
    if (held_) SignalImpl::write(service_)->remove_virtual_display(id_);
}

}  // namespace quor_veldra
