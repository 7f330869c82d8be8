// Connection pacing, the inbox-to-event hand-over, the answers to the control app's messages and
// the write of replies.
#include "plugins/ui_connector.hpp"

#include "common_brel/data/cli_args.hpp"
#include "common_brel/data/client_message.hpp"
#include "common_brel/data/server_message.hpp"
#include "engine/window.hpp"
#include "output.hpp"

namespace quor_tavrik {

using common_brel::ClientMessage;
using common_brel::ServerMessage;

void UiConnectorPlugin::build(engine::App& app) const {
    app.insert_resource(LocalSocket{});
    app.insert_resource(ConnectionTimer{});
    app.add_event<ServerMessage>();
    app.add_event<ClientMessage>();
    // Both conditions have to hold, so a renderer started without a monitor argument never dials,
    // and its timer stands still as it does while connected.
    app.add_systems(engine::Stage::Update, engine::system(try_connect_system, "try_connect_system")
                                               .run_if(is_started_from_server)
                                               .run_if(socket_is_disconnected));
    // Runs without a connection condition on purpose: when the stream ends, the client thread
    // clears the write half first and queues Exit afterwards, so a system tied to
    // socket_is_connected could miss that Exit.
    app.add_systems(engine::Stage::Update, engine::system(listen_stream, "listen_stream"));
    app.add_systems(engine::Stage::Update, engine::system(handle_events, "handle_events"));
    app.add_systems(engine::Stage::Update,
                    engine::system(write_stream, "write_stream").run_if(socket_is_connected));
}

bool is_started_from_server(engine::World& world) {
    return world.resource<common_brel::CliArgs>().monitor.has_value();
}

bool socket_is_connected(engine::World& world) {
    return is_connected(*world.resource<LocalSocket>().stream);
}

bool socket_is_disconnected(engine::World& world) {
    return !socket_is_connected(world);
}

void try_connect_system(engine::World& world) {
    auto& socket = world.resource<LocalSocket>();
    // Asked again although the run condition has just asked: the client thread stores the write
    // half on its own, and may do so between the two checks.
    if (is_connected(*socket.stream)) {
        print_line("Already connected to UI socket.");
        return;
    }
    auto& timer = world.resource<ConnectionTimer>().timer;
    timer.tick(world.resource<engine::Time>().delta());
    // True only in the frame whose tick completes the 2 s. At 0.016 s a frame that is one attempt
    // in about 125 frames.
    if (timer.just_finished()) {
        (void)attempt_connection(socket.inbox, socket.stream, socket.path);
    }
}

void listen_stream(engine::World& world) {
    // The returned vector lives until the loop ends, so its messages can be moved out one by one.
    for (auto& message : take_messages(*world.resource<LocalSocket>().inbox)) {
        world.send_event(std::move(message));
    }
}

namespace {

// Puts the pointer at the centre of the one primary window and focuses it; false without exactly one.
bool centre_pointer_in_primary_window(engine::World& world) {
    auto primary = world.query_single<engine::Window>(engine::With<engine::PrimaryWindow>{});
    if (!primary) {
        return false;
    }
    auto& [entity, window] = *primary;
    // Dividing by the scale turns physical pixels into logical ones: 3840 x 2160 at scale 2 is
    // 1920 x 1080, which puts the pointer at (960, 540).
    const float s = static_cast<float>(window.scale_factor());
    const float half_width = static_cast<float>(window.physical_width()) / s * 0.5F;
    const float half_height = static_cast<float>(window.physical_height()) / s * 0.5F;
    window.set_cursor_position(glm::vec2(half_width, half_height));
    window.focused = true;
    world.mark_changed<engine::Window>(entity);
    return true;
}

}  // namespace

void handle_events(engine::World& world) {
    for (const ServerMessage& message : world.read_events<ServerMessage>()) {
        if (message.is<ServerMessage::Ping>()) {
            // Nothing is written to the socket here. Pong goes out as a ClientMessage event, which
            // write_stream picks up.
            world.send_event(ClientMessage::Pong);
        } else if (message.is<ServerMessage::Exit>()) {
            // Exit comes from the control app itself or from the client thread when the stream
            // ends, so losing the control app also ends the renderer.
            world.send_event(engine::AppExit::success());
        } else if (message.is<ServerMessage::MoveMouseToTavrik>()) {
            // Without exactly one primary window there is nothing to bring the pointer to.
            (void)centre_pointer_in_primary_window(world);
        }
    }
}

void write_stream(engine::World& world) {
    auto& socket = world.resource<LocalSocket>();
    // What an earlier frame could not hand to the socket goes first.
    flush_stream(*socket.stream);
    // The connection can go away after the run condition was checked. send_message then returns
    // false, and the message is lost because its event has already been read.
    for (const ClientMessage message : world.read_events<ClientMessage>()) {
        (void)send_message(*socket.stream, message);
    }
}

}  // namespace quor_tavrik
