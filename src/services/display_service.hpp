// The display service: the control app's holder of the virtual-display front end, and the add and
// remove operations of virtual desktops that the pages run on it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "hooks/use_arc_context.hpp"
#include "panelforge/virtual_display.hpp"
#include "platform/display_info.hpp"
#include "platform/result.hpp"
#include "webui/channel.hpp"
#include "webui/task.hpp"

namespace quor_veldra {

class AddedDisplay;
/// The add's answer: the new display, or "Failed to add virtual display".
using AddDisplayResult = quor::Result<AddedDisplay, std::string>;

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
    /// is listed ("Display Added"). A task of the caller's component (it ends with it, and a
    /// display it made goes again unless its answer was taken); `service` is locked only around
    /// each call, so the caller's turn on the service spans the waits. The one answer goes to
    /// `answer`.
    static webui::Task add_virtual_display(Shared<DisplayService> service,
                                           panelforge::VirtualDisplayConfig config,
                                           std::shared_ptr<quor::platform::DisplayInformation> displays,
                                           webui::Sender<AddDisplayResult> answer);
};

/// A display that an add has made and not yet handed to the list of desktops: when it goes before
/// `keep`, the display is removed again, so an add left half-way (its form hidden by "Cancel")
/// leaves no display that the user could not remove.
class AddedDisplay {
  public:
    AddedDisplay(Shared<DisplayService> service, std::uint32_t id) : service_(std::move(service)), id_(id) {}
    AddedDisplay(AddedDisplay&& other) noexcept
        : service_(other.service_), id_(other.id_), held_(std::exchange(other.held_, false)) {}
    AddedDisplay& operator=(AddedDisplay&& other) noexcept;
    AddedDisplay(const AddedDisplay&) = delete;
    AddedDisplay& operator=(const AddedDisplay&) = delete;
    ~AddedDisplay();

    [[nodiscard]] std::uint32_t id() const { return id_; }
    /// It stays: the list of desktops has it (or the system may still list it).
    void keep() { held_ = false; }

  private:
    Shared<DisplayService> service_;
    std::uint32_t id_ = 0;
    bool held_ = true;
};

}  // namespace quor_veldra
