// The card of one desktop in the list: on/off switch with the name, resolution and frame-rate
// lists, and for a virtual desktop a remove button. Every change is stored and sent to the renderer.
#pragma once

#include <cstdint>
#include <string>

#include "common_brel/data/rendering_window.hpp"
#include "common_brel/data/server_message.hpp"
#include "hooks/use_arc_context.hpp"
#include "pages/task_waits.hpp"
#include "services/tavrik_service.hpp"
#include "webui/component.hpp"
#include "webui/element.hpp"
#include "webui/task.hpp"

namespace quor_veldra {

struct MonitorComponentProps {
    common_brel::RenderingWindow monitor{};
    friend bool operator==(const MonitorComponentProps&, const MonitorComponentProps&) = default;
};

[[nodiscard]] webui::Element MonitorComponent(const MonitorComponentProps& props);

/// Sends `message` to the renderer, waiting its turn behind the other sends; a failure is logged
/// as "Error sending message: ...".
webui::Task send_message_task(Shared<TavrikService> tavrik, std::shared_ptr<TaskQueueLock> turn_of_tavrik,
                              common_brel::ServerMessage message);

}  // namespace quor_veldra
