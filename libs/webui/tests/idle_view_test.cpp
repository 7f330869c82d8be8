// What an idle page costs in the real web view, on the test display: how the view draws without a
// GPU, which stylesheet effects stay off the per-frame path, and how often a page that only plays
// an animation draws while nobody touches it.
#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QMouseEvent>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTimerEvent>
#include <filesystem>
#include <memory>
#include <string>

#include "frame_pacer.hpp"
#include "webui/app.hpp"
#include "webui/frame_pace.hpp"
#include "webui/runtime.hpp"
#include "webui/view_testing.hpp"
#include "webui/webui.hpp"

using webui::el;

namespace {

std::string stylesheet(const char* name) {
    return "file://" + std::string(WEBUI_TEST_ASSETS) + "/" + name;
}

// A card with the page container's blur holding a pulsing icon, as on the app's idle pages.
webui::Element IdlePage() {
    return el("div").children({el("link").attr("rel", "stylesheet").attr("href", stylesheet("main.css")),
                               el("link").attr("rel", "stylesheet").attr("href", stylesheet("tailwind.css")),
                               el("div")
                                   .id("card")
                                   .cls("border-violet-300 bg-white/10 backdrop-blur-md text-white shadow-xl")
                                   .child(el("div")
                                              .id("pulse")
                                              .cls("animate-pulse")
                                              .child(el("div").cls("h-20 w-20 bg-violet-300")))});
}

bool has_gpu() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec))
        if (entry.path().filename().string().starts_with("renderD")) return true;
    return false;
}

class IdleView : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        app_ = std::make_unique<webui::testing::ViewApplication>("webui_idle_view_test");
    }
    static void TearDownTestSuite() { app_.reset(); }

    void SetUp() override {
        window_ = std::make_unique<webui::WebWindow>(runtime_, webui::AppConfig{});
        runtime_.mount(webui::component(IdlePage));
        window_->show();
        ASSERT_TRUE(webui::testing::spin_until([&] { return window_->applied_updates() >= 1; }, 60000))
            << "the page never showed the document";
        ASSERT_TRUE(webui::testing::spin_until(
            [&] {
                return script("getComputedStyle(document.getElementById('pulse')).animationName") == "pulse";
            },
            30000))
            << "the stylesheets never applied";
    }

    // The script's result as text, waiting for it.
    std::string script(const std::string& text) {
        std::string result;
        bool done = false;
        window_->run_script(text, [&](std::string r) {
            result = std::move(r);
            done = true;
        });
        webui::testing::spin_until([&] { return done; }, 20000, 5);
        return result;
    }

    static std::unique_ptr<webui::testing::ViewApplication> app_;
    webui::Runtime runtime_{webui::RuntimeOptions{webui::qt_scheduler(), nullptr, nullptr, "/"}};
    std::unique_ptr<webui::WebWindow> window_;
};
std::unique_ptr<webui::testing::ViewApplication> IdleView::app_;

TEST_F(IdleView, DrawsWithQtQuicksSoftwareRendererWithoutAGpu) {
    if (has_gpu()) GTEST_SKIP() << "this machine has a GPU";
    auto* drawing = window_->widget()->findChild<QQuickWidget*>();
    ASSERT_NE(drawing, nullptr) << "the view draws through no Qt Quick widget";
    ASSERT_NE(drawing->quickWindow()->rendererInterface(), nullptr);
    EXPECT_EQ(drawing->quickWindow()->rendererInterface()->graphicsApi(), QSGRendererInterface::Software);
}

TEST_F(IdleView, TheBlurUtilityKeepsItsClassButBlursNothing) {
    EXPECT_EQ(script("document.getElementById('card').className.includes('backdrop-blur-md')"), "true");
    EXPECT_EQ(script("getComputedStyle(document.getElementById('card')).backdropFilter"), "none");
}

TEST_F(IdleView, APageThatOnlyAnimatesDrawsAtTheIdleRate) {
    // Past the full-rate time that showing the window and its document began.
    webui::testing::spin_until([] { return false; }, 2 * static_cast<int>(webui::awake_after_wake.count()));
    script(
        "window.qvFrames = 0; (function frame() { ++window.qvFrames; requestAnimationFrame(frame); })(); 0");
    const int window_ms = 2000;
    webui::testing::spin_until([] { return false; }, window_ms);
    const int frames = std::stoi(script("String(window.qvFrames)"));
    // A slower machine draws fewer, never more.
    EXPECT_LE(frames, window_ms / webui::idle_frame_interval.count() + 3);
    EXPECT_GT(frames, 0) << "the animation stopped drawing";
}

// Lets the test see which events the pacer, called before it, passed on.
class Seen final : public QObject {
  public:
    int timers = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Timer) ++timers;
        return false;
    }
};

TEST_F(IdleView, ThePacerPutsTheDrawingTimerOffUntilInputWakesIt) {
    using std::chrono::hours;
    QWidget view;
    auto* drawing = new QQuickWidget(&view);
    Seen seen;
    drawing->installEventFilter(&seen);
    // An interval and a wake that no test run outlasts.
    new webui::detail::FramePacer(&view, webui::FramePace(hours(1), hours(1)));
    // The widget's own timer, as its frame timer would be.
    const int id = drawing->startTimer(3600 * 1000);
    const auto tick = [&] {
        QTimerEvent timer(id);
        QCoreApplication::sendEvent(drawing, &timer);
        return seen.timers;
    };
    const auto interval_of_timer = [&] {
        for (const auto& t : QAbstractEventDispatcher::instance()->registeredTimers(drawing))
            if (t.timerId == id) return t.interval;
        return -1;
    };
    EXPECT_EQ(tick(), 1) << "the first frame waited";
    EXPECT_EQ(tick(), 1) << "a second frame within the interval was drawn";
    EXPECT_GT(interval_of_timer(), 3500 * 1000) << "the put-off timer is not re-armed for the interval's end";
    QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), QPointF(5, 5), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(drawing, &move);
    EXPECT_EQ(interval_of_timer(), 0) << "input did not bring the put-off frame forward";
    EXPECT_EQ(tick(), 2) << "input did not wake the view";
    EXPECT_EQ(tick(), 3) << "an awake view waits between frames";
    drawing->killTimer(id);
}

}  // namespace
