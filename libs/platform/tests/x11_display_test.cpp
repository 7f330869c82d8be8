// The X11 backends on the test display: display list and identifiers, capture of painted pixels,
// pointer moves, the event tap, the global shortcut and virtual displays seen by Qt and capture.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "platform/platform.hpp"
#include "x11_helpers.hpp"

namespace quor::platform {
namespace {

using testing::Client;
using testing::eventually;
using testing::layout;

// Runs the X11 backends against a live server that starts with two monitors, DUMMY0 at the origin
// and DUMMY1 to its right, and compares their reports with what a second connection, Qt or another
// process sees. Tests change things through `Client` (painting, pointer, buttons, keys) and
// `layout` (outputs and monitors), and poll with `eventually` where a report may come late. The
// server's state outlasts a single test, so a test that adds outputs, monitors or virtual displays
// also takes them away: others count on exactly two monitors and no leftover records.
const DisplayInfo* by_name(const std::vector<DisplayInfo>& list, const std::string& name) {
    const auto it =
        std::find_if(list.begin(), list.end(), [&](const DisplayInfo& d) { return d.monitor_name == name; });
    // The result points into the caller's list, so that list must stay alive while the pointer is
    // used. A temporary list will do only when the pointer is compared within the same expression.
    return it == list.end() ? nullptr : &*it;
}

std::vector<DisplayInfo> displays_now() {
    auto list = x11_display_information()->displays();
    // A failed query marks the test as failed and gives an empty list, so the callers' size and
    // null checks stop them before they use a missing display.
    EXPECT_TRUE(list.has_value()) << (list ? "" : list.error().message);
    return list ? *list : std::vector<DisplayInfo>{};
}

QGuiApplication& qt() {
    // Qt keeps using argc and argv for as long as the application object lives, so they are static
    // like the object itself.
    static int argc = 1;
    static char name[] = "platform_display_test";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
    return app;
}

bool qt_has_screen(const std::string& name) {
    // Qt learns of screens from X events and no event loop runs here. Without this call an added
    // or removed screen would go unnoticed, however often the caller polls.
    QCoreApplication::processEvents();
    const auto screens = QGuiApplication::screens();
    return std::any_of(screens.begin(), screens.end(),
                       [&](const QScreen* s) { return s->name().toStdString() == name; });
}

// The root window's records of virtual displays (their property names).
std::vector<std::string> display_records(const Client& client) {
    std::vector<std::string> out;
    auto* c = client.get();
    auto* props = xcb_list_properties_reply(c, xcb_list_properties(c, client.root()), nullptr);
    if (!props) return out;
    const auto* atoms = xcb_list_properties_atoms(props);
    for (int i = 0; i < xcb_list_properties_atoms_length(props); ++i) {
        auto* name = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atoms[i]), nullptr);
        if (!name) continue;
        // The name in an X reply has no terminating zero, so its length has to be passed along.
        std::string text(xcb_get_atom_name_name(name),
                         static_cast<std::size_t>(xcb_get_atom_name_name_length(name)));
        std::free(name);
        if (text.starts_with("_QUOR_VELDRA_DESKTOPS ")) out.push_back(text);
    }
    std::free(props);
    return out;
}

// Another process that makes virtual displays and keeps them until its input ends (or it is killed).
class Maker {
  public:
    // Returns once the child has printed its first line, so the displays exist by the time ids()
    // is filled. On any failure ids() stays empty, which is why the tests check its size first.
    explicit Maker(const std::vector<std::string>& names) {
        int to[2];
        int from[2];
        // The pipe ends close on exec, and only the copies placed on 0 and 1 below reach the
        // child. If a child, this one or a later Maker's, inherited the write end of this input,
        // finish() would wait for an end of input that never comes.
        if (::pipe2(to, O_CLOEXEC) != 0 || ::pipe2(from, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, to[0], 0);
        posix_spawn_file_actions_adddup2(&actions, from[1], 1);
        std::vector<std::string> args{QUOR_MAKE_VIRTUAL_DISPLAYS};
        args.insert(args.end(), names.begin(), names.end());
        // These pointers lead into the strings of `args`, which must not change from here until
        // the spawn.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(to[0]);
        ::close(from[1]);
        input_ = to[1];
        // The parent has closed its copies of the child's ends, so a child that dies before
        // printing ends the read loop instead of blocking it.
        std::string line;
        char ch = 0;
        while (::read(from[0], &ch, 1) == 1 && ch != '\n') line.push_back(ch);
        ::close(from[0]);
        if (!line.starts_with("made")) return;
        // With "made 70 71" parsing starts at 4. The number reader skips the space and reports 3
        // characters used, so `at` goes 4, 7, 10 and the loop ends at the line's length.
        for (std::size_t at = 4; at < line.size();) {
            std::size_t used = 0;
            ids_.push_back(static_cast<std::uint32_t>(std::stoul(line.substr(at), &used)));
            at += used;
        }
    }
    ~Maker() {
        // end() sets pid_ to -1, so a child that was already killed or finished is not signalled
        // again.
        if (pid_ > 0) kill();
    }
    Maker(const Maker&) = delete;
    Maker& operator=(const Maker&) = delete;

    [[nodiscard]] pid_t pid() const { return pid_; }
    [[nodiscard]] const std::vector<std::uint32_t>& ids() const { return ids_; }
    // Call it only while a child is held: a pid of -1 would send the signal to every process this
    // user may signal.
    void kill() {
        ::kill(pid_, SIGKILL);
        end();
    }
    /// Ends its input, so it ends by itself; its exit status.
    int finish() { return end(); }

  private:
    // Closing the input comes before the wait, because a maker that was not killed only ends when
    // its input does. The result is the raw wait status, 0 for a normal exit with code 0, or -1
    // when there was no child to wait for.
    int end() {
        if (input_ >= 0) ::close(input_);
        input_ = -1;
        int status = -1;
        if (pid_ > 0) ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }
    pid_t pid_ = -1;
    int input_ = -1;
    std::vector<std::uint32_t> ids_;
};

// The BGR bytes of a pixel of a frame.
std::array<int, 3> pixel(const BgrFrame& f, std::uint32_t x, std::uint32_t y) {
    // Rows are packed without padding. In a frame 1920 wide, pixel (960, 540) starts at byte (540
    // * 1920 + 960) * 3 = 3113280.
    const auto* p = f.data.data() + (std::size_t{y} * f.width + x) * 3;
    return {p[0], p[1], p[2]};
}

TEST(X11Displays, TheTwoMonitorsOfTheTestDisplay) {
    const auto list = displays_now();
    ASSERT_EQ(list.size(), 2u);
    const auto* d0 = by_name(list, "DUMMY0");
    const auto* d1 = by_name(list, "DUMMY1");
    ASSERT_TRUE(d0 && d1);
    EXPECT_TRUE(d0->is_primary);
    EXPECT_FALSE(d1->is_primary);
    EXPECT_EQ(std::tie(d0->x, d0->y, d0->width, d0->height), std::make_tuple(0, 0, 1920u, 1080u));
    EXPECT_EQ(std::tie(d1->x, d1->y), std::make_tuple(1920, 0));
    EXPECT_EQ(d0->rotation_degrees, 0.0);
    // A mode's rate is its pixel clock divided by its total size, which seldom comes to exactly
    // 60.
    EXPECT_NEAR(d0->refresh_rate, 60.0, 1.0);
    EXPECT_EQ(d0->scale_factor, 1.0);
    // Dummy outputs have no EDID: their names are the monitors' (the outputs') names.
    EXPECT_EQ(d0->localized_name, std::optional<std::string>("DUMMY0"));
    EXPECT_EQ(d1->localized_name, std::optional<std::string>("DUMMY1"));
    EXPECT_NE(d0->id, d1->id);
}

TEST(X11Displays, IdentifiersAreTheSameInAnotherProcess) {
    // Sets of "id name" lines, so the two processes may list the displays in a different order but
    // may not disagree on an identifier.
    std::set<std::string> here;
    for (const auto& d : displays_now()) here.insert(std::to_string(d.id) + " " + d.monitor_name);
    std::set<std::string> there;
    FILE* p = popen(QUOR_LIST_DISPLAYS, "r");
    ASSERT_NE(p, nullptr);
    char line[256];
    while (std::fgets(line, sizeof line, p)) {
        std::string s(line);
        if (!s.empty() && s.back() == '\n') s.pop_back();
        there.insert(s);
    }
    // A non-zero status means the lister could not read the displays or did not end normally.
    EXPECT_EQ(pclose(p), 0);
    EXPECT_EQ(here, there);
}

TEST(X11Displays, PointQueryAtTheSharedEdge) {
    auto info = x11_display_information();
    const auto at = [&](double x, double y) {
        auto found = info->displays_containing(x, y, 16);
        EXPECT_TRUE(found.has_value());
        std::vector<std::string> names;
        if (found)
            for (const auto& d : *found) names.push_back(d.monitor_name);
        return names;
    };
    // A display holds its left and top edges but not its right and bottom ones: x 1919 is still
    // DUMMY0 and 1920 is already DUMMY1, while x 3840 and y 1080 lie outside both.
    EXPECT_EQ(at(1919, 500), std::vector<std::string>{"DUMMY0"});
    EXPECT_EQ(at(1920, 500), std::vector<std::string>{"DUMMY1"});
    EXPECT_EQ(at(0, 0), std::vector<std::string>{"DUMMY0"});
    EXPECT_TRUE(at(3840, 500).empty());
    EXPECT_TRUE(at(100, 1080).empty());
}

TEST(X11Displays, MonitorNamesAreQtScreenNames) {
    // The application object has to exist before Qt can list any screens.
    qt();
    for (const auto& d : displays_now()) EXPECT_TRUE(qt_has_screen(d.monitor_name)) << d.monitor_name;
    EXPECT_EQ(QGuiApplication::screens().size(), 2);
}

TEST(X11Displays, AddedAndRemovedOutput) {
    // 3840 is the right edge of DUMMY1, so the new output overlaps neither monitor.
    ASSERT_TRUE(layout("add-output DUMMY2 1280x720 3840 0"));
    const auto added = displays_now();
    const auto* d2 = by_name(added, "DUMMY2");
    ASSERT_NE(d2, nullptr);
    EXPECT_EQ(std::tie(d2->x, d2->y, d2->width, d2->height), std::make_tuple(3840, 0, 1280u, 720u));
    EXPECT_FALSE(d2->is_primary);
    EXPECT_EQ(added.size(), 3u);
    // The capturer of a display that then goes away fails instead of crashing.
    auto capture = x11_screen_capture();
    auto targets = capture->targets();
    ASSERT_TRUE(targets.has_value());
    const auto t = std::find_if(targets->begin(), targets->end(),
                                [&](const CaptureTarget& x) { return x.id == d2->id; });
    ASSERT_NE(t, targets->end());
    auto capturer = capture->make_capturer(*t, CaptureOptions{60, CaptureResolution::Captured, true});
    ASSERT_TRUE(capturer.has_value());
    ASSERT_TRUE((*capturer)->start().has_value());
    // One good frame first, so the failures below come from the removal and not from a capturer
    // that never worked.
    EXPECT_TRUE((*capturer)->next_frame().has_value());

    ASSERT_TRUE(layout("remove-output DUMMY2"));
    const auto removed = displays_now();
    EXPECT_EQ(by_name(removed, "DUMMY2"), nullptr);
    EXPECT_EQ(removed.size(), 2u);
    EXPECT_FALSE((*capturer)->next_frame().has_value());
    // Asked twice, since the error has to last and not be reported just once.
    EXPECT_FALSE((*capturer)->next_frame().has_value());
}

// Paints DUMMY0 through one window and finds its capture target by display id. With three colours
// in unequal areas, a frame that is shifted, mirrored or has its channels swapped does not match
// the pattern.
class X11Capture : public ::testing::Test {
  protected:
    void SetUp() override {
        // A known pattern over all of DUMMY0: red left half, green top right, blue bottom right.
        win_ = client_.window(0, 0, 1920, 1080, XCB_EVENT_MASK_EXPOSURE);
        client_.fill(win_, 0, 0, 960, 1080, 0xff0000);
        client_.fill(win_, 960, 0, 960, 540, 0x00ff00);
        client_.fill(win_, 960, 540, 960, 540, 0x0000ff);
        client_.move_pointer(3000, 500);  // out of the way, on DUMMY1
        const auto list = displays_now();
        const auto* d0 = by_name(list, "DUMMY0");
        ASSERT_NE(d0, nullptr);
        auto targets = capture_->targets();
        ASSERT_TRUE(targets.has_value());
        for (const auto& t : *targets)
            if (t.id == d0->id) target_ = t;
        // With no matching target, target_ would keep its default. A failed ASSERT in SetUp also
        // keeps the test body from running.
        ASSERT_EQ(target_.id, d0->id);
    }
    void TearDown() override { client_.destroy(win_); }

    // Each call makes a new capturer and takes its first frame. On failure the frame is empty, so
    // callers check its size or data with an ASSERT before pixel(), which does no bounds check of
    // its own.
    BgrFrame frame(CaptureResolution resolution, bool cursor = true) {
        auto capturer = capture_->make_capturer(target_, CaptureOptions{60, resolution, cursor});
        EXPECT_TRUE(capturer.has_value());
        if (!capturer) return {};
        EXPECT_TRUE((*capturer)->start().has_value());
        auto f = (*capturer)->next_frame();
        EXPECT_TRUE(f.has_value()) << (f ? "" : f.error().message);
        if (!f) return {};
        EXPECT_EQ((FrameSize{f->width, f->height}), (*capturer)->output_size());
        EXPECT_EQ(f->data.size(), std::size_t{f->width} * f->height * 3);
        return std::move(*f);
    }

    Client client_;
    xcb_window_t win_ = 0;
    std::unique_ptr<ScreenCapture> capture_ = x11_screen_capture();
    CaptureTarget target_;
};

using Bgr = std::array<int, 3>;
// In blue, green, red order, while `fill` takes 0xRRGGBB: a window filled with 0xff0000 reads back
// as {0, 0, 255}.
const Bgr red{0, 0, 255}, green{0, 255, 0}, blue{255, 0, 0};

TEST_F(X11Capture, TargetIsTheDisplayInPointsAtScaleOne) {
    EXPECT_EQ(target_.kind, CaptureTargetKind::Display);
    EXPECT_EQ(target_.name, "DUMMY0");
    EXPECT_EQ(target_.width_points, 1920.0);
    EXPECT_EQ(target_.height_points, 1080.0);
    EXPECT_EQ(target_.scale_factor, 1.0);
}

TEST_F(X11Capture, FullSizeFrameShowsThePatternInBgrOrder) {
    const auto f = frame(CaptureResolution::Captured);
    ASSERT_EQ((FrameSize{f.width, f.height}), (FrameSize{1920, 1080}));
    // The sampled points lie right on the colour borders and corners, so a shift by a single pixel
    // would show.
    EXPECT_EQ(pixel(f, 0, 0), red);
    EXPECT_EQ(pixel(f, 959, 1079), red);
    EXPECT_EQ(pixel(f, 960, 0), green);
    EXPECT_EQ(pixel(f, 1919, 539), green);
    EXPECT_EQ(pixel(f, 960, 540), blue);
    EXPECT_EQ(pixel(f, 1919, 1079), blue);
}

TEST_F(X11Capture, ScaledFrameAtTheRuleSize) {
    const auto f = frame(CaptureResolution::R720p);
    ASSERT_EQ((FrameSize{f.width, f.height}), (FrameSize{1280, 720}));
    // The scale is 1920 / 1280 = 1.5, which puts the colour borders at x 640 and y 360. The
    // samples stay at least 10 pixels away from them, where blending between colours has no
    // effect.
    EXPECT_EQ(pixel(f, 10, 10), red);
    EXPECT_EQ(pixel(f, 630, 700), red);
    EXPECT_EQ(pixel(f, 1270, 10), green);
    EXPECT_EQ(pixel(f, 660, 350), green);
    EXPECT_EQ(pixel(f, 660, 370), blue);
    EXPECT_EQ(pixel(f, 1270, 710), blue);
}

TEST_F(X11Capture, CursorIsDrawnAtThePointer) {
    client_.move_pointer(400, 300);
    // Counts within a 50 by 50 box around the pointer, reaching further right and down, where an
    // arrow's shape lies. The box is well inside the red half, so anything not red must be the
    // cursor. The exact shape depends on the server, hence just "more than 10".
    const auto count_not_red = [](const BgrFrame& f) {
        int n = 0;
        for (std::uint32_t y = 290; y < 340; ++y)
            for (std::uint32_t x = 380; x < 430; ++x) n += pixel(f, x, y) != red;
        return n;
    };
    const auto with = frame(CaptureResolution::Captured, true);
    const auto without = frame(CaptureResolution::Captured, false);
    ASSERT_FALSE(with.data.empty());
    ASSERT_FALSE(without.data.empty());
    EXPECT_GT(count_not_red(with), 10);
    EXPECT_EQ(count_not_red(without), 0);
    EXPECT_EQ(pixel(with, 800, 800), red);
}

TEST_F(X11Capture, AnUnchangedDisplayIsNotGrabbedAgainWhileDrawingAndTheCursorOnItAre) {
    // At 240 looks a second, the many polls below take little time.
    auto capturer = capture_->make_capturer(target_, CaptureOptions{240, CaptureResolution::Captured, true});
    ASSERT_TRUE(capturer.has_value());
    ASSERT_TRUE((*capturer)->start().has_value());
    // The same buffer is passed every time, because an Unchanged look leaves the earlier picture
    // in it and only a New one rewrites it.
    BgrFrame f;
    const auto next = [&] {
        auto update = (*capturer)->next_frame_into(f);
        EXPECT_TRUE(update.has_value());
        // An error counts as New here, so a failing capturer cannot satisfy the waits for
        // Unchanged.
        return update.value_or(FrameUpdate::New);
    };
    EXPECT_EQ(next(), FrameUpdate::New);
    // The drawing done in SetUp may still be reported after the first frame, so wait until the
    // reports run dry.
    ASSERT_TRUE(eventually([&] { return next() == FrameUpdate::Unchanged; }));
    EXPECT_EQ(pixel(f, 100, 100), red);

    struct Case {
        const char* what;
        std::function<void()> change;
        FrameUpdate expected;
    };
    // The order matters, as each pointer case starts where the one before left the pointer: from
    // DUMMY1 onto this display, along it, off again, then along DUMMY1. Leaving counts as New
    // because the cursor has to vanish from the picture.
    const std::vector<Case> cases = {
        {"drawn on this display", [&] { client_.fill(win_, 90, 90, 20, 20, 0x00ff00); }, FrameUpdate::New},
        {"drawn on the other display", [&] { client_.fill(client_.root(), 2500, 100, 50, 50, 0xffffff); },
         FrameUpdate::Unchanged},
        {"pointer moved onto this display", [&] { client_.move_pointer(500, 500); }, FrameUpdate::New},
        {"pointer moved on this display", [&] { client_.move_pointer(520, 510); }, FrameUpdate::New},
        {"pointer moved away", [&] { client_.move_pointer(3000, 600); }, FrameUpdate::New},
        {"pointer moved on the other display", [&] { client_.move_pointer(3100, 650); },
         FrameUpdate::Unchanged},
    };
    for (const auto& c : cases) {
        // Settles the display first, so that a New look after the change cannot stem from the case
        // before.
        ASSERT_TRUE(eventually([&] { return next() == FrameUpdate::Unchanged; })) << c.what;
        c.change();
        if (c.expected == FrameUpdate::New) {
            // The server's report may trail the change by a moment.
            EXPECT_TRUE(eventually([&] { return next() == FrameUpdate::New; })) << c.what;
        } else {
            // Polling would accept a single Unchanged look and hide a grab, so two looks in a row
            // are checked directly.
            EXPECT_EQ(next(), FrameUpdate::Unchanged) << c.what;
            EXPECT_EQ(next(), FrameUpdate::Unchanged) << c.what;
        }
    }
    // The square drawn by the first case covers x and y from 90 to 109, so this point turned green
    // and stayed in the reused buffer.
    EXPECT_EQ(pixel(f, 100, 100), green);
    // A fresh buffer always gets the whole frame.
    BgrFrame fresh;
    EXPECT_EQ((*capturer)->next_frame_into(fresh).value_or(FrameUpdate::Unchanged), FrameUpdate::New);
    EXPECT_EQ(pixel(fresh, 100, 100), green);
}

TEST_F(X11Capture, DrawingIsGrabbedAsSoonAsItIsReportedAndThePeriodStillBoundsTheRate) {
    // One look a second, so waiting for the next period is told apart from waiting for the report.
    auto capturer = capture_->make_capturer(target_, CaptureOptions{1, CaptureResolution::Captured, false});
    ASSERT_TRUE(capturer.has_value());
    ASSERT_TRUE((*capturer)->start().has_value());
    BgrFrame f;
    const auto next = [&] {
        auto update = (*capturer)->next_frame_into(f);
        EXPECT_TRUE(update.has_value());
        // The other way round from the test above: an error must not pass for the New frames
        // expected here.
        return update.value_or(FrameUpdate::Unchanged);
    };
    const auto seconds_since = [](std::chrono::steady_clock::time_point t) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
    };
    ASSERT_EQ(next(), FrameUpdate::New);
    // A look that found nothing new (the pattern drawn before may still be reported): a period begins.
    ASSERT_TRUE(eventually([&] { return next() == FrameUpdate::Unchanged; }));
    const auto drawn = std::chrono::steady_clock::now();
    client_.fill(win_, 90, 90, 20, 20, 0x00ff00);
    // Nearly the whole one-second period is still ahead at this point, so a grab within half a
    // second can only have been started by the report.
    EXPECT_EQ(next(), FrameUpdate::New);
    EXPECT_LT(seconds_since(drawn), 0.5) << "the grab waited for the next period";
    EXPECT_EQ(pixel(f, 100, 100), green);

    const auto grabbed = std::chrono::steady_clock::now();
    client_.fill(win_, 90, 90, 20, 20, 0xff0000);
    EXPECT_EQ(next(), FrameUpdate::New);
    // This drawing follows a grab at once, so it has to wait out the period. The bound is below
    // one second because the clock is read only after that grab returned.
    EXPECT_GT(seconds_since(grabbed), 0.75) << "two grabs within one period";
    EXPECT_EQ(pixel(f, 100, 100), red);
}

TEST_F(X11Capture, StoppedCapturerGivesNoFrames) {
    auto capturer = capture_->make_capturer(target_, CaptureOptions{});
    ASSERT_TRUE(capturer.has_value());
    EXPECT_FALSE((*capturer)->next_frame().has_value());
    ASSERT_TRUE((*capturer)->start().has_value());
    EXPECT_TRUE((*capturer)->next_frame().has_value());
    (*capturer)->stop();
    EXPECT_FALSE((*capturer)->next_frame().has_value());
    // The same identifier under the kind Window is refused: this backend captures whole displays.
    CaptureTarget window = target_;
    window.kind = CaptureTargetKind::Window;
    EXPECT_FALSE(capture_->make_capturer(window, {}).has_value());
}

TEST(X11Input, PointerMovesToTheGlobalPoint) {
    Client client;
    auto sim = x11_input_simulator();
    ASSERT_TRUE(sim->move_pointer(123.0, 456.0).has_value());
    // The position is read over another connection right after the call, so the move must have
    // reached the server before move_pointer returns.
    EXPECT_EQ(client.pointer(), std::make_pair(123, 456));
    ASSERT_TRUE(sim->move_pointer(2879.6, 540.0).has_value());  // on DUMMY1, rounded
    EXPECT_EQ(client.pointer(), std::make_pair(2880, 540));
}

TEST(X11Input, FailedConnectionIsSimulateError) {
    // Creating the simulator reports nothing; the missing server shows up as the error of the
    // first move.
    auto sim = x11_input_simulator(X11Options{":9999"});
    auto r = sim->move_pointer(1, 1);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(debug_text(r.error()), "SimulateError");
}

// Collects what a callback running on a backend thread reports.
template <class T>
class Seen {
  public:
    void add(T v) {
        std::lock_guard lock(m_);
        items_.push_back(v);
    }
    // Hands out a copy, so a test can compare it while the backend thread goes on adding.
    std::vector<T> items() {
        std::lock_guard lock(m_);
        return items_;
    }
    // Leaves the locking to items(). The mutex is not recursive, so taking it here as well would
    // deadlock.
    std::size_t size() { return items().size(); }

  private:
    std::mutex m_;
    std::vector<T> items_;
};

TEST(X11EventTap, MiddleButtonIsTwoAndLeftIsNotReportedAndTheClickStillArrives) {
    Client client;
    // Another client's window under the pointer that wants the clicks.
    const auto win =
        client.window(100, 100, 200, 200, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE);
    client.move_pointer(150, 150);
    // Declared before the tap and so destroyed after it, because the callback holds a reference to
    // it.
    Seen<OtherButtonEvent> seen;
    auto tap = x11_event_tap();
    ASSERT_TRUE(tap->start([&](OtherButtonEvent e) { seen.add(e); }).has_value());
    // A tap that is already running refuses a second start, and the first callback stays in use.
    EXPECT_FALSE(tap->start([](OtherButtonEvent) {}).has_value());

    // The left button and the wheel go first. Reports keep the order of the events, so either one,
    // if reported, would stand ahead of the middle button in the list.
    client.button(1, true);
    client.button(1, false);
    client.button(4, true);  // a wheel step
    client.button(4, false);
    client.button(2, true);
    client.button(2, false);
    ASSERT_TRUE(eventually([&] { return seen.size() >= 2; }));
    // X gives 4 to 7 to wheel steps, so the side buttons are 8 and 9. The tap leaves that gap out
    // and reports 9 as 4.
    client.button(9, true);  // "forward"
    client.button(9, false);
    ASSERT_TRUE(eventually([&] { return seen.size() >= 4; }));
    EXPECT_EQ(seen.items(), (std::vector<OtherButtonEvent>{{ButtonAction::Press, 2},
                                                           {ButtonAction::Release, 2},
                                                           {ButtonAction::Press, 4},
                                                           {ButtonAction::Release, 4}}));
    tap->stop();

    std::vector<int> pressed;
    // Reads what the server has queued for the window. The mask drops the top bit, which only
    // marks events sent by another client.
    while (auto* ev = xcb_poll_for_event(client.get())) {
        if ((ev->response_type & 0x7f) == XCB_BUTTON_PRESS)
            pressed.push_back(reinterpret_cast<xcb_button_press_event_t*>(ev)->detail);
        std::free(ev);
    }
    // The window got all four presses under their X numbers, so the tap watches without taking
    // anything away.
    EXPECT_EQ(pressed, (std::vector<int>{1, 4, 2, 9}));
    client.destroy(win);
}

TEST(X11GlobalShortcut, ControlEReportsPressAndRelease) {
    Client client;
    Seen<ShortcutState> seen;
    auto shortcuts = x11_global_shortcuts();
    ASSERT_TRUE(shortcuts->register_shortcut(control_e, [&](ShortcutState s) { seen.add(s); }).has_value());
    // A shortcut that is already registered is refused, and the first callback goes on receiving,
    // as the presses below show.
    EXPECT_FALSE(shortcuts->register_shortcut(control_e, [](ShortcutState) {}).has_value());

    client.key('e', true);  // E alone is not the shortcut
    client.key('e', false);
    client.key(0xffe3 /* Control_L */, true);
    client.key('e', true);
    client.key('e', false);
    client.key(0xffe3, false);
    ASSERT_TRUE(eventually([&] { return seen.size() >= 2; }));
    EXPECT_EQ(seen.items(), (std::vector<ShortcutState>{ShortcutState::Pressed, ShortcutState::Released}));

    // With Caps Lock on it is still the shortcut.
    client.key(0xffe5 /* Caps_Lock */, true);
    // X matches a key grab against the exact modifier state, and Caps Lock is one of the
    // modifiers, so Control+E with it on is a different combination to the server.
    client.key(0xffe5, false);
    client.key(0xffe3, true);
    client.key('e', true);
    client.key('e', false);
    client.key(0xffe3, false);
    // Switches Caps Lock off again, since its state lives in the server and would carry over to
    // other tests.
    client.key(0xffe5, true);
    client.key(0xffe5, false);
    EXPECT_TRUE(eventually([&] { return seen.size() >= 4; }));

    shortcuts->unregister_shortcut(control_e);
    client.key(0xffe3, true);
    client.key('e', true);
    client.key('e', false);
    client.key(0xffe3, false);
    // Registered again, the next report is the first after the unregistered press.
    Seen<ShortcutState> again;
    ASSERT_TRUE(shortcuts->register_shortcut(control_e, [&](ShortcutState s) { again.add(s); }).has_value());
    client.key(0xffe3, true);
    client.key('e', true);
    client.key('e', false);
    client.key(0xffe3, false);
    ASSERT_TRUE(eventually([&] { return again.size() >= 2; }));
    // The unregistered press came before the ones `again` has received, so a report of it would
    // already have been added here.
    EXPECT_EQ(seen.size(), 4u);
}

TEST(X11GlobalShortcut, HeldDownPastTheAutoRepeatItIsOnePressAndOneRelease) {
    Client client;
    Seen<ShortcutState> seen;
    auto shortcuts = x11_global_shortcuts();
    ASSERT_TRUE(shortcuts->register_shortcut(control_e, [&](ShortcutState s) { seen.add(s); }).has_value());
    // Typed into a window of another client that has the focus, as the app's own window does.
    const auto win = client.window(0, 0, 100, 100, XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE);
    // When the window is destroyed at the end, the focus goes back to following the pointer.
    xcb_set_input_focus(client.get(), XCB_INPUT_FOCUS_POINTER_ROOT, win, XCB_CURRENT_TIME);
    // The focus must be in place before the first key is sent.
    client.sync();
    // The server repeats a held key after 660 ms, 25 times a second, as releases and presses.
    client.key(0xffe3 /* Control_L */, true);
    client.key('e', true);
    // Leaves 840 ms after the first 660, enough for about 21 repeats.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    client.key('e', false);
    client.key(0xffe3, false);
    ASSERT_TRUE(eventually([&] { return seen.size() >= 2; }));
    // The wait above is content with two or more reports, so allow time for a stray extra one
    // before comparing the exact list.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(seen.items(), (std::vector<ShortcutState>{ShortcutState::Pressed, ShortcutState::Released}));
    shortcuts->unregister_shortcut(control_e);
    client.destroy(win);
}

TEST(X11GlobalShortcut, SecondClientCannotTakeIt) {
    auto first = x11_global_shortcuts();
    auto second = x11_global_shortcuts();
    ASSERT_TRUE(first->register_shortcut(control_e, [](ShortcutState) {}).has_value());
    EXPECT_FALSE(second->register_shortcut(control_e, [](ShortcutState) {}).has_value());
    first->unregister_shortcut(control_e);
    // Succeeds without polling, so unregistering must have released the key on the server before
    // it returned.
    EXPECT_TRUE(second->register_shortcut(control_e, [](ShortcutState) {}).has_value());
}

TEST(X11VirtualDisplays, AppearEverywhereCanBeCapturedAndGo) {
    qt();
    Client client;
    const auto fb_before = client.framebuffer();
    auto displays = x11_virtual_displays();
    const auto a = displays->create(VirtualDisplaySpec{1280, 720, 110, false, 60, "QuorDesk"});
    const auto b = displays->create(VirtualDisplaySpec{1024, 768, 96, true, 60, "QuorDesk"});
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);

    const auto list = displays_now();
    const auto* da = by_name(list, "QuorDesk");
    const auto* db = by_name(list, "QuorDesk-2");  // names are made unique
    ASSERT_TRUE(da && db);
    EXPECT_EQ(da->id, *a);
    EXPECT_EQ(db->id, *b);
    EXPECT_EQ(std::tie(da->x, da->y, da->width, da->height), std::make_tuple(3840, 0, 1280u, 720u));
    // Each new display goes to the right of the last: the first at 3840, the second at 3840 + 1280
    // = 5120.
    EXPECT_EQ(std::tie(db->x, db->width, db->height), std::make_tuple(3840 + 1280, 1024u, 768u));
    // A virtual display has no video mode behind it, and its rate is reported as 0.
    EXPECT_EQ(da->refresh_rate, 0.0);
    EXPECT_EQ(da->localized_name, std::optional<std::string>("QuorDesk"));
    EXPECT_EQ(db->localized_name, std::optional<std::string>("QuorDesk-2"));
    // The framebuffer widens to 6144 to hold both, while its height stays 1080 because neither is
    // taller than the monitors.
    EXPECT_EQ(client.framebuffer(), std::make_pair(3840 + 1280 + 1024, 1080));
    EXPECT_TRUE(eventually([] { return qt_has_screen("QuorDesk") && qt_has_screen("QuorDesk-2"); }));

    // Captured like any monitor, with what is painted on it.
    const auto win = client.window(3840, 0, 1280, 720, 0);
    client.fill(win, 0, 0, 1280, 720, 0x00ff00);
    auto capture = x11_screen_capture();
    auto targets = capture->targets();
    ASSERT_TRUE(targets.has_value());
    const auto t =
        std::find_if(targets->begin(), targets->end(), [&](const CaptureTarget& x) { return x.id == *a; });
    ASSERT_NE(t, targets->end());
    auto capturer = capture->make_capturer(*t, CaptureOptions{30, CaptureResolution::Captured, false});
    ASSERT_TRUE(capturer.has_value());
    ASSERT_TRUE((*capturer)->start().has_value());
    auto f = (*capturer)->next_frame();
    ASSERT_TRUE(f.has_value()) << f.error().message;
    EXPECT_EQ((FrameSize{f->width, f->height}), (FrameSize{1280, 720}));
    EXPECT_EQ(pixel(*f, 640, 360), green);
    client.destroy(win);

    displays->remove(*a);
    displays->remove(*a);  // twice: nothing
    displays->remove(*b);
    const auto after = displays_now();
    EXPECT_EQ(by_name(after, "QuorDesk"), nullptr);
    EXPECT_EQ(by_name(after, "QuorDesk-2"), nullptr);
    EXPECT_EQ(after.size(), 2u);
    // Removal also shrinks the framebuffer back, or each run would leave it wider.
    EXPECT_EQ(client.framebuffer(), fb_before);
    EXPECT_TRUE(eventually([] { return !qt_has_screen("QuorDesk") && !qt_has_screen("QuorDesk-2"); }));
    // This capturer was still started when its display went away, and it has to fail rather than
    // deliver the area that is gone.
    EXPECT_FALSE((*capturer)->next_frame().has_value());
}

TEST(X11VirtualDisplays, RefusedBeyondTheFramebufferLimit) {
    auto displays = x11_virtual_displays();
    // Placed at x 3840 it would end at 33840, past the 32767 that X's signed 16-bit coordinates
    // can reach.
    EXPECT_EQ(displays->create(VirtualDisplaySpec{30000, 1080, 110, false, 60, "TooWide"}), std::nullopt);
    EXPECT_EQ(displays->create(VirtualDisplaySpec{0, 1080, 110, false, 60, "Empty"}), std::nullopt);
    EXPECT_EQ(by_name(displays_now(), "TooWide"), nullptr);
}

TEST(X11VirtualDisplays, GoneWithTheirOwnerAndSoIsTheirRecord) {
    Client client;
    std::uint32_t id = 0;
    {
        auto displays = x11_virtual_displays();
        // A record left by an earlier test would spoil the count below.
        EXPECT_TRUE(display_records(client).empty());
        const auto made = displays->create(VirtualDisplaySpec{800, 600, 96, false, 60, "Scoped"});
        ASSERT_TRUE(made);
        id = *made;
        EXPECT_NE(by_name(displays_now(), "Scoped"), nullptr);
        EXPECT_EQ(display_records(client).size(), 1u);
    }
    // Looked up by identifier, which was copied out because the owner and its displays are gone
    // after the block.
    const auto list = displays_now();
    EXPECT_TRUE(std::none_of(list.begin(), list.end(), [&](const DisplayInfo& d) { return d.id == id; }));
    EXPECT_TRUE(display_records(client).empty());
}

TEST(X11VirtualDisplays, ThoseOfAKilledMakerAreRemovedLaterAndNoOthers) {
    Client client;
    const auto fb_before = client.framebuffer();
    Maker killed({"Left A", "Left B"});
    Maker running({"Live C"});
    ASSERT_EQ(killed.ids().size(), 2u);
    ASSERT_EQ(running.ids().size(), 1u);
    // A monitor nobody recorded, made with xrandr.
    ASSERT_TRUE(layout("add-monitor Foreign 800x600+0+0"));
    // Two outputs, two displays of the first maker, one of the second and the foreign monitor,
    // which lies over DUMMY0 and so needs no extra framebuffer.
    EXPECT_EQ(displays_now().size(), 6u);
    EXPECT_TRUE(x11_remove_leftover_virtual_displays().empty());  // both makers run

    // Taken before the kill, which resets the stored pid to -1.
    const std::int64_t killed_pid = killed.pid();
    killed.kill();
    // Monitors belong to the server and not to the connection that made them, so a killed maker's
    // displays stay until somebody removes them.
    EXPECT_EQ(displays_now().size(), 6u);  // the server keeps them
    auto removed = x11_remove_leftover_virtual_displays();
    // Sorted by name to match the order in which the maker was given them, as the removal need not
    // keep it.
    std::sort(removed.begin(), removed.end(),
              [](const LeftoverDisplay& a, const LeftoverDisplay& b) { return a.name < b.name; });
    ASSERT_EQ(removed.size(), 2u);
    EXPECT_EQ(removed[0].id, killed.ids()[0]);
    EXPECT_EQ(removed[0].name, "Left A");
    EXPECT_EQ(removed[1].id, killed.ids()[1]);
    EXPECT_EQ(removed[1].name, "Left B");
    EXPECT_EQ(removed[0].owner_pid, killed_pid);
    EXPECT_EQ(removed[1].owner_pid, killed_pid);
    auto list = displays_now();
    EXPECT_EQ(by_name(list, "Left A"), nullptr);
    EXPECT_EQ(by_name(list, "Left B"), nullptr);
    EXPECT_NE(by_name(list, "Live C"), nullptr);
    // Having no record, this monitor cannot be tied to any maker, and the cleanup must leave it
    // alone.
    EXPECT_NE(by_name(list, "Foreign"), nullptr);
    EXPECT_NE(by_name(list, "DUMMY0"), nullptr);
    EXPECT_NE(by_name(list, "DUMMY1"), nullptr);
    EXPECT_EQ(display_records(client).size(), 1u);  // the running maker's
    // A second run finds nothing, so the first one removed the records along with the displays.
    EXPECT_TRUE(x11_remove_leftover_virtual_displays().empty());

    // Here the maker ends by itself and takes its display and record with it, with no cleanup call
    // needed.
    EXPECT_EQ(running.finish(), 0);
    list = displays_now();
    EXPECT_EQ(by_name(list, "Live C"), nullptr);
    EXPECT_TRUE(display_records(client).empty());
    // Nobody else removes the foreign monitor, and the other tests expect just the two outputs.
    ASSERT_TRUE(layout("del-monitor Foreign"));
    EXPECT_EQ(displays_now().size(), 2u);
    EXPECT_EQ(client.framebuffer(), fb_before);
}

}  // namespace
}  // namespace quor::platform
