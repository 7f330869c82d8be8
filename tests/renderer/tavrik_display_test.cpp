// quor_tavrik as the control app starts it, watched from outside on the test display: its window,
// what it shows, its answers on the socket, the pointer moves, and the start without arguments.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iostream>

#include "common_brel/json.hpp"
#include "tavrik_harness.hpp"

namespace tavrik_test {
namespace {

using common_brel::CliArgs;
using common_brel::ServerMessage;

bool near(const Rgb& px, int r, int g, int b) {
    const int tol = 40;
    return std::abs(px.r - r) <= tol && std::abs(px.g - g) <= tol && std::abs(px.b - b) <= tol;
}

std::string show(const Rgb& px) {
    return "(" + std::to_string(px.r) + "," + std::to_string(px.g) + "," + std::to_string(px.b) + ")";
}

class RendererOnDisplay : public testing::Test {
  protected:
    XServer x;
    ControlServer server;

    CliArgs glasses_on_dummy1() {
        CliArgs cli;
        cli.monitor = x.desktop("DUMMY1");
        cli.ar_device = "13127";
        cli.initial_rendering_monitors = {x.desktop("DUMMY0")};
        return cli;
    }

    static std::string json(const ServerMessage& m) { return common_brel::to_json(m); }

    // The renderer's window once it shows its first screen.
    xcb_window_t window_of(Renderer& r) {
        const auto w = x.find_window("QuorVeldra");
        EXPECT_TRUE(w.has_value()) << r.transcript();
        return w.value_or(XCB_NONE);
    }

    // Waits until the screenshot of DUMMY1 satisfies `ok`, so a frame still being drawn does not count.
    bool wait_screen(const std::function<bool(const std::vector<Rgb>&, const Rect&)>& ok) {
        const Rect glasses = x.monitor("DUMMY1").value();
        const auto until = std::chrono::steady_clock::now() + patience;
        while (std::chrono::steady_clock::now() < until) {
            const auto shot = x.screenshot(glasses);
            if (!shot.empty() && ok(shot, glasses)) {
                return true;
            }
            std::this_thread::sleep_for(200ms);
        }
        return false;
    }
};

TEST_F(RendererOnDisplay, OpensBorderlessOnTopOverTheGlassesDisplayAndShowsTheDesktop) {
    const xcb_window_t pattern = x.show_pattern(x.monitor("DUMMY0").value());
    Renderer r(Renderer::control_app_args(glasses_on_dummy1()), server.root());

    ASSERT_TRUE(r.wait_line("Activating Monitor: ").has_value()) << r.transcript();
    const auto starting = r.wait_line("Starting QuorVeldra");
    const auto parsed = r.wait_line("Parsed CLI Args: CliArgs { monitor: Some(");
    const auto monitor = r.wait_line("Monitor: DUMMY1");
    const auto found = r.wait_line("Found Selected Monitor");
    const auto activating =
        r.wait_line("Activating Monitor: RenderingWindow { id: " + std::to_string(x.display_id("DUMMY0")));
    ASSERT_TRUE(starting && parsed && monitor && found && activating) << r.transcript();
    EXPECT_LT(*starting, *parsed);
    EXPECT_LT(*parsed, *monitor);
    EXPECT_LT(*monitor, *found);
    EXPECT_LT(*found, *activating);
    // No glasses on the test machine: reported on standard error, and the renderer goes on.
    const auto glasses = r.wait_line("GlassesError: Glasses not found");
    ASSERT_TRUE(glasses.has_value()) << r.transcript();
    EXPECT_TRUE(r.lines()[*glasses].is_stderr);

    const xcb_window_t w = window_of(r);
    EXPECT_EQ(x.geometry(w), x.monitor("DUMMY1"));
    EXPECT_TRUE(x.is_borderless(w));
    EXPECT_TRUE(x.is_above(w));

    // The screen stands in the middle of the view, about four fifths of its width: each quadrant of the
    // desktop shows in its own place, so the image is upright and unmirrored.
    std::string last;
    const bool shown = wait_screen([&](const std::vector<Rgb>& shot, const Rect& g) {
        const auto at = [&](double fx, double fy) {
            return shot[static_cast<std::size_t>(fy * g.height) * static_cast<std::size_t>(g.width) +
                        static_cast<std::size_t>(fx * g.width)];
        };
        last = show(at(0.3, 0.3)) + show(at(0.7, 0.3)) + show(at(0.3, 0.7)) + show(at(0.7, 0.7));
        return near(at(0.3, 0.3), 255, 0, 0) && near(at(0.7, 0.3), 0, 255, 0) &&
               near(at(0.3, 0.7), 0, 0, 255) && near(at(0.7, 0.7), 255, 255, 0);
    });
    EXPECT_TRUE(shown) << "quadrants seen: " << last << "\n" << r.transcript();

    // Along a row through the green quadrant, right of the screen's edge, comes the black frame (0.05 units
    // out, some pixels off the edge) before the background.
    const Rect g = x.monitor("DUMMY1").value();
    const auto shot = x.screenshot(g);
    const std::size_t row = static_cast<std::size_t>(g.height * 3 / 10) * static_cast<std::size_t>(g.width);
    int edge = g.width * 7 / 10;
    while (edge < g.width && near(shot[row + static_cast<std::size_t>(edge)], 0, 255, 0)) {
        ++edge;
    }
    bool black = false;
    for (int i = edge; i < std::min(g.width, edge + 40); ++i) {
        const Rgb& px = shot[row + static_cast<std::size_t>(i)];
        black = black || (px.r < 30 && px.g < 30 && px.b < 30);
    }
    EXPECT_LT(edge, g.width);
    EXPECT_TRUE(black) << "no frame right of the screen edge at x " << edge;
    x.destroy(pattern);
}

TEST_F(RendererOnDisplay, AnswersPingAndHandlesDesktopsAndExit) {
    Renderer r(Renderer::control_app_args(glasses_on_dummy1()), server.root());
    ASSERT_TRUE(server.accept()) << r.transcript();
    ASSERT_TRUE(r.wait_line("Successfully connected to UI socket.").has_value()) << r.transcript();
    ASSERT_TRUE(r.wait_line("Activating Monitor: ").has_value()) << r.transcript();

    server.send(json(ServerMessage{ServerMessage::Ping{}}));
    EXPECT_EQ(server.receive(6), "\"Pong\"");

    // A second desktop goes beside the first: its full width and the gap to the right.
    XServer::layout({"add-monitor", "TAVRIK_EXTRA", "640x480+3840+0"});
    const auto extra = x.desktop("TAVRIK_EXTRA");
    const std::size_t before = r.lines().size();
    server.send(json(ServerMessage{ServerMessage::Activate{extra}}));
    const auto rightmost = r.wait_line("Rightmost Monitor: ", before);
    ASSERT_TRUE(rightmost.has_value()) << r.transcript();
    EXPECT_EQ(r.lines()[*rightmost].text, "Rightmost Monitor: (6.0, 3.375)");
    EXPECT_TRUE(r.wait_line("Activating Monitor: RenderingWindow { id: " + std::to_string(extra.id), before));

    server.send(json(ServerMessage{ServerMessage::Deactivate{extra}}));
    const auto deactivated = r.wait_line("Monitor Deactivated: " + std::to_string(extra.id), before);
    ASSERT_TRUE(deactivated.has_value()) << r.transcript();
    EXPECT_TRUE(r.wait_line("Removing Entity ", *deactivated).has_value()) << r.transcript();
    XServer::layout({"del-monitor", "TAVRIK_EXTRA"});

    server.send(json(ServerMessage{ServerMessage::Exit{}}));
    EXPECT_EQ(r.wait_exit(), 0) << r.transcript();
}

// Resident memory of a process, KiB.
long resident_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

// A control app that floods Pings and never reads the Pongs: the renderer's memory stays put, right
// after the flood and once the renderer has read it all and a frame has handled a message sent after
// it, so its frame loop goes on and an Exit sent afterwards ends it.
TEST_F(RendererOnDisplay, AFloodFromAServerThatNeverReadsCostsBoundedMemory) {
    Renderer r(Renderer::control_app_args(glasses_on_dummy1()), server.root());
    ASSERT_TRUE(server.accept()) << r.transcript();
    ASSERT_TRUE(r.wait_line("Activating Monitor: ").has_value()) << r.transcript();
    (void)window_of(r);
    [[maybe_unused]] const long before = resident_kib(r.pid());
    std::string pings;
    for (int i = 0; i < 10000; ++i) pings += json(ServerMessage{ServerMessage::Ping{}});
    for (int i = 0; i < 30; ++i) server.send(pings);
    [[maybe_unused]] const long after_send = resident_kib(r.pid());

    const auto until = std::chrono::steady_clock::now() + 2 * patience;
    while (server.unread() > 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(50ms);
    ASSERT_EQ(server.unread(), 0U) << "the renderer stopped reading";
    // A message waits for room in the queue like the Pings did: sent again until a frame has acted on it.
    const Rect glasses = x.monitor("DUMMY1").value();
    const std::pair centre{glasses.x + glasses.width / 2, glasses.y + glasses.height / 2};
    x.move_pointer(100, 100);
    while (x.pointer() != centre && std::chrono::steady_clock::now() < until) {
        server.send(json(ServerMessage{ServerMessage::MoveMouseToTavrik{}}));
        std::this_thread::sleep_for(200ms);
    }
    ASSERT_EQ(x.pointer(), centre) << r.transcript().substr(0, 4000);
    [[maybe_unused]] const long drained = resident_kib(r.pid());
    std::cout << "[figures] renderer resident memory under a flood of 300000 Pings: " << before
              << " KiB before, " << after_send << " KiB after the last send, " << drained
              << " KiB once drained" << std::endl;

    server.send(json(ServerMessage{ServerMessage::Exit{}}));
    EXPECT_EQ(r.wait_exit(), 0) << r.transcript().substr(0, 4000);
#if !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
    // Under a sanitizer its own records (freed blocks held back, access history) grow: resident
    // memory tells nothing there.
    EXPECT_LT(after_send - before, 32 * 1024) << before << " KiB before, " << after_send << " KiB after";
    EXPECT_LT(drained - before, 32 * 1024) << before << " KiB before, " << drained << " KiB once drained";
#endif
}

// Peak resident memory of a process so far, KiB.
long peak_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

// Many activations of one desktop in one write replace its screen again and again: at the end one
// screen is left, and the renderer's peak grows by no more than one screen's memory, not by one per
// message.
TEST_F(RendererOnDisplay, AFloodOfActivationsOfOneDesktopCostsAboutOneScreen) {
    CliArgs cli = glasses_on_dummy1();
    cli.initial_rendering_monitors.front().properties.enabled = false;
    Renderer r(Renderer::control_app_args(cli), server.root());
    ASSERT_TRUE(server.accept()) << r.transcript();
    ASSERT_TRUE(r.wait_line("Successfully connected to UI socket.").has_value()) << r.transcript();
    (void)window_of(r);
    const auto round_trip = [&] {
        server.send(json(ServerMessage{ServerMessage::Ping{}}));
        return server.receive(6) == "\"Pong\"";
    };
    const auto count_lines = [&](const std::string& prefix) {
        const auto all = r.lines();
        return std::count_if(all.begin(), all.end(),
                             [&](const OutputLine& l) { return l.text.rfind(prefix, 0) == 0; });
    };
    // The desktop's screen is in view: the pattern's red quadrant where the first test finds it.
    const auto shows_screen = [&] {
        return wait_screen([](const std::vector<Rgb>& shot, const Rect& g) {
            return near(shot[static_cast<std::size_t>(g.height * 3 / 10) * static_cast<std::size_t>(g.width) +
                             static_cast<std::size_t>(g.width * 3 / 10)],
                        255, 0, 0);
        });
    };
    const xcb_window_t pattern = x.show_pattern(x.monitor("DUMMY0").value());
    ASSERT_TRUE(round_trip());
    const long without_screen = peak_kib(r.pid());

    const auto desktop = ServerMessage{ServerMessage::Activate{x.desktop("DUMMY0")}};
    server.send(json(desktop));
    ASSERT_TRUE(shows_screen()) << r.transcript();
    ASSERT_TRUE(round_trip());
    const long one_screen = peak_kib(r.pid());

    std::string flood;
    for (int i = 0; i < 250; ++i) flood += json(desktop);
    server.send(flood);
    const auto until = std::chrono::steady_clock::now() + patience;
    while (count_lines("Activating Monitor: ") < 251 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(count_lines("Activating Monitor: "), 251) << r.transcript().substr(0, 4000);
    ASSERT_TRUE(round_trip());
    ASSERT_TRUE(shows_screen());
    const long after_flood = peak_kib(r.pid());
    x.destroy(pattern);
    std::cout << "peak KiB: " << without_screen << " without a screen, " << one_screen << " with one, "
              << after_flood << " after 250 activations\n";
    server.send(json(ServerMessage{ServerMessage::Exit{}}));
    EXPECT_EQ(r.wait_exit(), 0);
#if !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(after_flood - one_screen, one_screen - without_screen)
        << without_screen << " KiB without a screen, " << one_screen << " KiB with one, " << after_flood
        << " KiB after 250 activations";
#endif
}

// Activate and Deactivate of one desktop again and again, many to a frame: each screen is despawned
// once, so the engine never warns of a despawn of an entity that is gone.
TEST_F(RendererOnDisplay, ActivateDeactivatePairsDespawnEachScreenOnce) {
    CliArgs cli = glasses_on_dummy1();
    cli.initial_rendering_monitors.front().properties.enabled = false;
    Renderer r(Renderer::control_app_args(cli), server.root());
    ASSERT_TRUE(server.accept()) << r.transcript();
    ASSERT_TRUE(r.wait_line("Successfully connected to UI socket.").has_value()) << r.transcript();
    const auto desktop = x.desktop("DUMMY0");
    std::string pairs;
    for (int i = 0; i < 100; ++i) {
        pairs += json(ServerMessage{ServerMessage::Activate{desktop}}) +
                 json(ServerMessage{ServerMessage::Deactivate{desktop}});
    }
    // Within the inbox's bound per write; the Pong says the write was handled.
    pairs += json(ServerMessage{ServerMessage::Ping{}});
    for (int i = 0; i < 30; ++i) {
        server.send(pairs);
        ASSERT_EQ(server.receive(6), "\"Pong\"") << i;
    }
    server.send(json(ServerMessage{ServerMessage::Exit{}}));
    EXPECT_EQ(r.wait_exit(), 0);
    std::size_t removed = 0;
    std::size_t warnings = 0;
    for (const auto& line : r.lines()) {
        removed += line.text.rfind("Removing Entity ", 0) == 0 ? 1 : 0;
        warnings += line.text.find("could not despawn") != std::string::npos ? 1 : 0;
    }
    std::cout << "3000 pairs: " << removed << " \"Removing Entity\" lines, " << warnings
              << " despawn warnings\n";
    EXPECT_EQ(removed, 3000U);
    EXPECT_EQ(warnings, 0U);
}

// An Activate broken in its first field whose names are "Exit" and "Ping": nothing in it is acted on,
// and the renderer goes on answering.
TEST_F(RendererOnDisplay, APartOfABrokenMessageIsNeverActedOn) {
    Renderer r(Renderer::control_app_args(glasses_on_dummy1()), server.root());
    ASSERT_TRUE(server.accept()) << r.transcript();
    ASSERT_TRUE(r.wait_line("Successfully connected to UI socket.").has_value()) << r.transcript();
    common_brel::RenderingWindow w = x.desktop("DUMMY0");
    w.name = "Exit";
    w.friendly_name = "Ping";
    std::string broken = json(ServerMessage{ServerMessage::Activate{w}});
    broken[broken.find(':', 12)] = ';';  // {"Activate":{"id";...,"name":"Exit",...
    server.send(broken);
    ASSERT_TRUE(r.wait_line("Got invalid message").has_value()) << r.transcript();

    server.send(json(ServerMessage{ServerMessage::Ping{}}));
    EXPECT_EQ(server.receive(6), "\"Pong\"");
    const auto ping = r.wait_line("Got message: Ping");
    ASSERT_TRUE(ping.has_value()) << r.transcript();
    // Lines come in order: whatever the broken message had been taken for would stand before.
    EXPECT_FALSE(r.has_line("Got message: Exit")) << r.transcript();
    EXPECT_FALSE(r.wait_exit(0ms).has_value()) << r.transcript();
    server.send(json(ServerMessage{ServerMessage::Exit{}}));
    EXPECT_EQ(r.wait_exit(), 0) << r.transcript();
}

// Threads of a process.
long thread_count(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Threads:", 0) == 0) return std::stol(line.substr(8));
    }
    return -1;
}

std::size_t count_lines(Renderer& r, const std::string& prefix) {
    const auto lines = r.lines();
    return static_cast<std::size_t>(std::count_if(
        lines.begin(), lines.end(), [&](const OutputLine& l) { return l.text.rfind(prefix, 0) == 0; }));
}

// A control app that has stopped accepting, its listen queue full: the renderer keeps to one attempt at
// a time, each of which gives up, and once the queue moves one connection arrives, which stays up.
TEST_F(RendererOnDisplay, AStalledControlAppCostsOneAttemptAtATime) {
    ControlServer stalled(0);
    stalled.stall();
    Renderer r(Renderer::control_app_args(glasses_on_dummy1()), stalled.root());
    ASSERT_TRUE(r.wait_line("Activating Monitor: ").has_value()) << r.transcript();
    // Counted at an attempt once the screen is up, then five attempts later.
    auto attempt = r.wait_line("Attempting to connect to UI socket...", r.lines().size());
    ASSERT_TRUE(attempt.has_value()) << r.transcript();
    const long at_first = thread_count(r.pid());
    for (int i = 0; i < 5; ++i) {
        attempt = r.wait_line("Attempting to connect to UI socket...", *attempt + 1);
        ASSERT_TRUE(attempt.has_value()) << r.transcript();
    }
    const long after_five = thread_count(r.pid());
    std::cout << "[figures] renderer threads under a stalled control app: " << at_first << " at an attempt, "
              << after_five << " five attempts later" << std::endl;
    EXPECT_LE(after_five, at_first + 1) << r.transcript();
    // Every attempt but the one in flight has given up.
    EXPECT_GE(count_lines(r, "Failed to connect to socket: "), count_lines(r, "Attempting to connect") - 1)
        << r.transcript();

    stalled.resume();
    ASSERT_TRUE(stalled.accept()) << r.transcript();
    ASSERT_TRUE(r.wait_line("Successfully connected to UI socket.").has_value()) << r.transcript();
    EXPECT_FALSE(stalled.accept(3s)) << "a second connection came in\n" << r.transcript();
    stalled.send(json(ServerMessage{ServerMessage::Ping{}}));
    EXPECT_EQ(stalled.receive(6), "\"Pong\"");
    std::cout << "[figures] renderer threads once connected: " << thread_count(r.pid()) << std::endl;
    stalled.send(json(ServerMessage{ServerMessage::Exit{}}));
    EXPECT_EQ(r.wait_exit(), 0) << r.transcript();
}

TEST_F(RendererOnDisplay, EndsWhenTheServerClosesItsEnd) {
    Renderer r(Renderer::control_app_args(glasses_on_dummy1()), server.root());
    ASSERT_TRUE(server.accept()) << r.transcript();
    ASSERT_TRUE(r.wait_line("Successfully connected to UI socket.").has_value()) << r.transcript();
    server.close_connections();
    EXPECT_EQ(r.wait_exit(), 0) << r.transcript();
}

TEST_F(RendererOnDisplay, ASecondConnectionEndsTheFirstRenderer) {
    Renderer first(Renderer::control_app_args(glasses_on_dummy1()), server.root());
    ASSERT_TRUE(server.accept()) << first.transcript();
    ASSERT_TRUE(first.wait_line("Successfully connected to UI socket.").has_value());
    Renderer second(Renderer::control_app_args(glasses_on_dummy1()), server.root());
    // The control app shuts its writing direction of the older connection when it accepts a newer one.
    server.shut_writing();
    ASSERT_TRUE(server.accept()) << second.transcript();
    EXPECT_EQ(first.wait_exit(), 0) << first.transcript();
    EXPECT_FALSE(second.wait_exit(1s).has_value()) << second.transcript();
}

TEST_F(RendererOnDisplay, MoveMouseToTavrikCentresThePointerAndFocusesTheWindow) {
    Renderer r(Renderer::control_app_args(glasses_on_dummy1()), server.root());
    ASSERT_TRUE(server.accept()) << r.transcript();
    const xcb_window_t w = window_of(r);
    x.move_pointer(100, 100);
    server.send(json(ServerMessage{ServerMessage::MoveMouseToTavrik{}}));
    const Rect glasses = x.monitor("DUMMY1").value();
    const auto until = std::chrono::steady_clock::now() + patience;
    while (x.pointer() != std::pair{glasses.x + glasses.width / 2, glasses.y + glasses.height / 2} &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(x.pointer(), (std::pair{glasses.x + glasses.width / 2, glasses.y + glasses.height / 2}))
        << r.transcript();
    EXPECT_EQ(x.focus(), w);
}

TEST_F(RendererOnDisplay, AShortClickOnAScreenMovesThePointerToItsDesktop) {
    Renderer r(Renderer::control_app_args(glasses_on_dummy1()), server.root());
    ASSERT_TRUE(r.wait_line("Activating Monitor: ").has_value()) << r.transcript();
    (void)window_of(r);
    // Click durations are measured in frames, so wait until the window draws before pressing.
    ASSERT_TRUE(wait_screen([](const std::vector<Rgb>& shot, const Rect&) {
        // The root window's grey until then; the view's own clear colour after.
        return std::abs(shot[5].r - 32) > 4 || std::abs(shot[5].b - 32) > 4;
    })) << r.transcript();
    const Rect glasses = x.monitor("DUMMY1").value();
    const int cx = glasses.x + glasses.width / 2;
    const int cy = glasses.y + glasses.height / 2;

    // A long press first: reported and ignored.
    x.move_pointer(cx, cy);
    std::size_t before = r.lines().size();
    x.click(1000ms);
    ASSERT_TRUE(r.wait_line("Ignore click, duration too long: ", before).has_value()) << r.transcript();
    EXPECT_FALSE(r.wait_line("Center position ", before, 1s).has_value());
    EXPECT_EQ(x.pointer(), (std::pair{cx, cy}));

    before = r.lines().size();
    x.click(20ms);
    const auto hit = r.wait_line("Screen Hit: x: ", before);
    ASSERT_TRUE(hit.has_value()) << r.transcript();
    EXPECT_TRUE(r.wait_line("Center position 960.0 540", before).has_value()) << r.transcript();
    const auto until = std::chrono::steady_clock::now() + patience;
    while (x.pointer() != std::pair{960, 540} && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(x.pointer(), (std::pair{960, 540}));
}

TEST_F(RendererOnDisplay, APressSelectsAScreenAndOutlinesItInGreenUntilTheRelease) {
    const xcb_window_t pattern = x.show_pattern(x.monitor("DUMMY0").value());
    Renderer r(Renderer::control_app_args(glasses_on_dummy1()), server.root());
    ASSERT_TRUE(r.wait_line("Activating Monitor: ").has_value()) << r.transcript();
    (void)window_of(r);
    // Along a row through the red quadrant, left of the screen: the frame's colour. Only the left
    // half is looked at, where the screen's edge is red and cannot blend into a green.
    const auto frame_left_of_screen = [](int r_, int g_, int b_) {
        return [=](const std::vector<Rgb>& shot, const Rect& g) {
            const std::size_t row =
                static_cast<std::size_t>(g.height * 3 / 10) * static_cast<std::size_t>(g.width);
            if (!near(shot[row + static_cast<std::size_t>(g.width * 3 / 10)], 255, 0, 0)) {
                return false;  // the screen is not drawn yet
            }
            for (int i = 0; i < g.width / 2; ++i) {
                if (near(shot[row + static_cast<std::size_t>(i)], r_, g_, b_)) return true;
            }
            return false;
        };
    };
    const auto green_frame = frame_left_of_screen(0, 128, 0);
    const auto black_frame = [&](const std::vector<Rgb>& shot, const Rect& g) {
        return frame_left_of_screen(0, 0, 0)(shot, g) && !green_frame(shot, g);
    };
    ASSERT_TRUE(wait_screen(black_frame)) << r.transcript();

    const Rect glasses = x.monitor("DUMMY1").value();
    x.move_pointer(glasses.x + glasses.width / 2, glasses.y + glasses.height / 2);
    const std::size_t before = r.lines().size();
    x.press(1);
    EXPECT_TRUE(r.wait_line("Pointer Down: ", before).has_value()) << r.transcript();
    EXPECT_TRUE(wait_screen(green_frame)) << "no green frame while the screen is held\n" << r.transcript();
    x.release(1);
    EXPECT_TRUE(wait_screen(black_frame)) << "the frame stays green after the release\n" << r.transcript();
    x.destroy(pattern);
}

TEST_F(RendererOnDisplay, EndsWithStatusZeroWhenItsWindowIsClosed) {
    Renderer r(Renderer::control_app_args(glasses_on_dummy1()), server.root());
    ASSERT_TRUE(server.accept()) << r.transcript();
    ASSERT_TRUE(r.wait_line("Activating Monitor: ").has_value()) << r.transcript();
    const xcb_window_t w = window_of(r);
    // The control app's end stays open: only the window's close can end the renderer.
    x.request_close(w);
    EXPECT_EQ(r.wait_exit(), 0) << r.transcript();
}

class StartedByHand : public RendererOnDisplay,
                      public testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(StartedByHand, OpensANormalWindowOnTheFirstMonitorWithItsOwnDesktop) {
    Renderer r(GetParam(), server.root());
    const auto activating = r.wait_line("Activating Monitor: RenderingWindow { id: ");
    ASSERT_TRUE(activating.has_value()) << r.transcript();
    const auto first_monitor = r.wait_line("Monitor: ");
    ASSERT_TRUE(first_monitor.has_value());
    const std::string name = r.lines()[*first_monitor].text.substr(9);
    EXPECT_NE(r.lines()[*activating].text.find("monitor_handle_name: \"" + name + "\""), std::string::npos)
        << r.transcript();
    EXPECT_FALSE(r.has_line("Found Selected Monitor"));
    const auto w = window_of(r);
    EXPECT_FALSE(x.is_above(w));
    if (GetParam().size() > 1) {
        EXPECT_TRUE(r.has_line("Failed to parse CLI Args: ")) << r.transcript();
    } else {
        EXPECT_FALSE(r.has_line("Parsed CLI Args: "));
        EXPECT_FALSE(r.has_line("Failed to parse CLI Args: "));
    }
    // The first attempt would come two seconds in.
    std::this_thread::sleep_for(3s);
    EXPECT_FALSE(r.has_line("Attempting to connect to UI socket...")) << r.transcript();
    EXPECT_FALSE(server.accept(0ms));
}

INSTANTIATE_TEST_SUITE_P(Arguments, StartedByHand,
                         testing::Values(std::vector<std::string>{},
                                         std::vector<std::string>{"--", "--json", "{\"monitor\":null}"}));

}  // namespace
}  // namespace tavrik_test
