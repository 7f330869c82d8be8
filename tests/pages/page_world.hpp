// A control app for the page tests: the UI runtime's harness with every shared context the root
// provides, the services on fakes (USB lister, event tap, virtual displays, displays, permissions,
// opener, update check), a socket in a folder of the test's own and a renderer end to read it.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common_brel/message_framer.hpp"
#include "control_app/test_support.hpp"
#include "hooks/use_arc_context.hpp"
#include "pages/page_platform.hpp"
#include "pages/pages.hpp"
#include "platform/event_tap.hpp"
#include "platform/virtual_displays.hpp"
#include "router.hpp"
#include "services/app_state.hpp"
#include "services/auth_service.hpp"
#include "services/display_service.hpp"
#include "services/glasses_service.hpp"
#include "services/shortcut_service.hpp"
#include "services/tavrik_service.hpp"
#include "webui/component.hpp"
#include "webui/hooks.hpp"
#include "webui/task.hpp"
#include "webui/testing.hpp"
#include "webui/toast.hpp"

namespace quor_veldra::test {

/// USB devices as the test sets them; no hot-plug stream.
class ListedUsb final : public UsbLister {
public:
    std::vector<UsbDeviceInfo> devices;
    quor::Result<std::vector<UsbDeviceInfo>, UsbError> list() override { return devices; }
    quor::Result<std::unique_ptr<UsbEventStream>, UsbError> watch() override {
        return quor::Err{UsbError{"no hot-plug in tests"}};
    }
};

/// The renderer's end of the control socket.
class RendererEnd {
public:
    explicit RendererEnd(const std::string& path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~RendererEnd() {
        if (fd_ >= 0) ::close(fd_);
    }
    [[nodiscard]] bool connected() const { return connected_; }
    /// The next message's JSON text ("" at end of stream).
    std::string next() {
        while (pending_.empty()) {
            char buf[4096];
            ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0) return {};
            for (auto& m : framer_.push(std::string_view(buf, static_cast<std::size_t>(n)))) pending_.push_back(m);
        }
        auto m = pending_.front();
        pending_.erase(pending_.begin());
        return m;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
    common_brel::MessageFramer framer_;
    std::vector<std::string> pending_;
};

/// A display as the fake display list shows it.
inline quor::platform::DisplayInfo display(std::uint32_t id, std::string name, std::int32_t x = 0) {
    quor::platform::DisplayInfo d;
    d.id = id;
    d.monitor_name = name;
    d.localized_name = name;
    d.x = x;
    d.width = 1920;
    d.height = 1080;
    d.refresh_rate = 60.0;
    return d;
}

class PageWorld {
public:
    explicit PageWorld(std::string initial_route = "/")
        : harness_(webui::testing::HarnessOptions{.initial_route = std::move(initial_route)}),
          tavrik_(TavrikService(renderer_path(), socket_options())),
          glasses_(GlassesService(usb)),
          shortcut_(ShortcutService([tap = tap_slot] {
              auto made = std::make_unique<quor::platform::FakeEventTap>();
              *tap = made.get();
              return made;
          })),
          display_service_(shared_display_service()) {
        platform.permissions = permissions;
        platform.opener = opener;
        platform.displays = displays;
        platform.website = "https://quorveldra.example";
        platform.check_update = [this](webui::Router router, std::function<bool()> alive) {
            return update_check(this, std::move(router), std::move(alive));
        };
    }

    /// Mounts the router with the real pages.
    void mount() {
        harness_.provide(platform);
        harness_.provide(tavrik_);
        harness_.provide(glasses_);
        harness_.provide(display_service_);
        harness_.provide(Shared<AuthService>(AuthService{}));
        harness_.provide(shortcut_);
        current() = this;
        harness_.mount(webui::component(Root));
    }

    webui::testing::Harness& h() { return harness_; }
    AppState& state() { return *state_; }
    Shared<TavrikService>& tavrik() { return tavrik_; }
    quor::platform::FakeEventTap* tap() { return *tap_slot; }

    /// Pumps the UI until `done` holds (the services work on their own threads).
    bool until(const std::function<bool()>& done) {
        return eventually([&] {
            harness_.run_pending();
            return done();
        });
    }
    /// The texts of the toasts shown now.
    std::vector<std::string> toast_texts() {
        std::vector<std::string> out;
        for (const auto& t : harness_.toasts()) out.push_back(t.info.context);
        return out;
    }
    /// Connects a renderer end to the page's socket server (it must be started).
    std::unique_ptr<RendererEnd> connect_renderer() {
        std::string path;
        {
            auto s = SignalImpl::write(tavrik_);
            path = s->socket_file();
        }
        auto end = std::make_unique<RendererEnd>(path);
        return end;
    }

    std::shared_ptr<quor::platform::FakePermissions> permissions = std::make_shared<quor::platform::FakePermissions>();
    std::shared_ptr<quor::platform::FakeOpener> opener = std::make_shared<quor::platform::FakeOpener>();
    std::shared_ptr<quor::platform::FakeDisplayInformation> displays = std::make_shared<quor::platform::FakeDisplayInformation>();
    std::shared_ptr<ListedUsb> usb = std::make_shared<ListedUsb>();
    PagePlatform platform;

    /// The update check: counts calls, then answers `update_found` once `update_release` is set;
    /// with a release it replaces the route like the real check. `dialogs` counts dialogs that
    /// would have been shown.
    int update_checks = 0;
    int dialogs = 0;
    bool update_found = false;
    webui::Signal<bool> update_release{false};
    std::optional<AppUpdate> release;

    static inline quor::platform::FakeVirtualDisplays* virtual_displays = nullptr;

private:
    static PageWorld*& current() {
        static PageWorld* world = nullptr;
        return world;
    }
    static webui::Element Root() {
        auto* world = current();
        auto toasts = webui::use_toast_manager();
        auto selected = webui::use_signal(std::optional<RenderingWindow>{});
        auto monitors = webui::use_signal(std::vector<RenderingWindow>{});
        auto& state = webui::use_context_provider([&] {
            return AppState{AppState::make_other_monitors(selected, monitors), monitors,
                            webui::Signal<std::optional<bool>>(std::nullopt), webui::Signal<bool>(false), selected};
        });
        world->state_ = &state;
        return webui::fragment({webui::toast_frame(toasts), webui::router_view([](std::string_view path) -> std::optional<webui::Element> {
                                    auto route = parse_route(path);
                                    if (!route) return std::nullopt;
                                    return page_for(*route);
                                })});
    }

    static QCoro::Task<bool> update_check(PageWorld* world, webui::Router router, std::function<bool()> alive) {
        ++world->update_checks;
        while (!world->update_release.peek()) co_await webui::sleep_for(std::chrono::milliseconds(100));
        if (!world->update_found || !world->release) co_return false;
        router.replace(route_path(Route{Route::UpdatePage{*world->release}}));
        co_await webui::sleep_for(std::chrono::milliseconds(200));
        if (alive()) ++world->dialogs;
        co_return true;
    }

    std::string renderer_path() {
        return write_script(dir_.path() / "quor_tavrik", "echo \"$3\" > \"$0.args\"\nexec sleep 60").string();
    }
    ServerOptions socket_options() {
        std::filesystem::create_directories(dir_.path() / "run" / std::to_string(::geteuid()));
        ServerOptions o;
        o.dirs.run_user_root = (dir_.path() / "run").string();
        o.dirs.fallback_dir = (dir_.path() / "none").string();
        o.dirs.uid = ::geteuid();
        return o;
    }
    // The manager thread serves only the first front end of a process.
    static Shared<DisplayService> shared_display_service() {
        static Shared<DisplayService> service(DisplayService{panelforge::VirtualDisplay::create([] {
            auto fake = std::make_unique<quor::platform::FakeVirtualDisplays>();
            virtual_displays = fake.get();
            return fake;
        })});
        return service;
    }

public:
    TempDir dir_;
    LogCapture log;

private:
    webui::testing::Harness harness_;
    Shared<TavrikService> tavrik_;
    Shared<GlassesService> glasses_;
    std::shared_ptr<quor::platform::FakeEventTap*> tap_slot = std::make_shared<quor::platform::FakeEventTap*>(nullptr);
    Shared<ShortcutService> shortcut_;
    Shared<DisplayService> display_service_;
    AppState* state_ = nullptr;
};

}  // namespace quor_veldra::test
