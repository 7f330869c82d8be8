// A control app for the page tests: the UI runtime's harness with every shared context the root
// provides, the services on fakes (USB lister, event tap, virtual displays, displays, permissions,
// opener, update check), a socket in a folder of the test's own and a renderer end to read it.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "common_brel/message_framer.hpp"
#include "control_app/test_support.hpp"
#include "hooks/use_arc_context.hpp"
#include "pages/page_platform.hpp"
#include "pages/pages.hpp"
#include "pages/task_waits.hpp"
#include "platform/event_tap.hpp"
#include "platform/platform.hpp"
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

/// USB devices as the test sets them, and hot-plug events the test sends.
class ListedUsb final : public UsbLister {
  public:
    struct Events {
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<UsbEvent> queue;
        bool ended = false;
    };
    class Stream final : public UsbEventStream {
      public:
        explicit Stream(std::shared_ptr<Events> e) : events(std::move(e)) {}
        std::optional<UsbEvent> next() override {
            std::unique_lock lock(events->mutex);
            events->ready.wait(lock, [&] { return !events->queue.empty() || events->ended; });
            if (events->queue.empty()) return std::nullopt;
            auto e = events->queue.front();
            events->queue.pop_front();
            return e;
        }
        std::shared_ptr<Events> events;
    };

    ~ListedUsb() override { end(); }
    std::vector<UsbDeviceInfo> devices;
    std::shared_ptr<Events> events = std::make_shared<Events>();

    quor::Result<std::vector<UsbDeviceInfo>, UsbError> list() override { return devices; }
    quor::Result<std::unique_ptr<UsbEventStream>, UsbError> watch() override {
        return std::unique_ptr<UsbEventStream>(std::make_unique<Stream>(events));
    }
    void hotplug(UsbEvent e) {
        {
            std::lock_guard lock(events->mutex);
            events->queue.push_back(std::move(e));
        }
        events->ready.notify_one();
    }
    void end() {
        {
            std::lock_guard lock(events->mutex);
            events->ended = true;
        }
        events->ready.notify_all();
    }
};

/// The real display list with some displays held back (the add task's rounds look through it).
class ScriptedDisplays final : public quor::platform::DisplayInformation {
  public:
    explicit ScriptedDisplays(std::unique_ptr<quor::platform::DisplayInformation> real)
        : real_(std::move(real)) {}
    quor::Result<std::vector<quor::platform::DisplayInfo>, quor::platform::DisplayError> displays() override {
        if (auto hook = std::exchange(on_next_query, nullptr)) hook();
        auto found = real_->displays();
        if (!found) return found;
        std::lock_guard lock(mutex_);
        if (holding_) std::erase_if(*found, [&](const auto& d) { return !known_.contains(d.id); });
        return found;
    }
    /// Holds back every display that is not listed now.
    void hold_back_new() {
        auto now = real_->displays();
        std::lock_guard lock(mutex_);
        known_.clear();
        if (now) {
            for (const auto& d : *now) known_.insert(d.id);
        }
        holding_ = true;
    }
    void release() {
        std::lock_guard lock(mutex_);
        holding_ = false;
    }
    /// Runs once, at the start of the next query (on the querying thread).
    std::function<void()> on_next_query;

  private:
    std::unique_ptr<quor::platform::DisplayInformation> real_;
    std::mutex mutex_;
    std::set<std::uint32_t> known_;
    bool holding_ = false;
};

inline UsbDeviceInfo xreal_air(std::string id) {
    return UsbDeviceInfo{std::move(id), 0x3318, 0x0424, std::nullopt};
}

/// The renderer's end of the control socket.
class RendererEnd {
  public:
    explicit RendererEnd(const std::string& path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        timeval limit{20, 0};  // a message that never comes fails the test instead of hanging it
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }
    ~RendererEnd() {
        if (fd_ >= 0) ::close(fd_);
    }
    [[nodiscard]] bool connected() const { return connected_; }
    /// The next message's JSON text ("" at end of stream), running `pump` while none is there.
    std::string next(const std::function<void()>& pump = {}) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (pending_.empty()) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) == 0) {
                if (std::chrono::steady_clock::now() > deadline) return "(no message)";
                if (pump) pump();
                continue;
            }
            char buf[4096];
            ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0) return {};
            for (auto& m : framer_.push(std::string_view(buf, static_cast<std::size_t>(n))))
                pending_.push_back(m);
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
    /// On the real screens of the test display (the pages' display list and virtual displays), else
    /// on the fakes.
    enum class Screens { Fake, Real };

    explicit PageWorld(std::string initial_route = "/", bool renderer_missing = false,
                       Screens screens = Screens::Fake)
        : harness_(webui::testing::HarnessOptions{.initial_route = std::move(initial_route)}),
          tavrik_(TavrikService(renderer_missing ? "/nonexistent/quor_tavrik" : renderer_path(),
                                socket_options())),
          glasses_(GlassesService(usb)),
          shortcut_(ShortcutService([tap = tap_slot] {
              auto made = std::make_unique<quor::platform::FakeEventTap>();
              tap->store(made.get());
              return made;
          })),
          display_service_(shared_display_service(screens)) {
        platform.permissions = permissions;
        platform.opener = opener;
        if (screens == Screens::Real) {
            real_displays = std::make_shared<ScriptedDisplays>(quor::platform::x11_display_information());
            platform.displays = real_displays;
        } else {
            platform.displays = displays;
        }
        platform.website = "https://quorveldra.example";
        platform.check_update = [this](webui::Router router, std::shared_ptr<UpdateCheckStop> stop) {
            return update_check(this, std::move(router), std::move(stop));
        };
    }

    // The fake update check is a QCoro task on the harness's clock, which stops with the harness: let
    // a waiting one finish first, as the app's own check would, so that nothing is left parked.
    ~PageWorld() {
        harness_.unmount();
        if (update_checks > 0 && !update_release.peek()) {
            update_release.set(true);
            harness_.advance(std::chrono::seconds(1));
        }
    }
    PageWorld(const PageWorld&) = delete;
    PageWorld& operator=(const PageWorld&) = delete;

    /// Mounts the router with the real pages.
    void mount() {
        harness_.provide(platform);
        harness_.provide(tavrik_);
        harness_.provide(glasses_);
        harness_.provide(display_service_);
        harness_.provide(Shared<AuthService>(AuthService{}));
        harness_.provide(shortcut_);
        harness_.provide(ServiceTurns{});
        current() = this;
        harness_.mount(webui::component(Root));
    }

    webui::testing::Harness& h() { return harness_; }
    AppState& state() { return *state_; }
    Shared<TavrikService>& tavrik() { return tavrik_; }
    Shared<GlassesService>& glasses() { return glasses_; }
    Shared<DisplayService>& display_service() { return display_service_; }
    quor::platform::FakeEventTap* tap() { return tap_slot->load(); }

    /// Pumps the UI until `done` holds (the services work on their own threads).
    bool until(const std::function<bool()>& done) {
        return eventually([&] {
            if (QCoreApplication::instance()) QCoreApplication::processEvents();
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
    /// The next message the renderer end gets, while the UI goes on.
    std::string next_message(RendererEnd& end) {
        return end.next([&] {
            if (QCoreApplication::instance()) QCoreApplication::processEvents();
            harness_.run_pending();
        });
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

    std::shared_ptr<quor::platform::FakePermissions> permissions =
        std::make_shared<quor::platform::FakePermissions>();
    std::shared_ptr<quor::platform::FakeOpener> opener = std::make_shared<quor::platform::FakeOpener>();
    std::shared_ptr<quor::platform::FakeDisplayInformation> displays =
        std::make_shared<quor::platform::FakeDisplayInformation>();
    std::shared_ptr<ListedUsb> usb = std::make_shared<ListedUsb>();
    std::shared_ptr<ScriptedDisplays> real_displays;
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
    /// Shown instead of the router when set.
    std::function<webui::Element()> content;
    /// The arguments file the renderer script writes (its JSON argument).
    [[nodiscard]] std::filesystem::path args_file() const { return dir_.path() / "quor_tavrik.args"; }
    [[nodiscard]] std::string args_text() const {
        std::ifstream in(args_file());
        std::string line;
        std::getline(in, line);
        return line;
    }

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
                            webui::Signal<std::optional<bool>>(std::nullopt), webui::Signal<bool>(false),
                            selected};
        });
        world->state_ = &state;
        if (world->content) return webui::fragment({webui::toast_frame(toasts), world->content()});
        return webui::fragment(
            {webui::toast_frame(toasts),
             webui::router_view([](std::string_view path) -> std::optional<webui::Element> {
                 auto route = parse_route(path);
                 if (!route) return std::nullopt;
                 return page_for(*route);
             })});
    }

    static QCoro::Task<bool> update_check(PageWorld* world, webui::Router router,
                                          std::shared_ptr<UpdateCheckStop> stop) {
        auto stopped = [&] { return stop && stop->stopped(); };
        ++world->update_checks;
        while (!world->update_release.peek()) co_await webui::sleep_for(std::chrono::milliseconds(100));
        if (stopped() || !world->update_found || !world->release) co_return false;
        router.replace(route_path(Route{Route::UpdatePage{*world->release}}));
        co_await webui::sleep_for(std::chrono::milliseconds(200));
        if (!stopped()) ++world->dialogs;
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
    static Shared<DisplayService> shared_display_service(Screens screens) {
        static Shared<DisplayService> service(DisplayService{
            screens == Screens::Real ? panelforge::VirtualDisplay::create()
                                     : panelforge::VirtualDisplay::create([] {
                                           auto fake =
                                               std::make_unique<quor::platform::FakeVirtualDisplays>();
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
    // Set on the shortcut service's thread, read by the test.
    std::shared_ptr<std::atomic<quor::platform::FakeEventTap*>> tap_slot =
        std::make_shared<std::atomic<quor::platform::FakeEventTap*>>(nullptr);
    Shared<ShortcutService> shortcut_;
    Shared<DisplayService> display_service_;
    AppState* state_ = nullptr;
};

}  // namespace quor_veldra::test
