// Making, placing, feeding, outlining and clicking screens.
#include "plugins/screen_view.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common_brel/data/server_message.hpp"
#include "common_brel/debug_form.hpp"
#include "data/video_decoder.hpp"
#include "engine/assets.hpp"
#include "engine/commands.hpp"
#include "engine/gizmos.hpp"
#include "engine/material.hpp"
#include "engine/mesh.hpp"
#include "engine/transform.hpp"
#include "input_controller.hpp"
#include "output.hpp"
#include "resources.hpp"
#include "rules/screen_layout.hpp"

namespace quor_tavrik {

using common_brel::ServerMessage;

// Keeps textured plane entities in step with the desktops being shown, with the VideoDecoder
// component linking each one to its desktop, image and mesh. Control messages arrive as events,
// and track_monitors spawns, replaces or despawns screens from them. On each update the newest
// captured frame is copied into the image the decoder names, and an outline is drawn from the
// entity's transform and plane size. Pointer observers are attached when a screen is spawned: a
// press stores the selection in AppState, which the outline reads, and a short click becomes a
// MonitorEvent carrying the desktop and a pixel.
void ScreenViewPlugin::build(engine::App& app) const {
    app.add_systems(engine::Stage::Update, engine::system(track_monitors, "track_monitors"));
    app.add_systems(engine::Stage::Update, engine::system(highlight_frame, "highlight_frame"));
    app.add_systems(engine::Stage::Update, engine::system(update_video_texture, "update_video_texture"));
}

namespace {

/// What one run of track_monitors has done to screens so far. Despawns wait for the end of the run,
/// so later messages still meet the screens they removed. The capture threads of the screens made
/// wait for the end of the run too: a screen replaced or removed within the run never captures.
struct ScreensOfThisRun {
    std::vector<std::pair<engine::Entity, CaptureThread>> made;
    std::vector<engine::Entity> removed;

    [[nodiscard]] bool was_made(engine::Entity e) const {
        return std::ranges::find(made, e, &std::pair<engine::Entity, CaptureThread>::first) != made.end();
    }
    [[nodiscard]] bool was_removed(engine::Entity e) const {
        return std::ranges::find(removed, e) != removed.end();
    }
};

// A screen is disposed of and despawned once, however many later messages still meet it.
void remove_screen(engine::World& world, ScreensOfThisRun& run, engine::Entity entity,
                   const VideoDecoder& decoder) {
    VideoDecoder::dispose(decoder, world.resource<engine::Assets<engine::Image>>(),
                          world.resource<engine::Assets<engine::Mesh>>());
    world.commands().entity(entity).despawn();
    run.removed.push_back(entity);
    // A thread that never started ends its capture here.
    std::erase_if(run.made, [entity](const auto& made) { return made.first == entity; });
}

void deactivate(engine::World& world, ScreensOfThisRun& run, const common_brel::RenderingWindow& desktop) {
    print_line("Monitor Deactivated: " + std::to_string(desktop.id));
    for (auto& [entity, decoder] : world.query<VideoDecoder>()) {
        if (decoder.window.id == desktop.id && !run.was_removed(entity)) {
            print_line("Removing Entity " + entity.to_debug_string());
            remove_screen(world, run, entity, decoder);
        }
    }
}

// A replaced screen passes on its whole transform, so a desktop activated again keeps the position
// and rotation it had. Otherwise the first screen stands upright at the origin and later ones go
// beside the rightmost.
engine::Transform placement_of_new_screen(engine::World& world, std::optional<engine::Transform> replaced) {
    if (replaced) {
        return *replaced;
    }
    // Slots use the current translation, so a screen that has been moved counts where it now
    // stands.
    std::vector<ScreenSlot> screens;
    for (auto& [entity, transform, decoder] : world.query<engine::Transform, VideoDecoder>()) {
        screens.push_back({transform.translation, {decoder.plane_width, decoder.plane_height}});
    }
    engine::Transform placed = engine::Transform::from_rotation(upright_screen_rotation());
    // This return also guarantees that rightmost_screen is given at least one slot.
    if (screens.empty()) {
        return placed;
    }
    print_line("Getting Rightmost Monitor");
    const ScreenSlot rightmost = rightmost_screen(screens);
    print_line("Rightmost Monitor: (" + common_brel::debug_float(rightmost.plane.width) + ", " +
               common_brel::debug_float(rightmost.plane.height) + ")");
    placed.translation = beside(rightmost);
    return placed;
}

void activate(engine::World& world, ScreensOfThisRun& run, const common_brel::RenderingWindow& desktop) {
    print_line("Activating Monitor: " + common_brel::to_debug_string(desktop));
    std::optional<engine::Transform> replaced;
    std::vector<std::pair<engine::Entity, VideoDecoder>> from_earlier_frames;
    std::vector<std::pair<engine::Entity, VideoDecoder>> made_this_run;
    for (auto& [entity, transform, decoder] : world.query<engine::Transform, VideoDecoder>()) {
        if (decoder.window.id == desktop.id) {
            replaced = transform;
            if (run.was_made(entity) && !run.was_removed(entity)) {
                made_this_run.emplace_back(entity, decoder);
            } else if (!run.was_removed(entity)) {
                from_earlier_frames.emplace_back(entity, decoder);
            }
        }
    }
    const engine::Transform transform = placement_of_new_screen(world, replaced);

    // A screen made earlier in this run was never drawn: it goes before the next capture is built,
    // so a run of activations of one desktop holds one screen at a time.
    for (auto& [entity, old] : made_this_run) {
        remove_screen(world, run, entity, old);
    }
    auto& images = world.resource<engine::Assets<engine::Image>>();
    auto& meshes = world.resource<engine::Assets<engine::Mesh>>();
    auto created = VideoDecoder::create(images, meshes, *world.resource<PlatformServices>().capture, desktop,
                                        transform.translation.x, transform.translation.y);
    if (!created) {
        // A desktop that cannot be captured gets no screen; a screen it had before this frame stays.
        print_line(created.error());
        return;
    }
    auto& [decoder, thread] = *created;
    for (auto& [entity, old] : from_earlier_frames) {
        remove_screen(world, run, entity, old);
    }
    engine::StandardMaterial material;
    material.base_color_texture = decoder.image;
    material.unlit = true;
    const auto material_handle =
        world.resource<engine::Assets<engine::StandardMaterial>>().add(std::move(material));
    const engine::Handle<engine::Mesh> mesh = decoder.mesh;

    const engine::Entity screen = world.spawn(engine::Mesh3d{mesh}, engine::MeshMaterial3d{material_handle},
                                              transform, InputController{}, std::move(decoder));
    world.observe<engine::Pointer<engine::Press>>(screen, pointer_down);
    world.observe<engine::Pointer<engine::Click>>(screen, pointer_click);
    run.made.emplace_back(screen, std::move(thread));
}

}  // namespace

void track_monitors(engine::World& world) {
    ScreensOfThisRun run;
    for (const ServerMessage& message : world.read_events<ServerMessage>()) {
        if (const auto* deactivate_message = message.get_if<ServerMessage::Deactivate>()) {
            deactivate(world, run, deactivate_message->window);
        } else if (const auto* activate_message = message.get_if<ServerMessage::Activate>()) {
            activate(world, run, activate_message->window);
        }
    }
    for (auto& [screen, thread] : run.made) {
        thread.start();
    }
}

void update_video_texture(engine::World& world) {
    auto& materials = world.resource<engine::Assets<engine::StandardMaterial>>();
    materials.for_each_mut([](engine::AssetId, engine::StandardMaterial&) {});
    auto& images = world.resource<engine::Assets<engine::Image>>();
    for (auto& [entity, decoder] : world.query<VideoDecoder>()) {
        auto frame = decoder.latest_frame->take();
        if (!frame) {
            continue;
        }
        engine::Image* image = images.get_mut(decoder.image);
        if (image == nullptr) {
            world.commands().entity(entity).remove<VideoDecoder>();
            continue;
        }
        show_frame(*image, std::move(*frame), *decoder.latest_frame);
    }
}

void highlight_frame(engine::World& world) {
    const auto selected = world.resource<AppState>().selected_screen;
    auto& gizmos = world.resource<engine::Gizmos>();
    for (auto& [entity, transform, decoder] : world.query<engine::Transform, VideoDecoder>()) {
        // The 0.1 is shared by both sides, so the outline stands 0.05 outside the plane: a width
        // of 1.6 gives hw = 1.7 / 2 = 0.85, against 0.8 for the plane's own edge.
        const float hw = (decoder.plane_width + 0.1F) / 2.0F;
        const float hh = (decoder.plane_height + 0.1F) / 2.0F;
        // The plane lies in its local X-Z plane; its corners turned and moved like the screen.
        std::vector<glm::vec3> corners;
        // Four corners need five points: the first is repeated to close the strip.
        for (const glm::vec3 local : {glm::vec3(-hw, 0, -hh), glm::vec3(hw, 0, -hh), glm::vec3(hw, 0, hh),
                                      glm::vec3(-hw, 0, hh), glm::vec3(-hw, 0, -hh)}) {
            corners.push_back(transform.translation + transform.rotation * local);
        }
        // With no selection, or one whose entity is gone, no outline turns green.
        const bool is_selected = selected && *selected == entity;
        gizmos.linestrip(std::move(corners), is_selected
                                                 ? engine::Color::srgba(0.0F, 128.0F / 255.0F, 0.0F, 1.0F)
                                                 : engine::Color::black());
    }
}

// The selection is a single entity, so a press on another screen replaces it.
void pointer_down(const engine::Trigger<engine::Pointer<engine::Press>>& trigger, engine::World& world) {
    print_line("Pointer Down: " + engine::to_debug_string(trigger.event()));
    world.resource<AppState>().selected_screen = trigger.entity();
}

void pointer_click(const engine::Trigger<engine::Pointer<engine::Click>>& trigger, engine::World& world) {
    const auto& click = trigger.event().event;
    const std::int64_t millis = click_millis(click.duration);
    // A click lasting exactly longest_click_ms still counts; only longer ones are dropped.
    if (millis > longest_click_ms) {
        print_line("Ignore click, duration too long: " + std::to_string(millis) + " ms");
        return;
    }
    const auto* decoder = world.get<VideoDecoder>(trigger.entity());
    // The decoder can be missing on a live screen, since update_video_texture removes it when the
    // image is gone while the observers stay attached.
    if (!click.hit.position || decoder == nullptr) {
        return;
    }
    const glm::vec2 pixel = click_pixel(
        {click.hit.position->x, click.hit.position->y}, {decoder->x, decoder->y},
        {decoder->plane_width, decoder->plane_height}, {decoder->frame_width, decoder->frame_height});
    print_line("Screen Hit: x: " + common_brel::display_float(pixel.x) +
               ", y: " + common_brel::display_float(pixel.y));
    world.send_event(MonitorEvent{decoder->window, pixel.x, pixel.y});
}

}  // namespace quor_tavrik
