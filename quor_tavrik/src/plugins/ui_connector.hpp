// The engine side of the control app's socket: connecting every 2 s while started by the control app,
// turning read messages into events, answering Ping, ending on Exit, and centring the pointer in the
// window on MoveMouseToTavrik.
#pragma once

#include <memory>

#include "engine/app.hpp"
#include "engine/time.hpp"
#include "threads/ui_socket.hpp"

namespace quor_tavrik {

/// The inbox and write half shared with the socket client threads, and where they connect.
struct LocalSocket {
    std::shared_ptr<Inbox> inbox = std::make_shared<Inbox>();
    std::shared_ptr<StreamSlot> stream = std::make_shared<StreamSlot>();
    SocketPathSource path = control_socket_path;
};

/// Paces connection attempts; advanced only while disconnected. An attempt that falls due while the
/// previous one is still under way is passed over.
struct ConnectionTimer {
    engine::Timer timer = engine::Timer::from_seconds(2.0F, engine::TimerMode::Repeating);
};

/// Adds LocalSocket, ConnectionTimer, the ServerMessage and ClientMessage events and the four systems.
struct UiConnectorPlugin {
    void build(engine::App& app) const;
};

/// Run conditions.
[[nodiscard]] bool is_started_from_server(engine::World& world);
[[nodiscard]] bool socket_is_connected(engine::World& world);
[[nodiscard]] bool socket_is_disconnected(engine::World& world);

/// Systems.
void try_connect_system(engine::World& world);
void listen_stream(engine::World& world);
void handle_events(engine::World& world);
void write_stream(engine::World& world);

}  // namespace quor_tavrik
