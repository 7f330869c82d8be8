// The display service: the control app's holder of the virtual-display front end, and the add and
// remove operations of virtual desktops that the pages run on it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "hooks/use_arc_context.hpp"
#include "panelforge/virtual_display.hpp"
#include "platform/display_info.hpp"
#include "platform/result.hpp"
#include "webui/channel.hpp"
#include "webui/task.hpp"

namespace quor_veldra {

/// The add's answer: the new display's identifier, or "Failed to add virtual display".
using AddDisplayResult = quor::Result<std::uint32_t, std::string>;

/// Shared with the pages; adding and removing desktops go through `virtual_display`.
struct DisplayService {
    panelforge::VirtualDisplay virtual_display;

    /// The app's service: first removes the virtual desktops that earlier runs of this user left on
    /// the display when they ended without removing them (a crash, a kill), logging each, then
    /// starts the front end (and with it the manager thread).
    [[nodiscard]] static DisplayService create();

    /// Logs "Removing Virtual Display...", asks for the removal (it returns at once) and logs
    /// "Remove Display: " with the result's debug form; a failure goes no further.
    void remove_virtual_display(std::uint32_t id) const;

    /// Logs "Adding Virtual Display...", creates the display ("Create Display: " with the result),
    /// then, after "Added {id}", looks for it in `displays` up to 5 times, 1 second apart, until it
    /// is listed ("Display Added"). A task of the caller's component (it ends with it); `service`
    /// is locked only around each call, so the caller's turn on the service spans the waits. The
    /// one answer goes to `answer`.
    static webui::Task add_virtual_display(Shared<DisplayService> service,
                                           panelforge::VirtualDisplayConfig config,
                                           std::shared_ptr<quor::platform::DisplayInformation> displays,
                                           webui::Sender<AddDisplayResult> answer);
};

}  // namespace quor_veldra
