// The main window: a web view showing the runtime's document through the bridge, the Chromium
// flags this process needs, and the app's run loop.
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QMainWindow>
#include <QQuickWindow>
#include <QScreen>
#include <QUrl>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "bridge.hpp"
#include "embedded_scripts.hpp"
#include "frame_pacer.hpp"
#include "platform/platform.hpp"
#include "webui/app.hpp"
#include "webui/component.hpp"
#include "webui/runtime.hpp"

namespace webui {

namespace detail {

// Shows the runtime's HTML in a web view and carries the page's events back to the runtime. Each
// runtime update calls send(), which emits the whole document over the web channel with a sequence
// number; the page answers through the bridge's ready, event and applied calls. The highest event
// number seen travels back with each document, and the highest applied sequence number is kept for
// callers to query. run_app ties this together: web engine settings first, then the application,
// the runtime, the window, and the event loop.
void Bridge::ready() {
    if (on_ready) on_ready();
}
void Bridge::event(const QString& ids, const QString& type, const QString& value, double number) {
    // Before the handlers run, so the document they cause says it answers this event.
    if (number > 0) events_seen = std::max(events_seen, static_cast<std::uint64_t>(number));
    // The ids arrive as one comma-separated string. Parts that are not numbers are dropped, so
    // "4,x,9" gives 4 and 9; if none remain, no handler is called, though the event still counts
    // as seen.
    std::vector<std::uint64_t> parsed;
    for (const auto& part : ids.split(',', Qt::SkipEmptyParts)) {
        bool ok = false;
        auto n = part.toULongLong(&ok);
        if (ok) parsed.push_back(n);
    }
    if (!parsed.empty() && on_event) on_event(parsed, type, value);
}
// The comparison also rejects NaN, and it must come before the cast, since converting a negative
// double to an unsigned type is undefined.
void Bridge::applied(double seq) {
    if (on_applied && seq >= 0) on_applied(static_cast<std::uint64_t>(seq));
}

// The raw pointers are owned through Qt's parent chain: window_ owns the view, which is the parent
// of the bridge and the channel. The runtime is only referenced and must outlive this object.
class WebWindowImpl {
  public:
    // The callbacks are connected and the bridge registered before the page is loaded at the very
    // end, so that the page's first call finds everything in place.
    WebWindowImpl(Runtime& runtime, const AppConfig& config) : runtime_(runtime) {
        window_.setWindowTitle(QString::fromStdString(config.window.title));
        window_.resize(logical(config.window.width, config.window.height));
        window_.setMinimumSize(logical(config.window.min_width, config.window.min_height));
        if (!config.window.resizable)
            window_.setFixedSize(logical(config.window.width, config.window.height));
        if (!config.window.decorations) window_.setWindowFlag(Qt::FramelessWindowHint, true);
        view_ = new QWebEngineView(&window_);
        window_.setCentralWidget(view_);
        pacer_ = new FramePacer(view_);
        auto* settings = view_->page()->settings();
        // The page gets a file: base address below, which makes it local content: it may load
        // other local files, such as images, but not remote addresses.
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);

        bridge_ = new Bridge(view_);
        // Updates emitted before the page is listening do not reach it, so it is sent the current
        // document once it reports ready.
        bridge_->on_ready = [this] { send(); };
        bridge_->on_event = [this](const std::vector<std::uint64_t>& ids, const QString& type,
                                   const QString& value) {
            runtime_.dispatch(ids, Event{type.toStdString(), value.toStdString()});
        };
        // Taking the maximum keeps the number from going backwards should reports arrive out of
        // order.
        bridge_->on_applied = [this](std::uint64_t seq) { applied_ = std::max(applied_, seq); };
        channel_ = new QWebChannel(view_);
        // Page scripts find the object under this name in the channel's objects, so the two must
        // match.
        channel_->registerObject(QStringLiteral("bridge"), bridge_);
        view_->page()->setWebChannel(channel_);
        runtime_.set_on_update([this] { send(); });

        // This script comes from Qt's own resources and provides the page's end of the web
        // channel.
        QFile channel_script(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
        QString channel_js;
        if (channel_script.open(QIODevice::ReadOnly))
            channel_js = QString::fromUtf8(channel_script.readAll());
        // The order matters: both libraries load in the head, and the shim comes last in the body,
        // when they and the qv-root element already exist. The title is escaped because it is put
        // into markup.
        QString page = QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>") +
                       QString::fromStdString(config.window.title).toHtmlEscaped() +
                       QStringLiteral("</title><script>") + channel_js + QStringLiteral("</script><script>") +
                       QString::fromUtf8(idiomorph_js.data(), static_cast<qsizetype>(idiomorph_js.size())) +
                       QStringLiteral("</script></head><body><div id=\"qv-root\"></div><script>") +
                       QString::fromUtf8(shim_js.data(), static_cast<qsizetype>(shim_js.size())) +
                       QStringLiteral("</script></body></html>");
        auto base = config.resources_dir.empty() ? std::filesystem::current_path() : config.resources_dir;
        // Appending an empty path adds a trailing slash, which makes the directory itself the
        // base: with /app/res/, "a.png" resolves to /app/res/a.png; without the slash it would be
        // /app/a.png.
        view_->setHtml(page, QUrl::fromLocalFile(QString::fromStdString((base / "").string())));
    }

    // The update callback captures this object, so it is removed before the members go; the
    // runtime may live on and update again.
    ~WebWindowImpl() { runtime_.set_on_update({}); }

    // The configured sizes are physical pixels; Qt sizes widgets in device-independent ones.
    // Rounded up, so the window is never smaller than asked.
    [[nodiscard]] QSize logical(int width, int height) const {
        const QScreen* screen = window_.screen();
        qreal ratio = screen != nullptr ? screen->devicePixelRatio() : 1.0;
        // Written as a negation so that NaN is replaced as well as zero and negative ratios.
        if (!(ratio > 0)) ratio = 1.0;
        // At a ratio of 2, a width of 1001 gives 500.5 and so 501 logical units, which cover 1002
        // physical pixels.
        return {static_cast<int>(std::ceil(width / ratio)), static_cast<int>(std::ceil(height / ratio))};
    }

    // Sends the full document rather than a difference. The numbers travel as doubles,
    // JavaScript's number type, which are exact for integers up to 2^53.
    void send() {
        pacer_->wake();
        ++seq_;
        emit bridge_->update(QString::fromStdString(runtime_.html()), static_cast<double>(seq_),
                             static_cast<double>(bridge_->events_seen));
    }

    Runtime& runtime_;
    QMainWindow window_;
    QWebEngineView* view_ = nullptr;
    Bridge* bridge_ = nullptr;
    QWebChannel* channel_ = nullptr;
    FramePacer* pacer_ = nullptr;
    // Raised before each send, so the first document is number 1 and an applied_ of 0 means that
    // none has been reported yet.
    std::uint64_t seq_ = 0;
    std::uint64_t applied_ = 0;
};

namespace {
QWidget* g_main_window = nullptr;

// Looks for a render node such as renderD128. Where /dev/dri is missing or cannot be read, the
// iteration is empty and the answer is false.
bool has_gpu() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
        if (entry.path().filename().string().starts_with("renderD")) return true;
    }
    return false;
}
}  // namespace

}  // namespace detail

WebWindow::WebWindow(Runtime& runtime, const AppConfig& config)
    : impl_(std::make_unique<detail::WebWindowImpl>(runtime, config)) {}
// Defined here because destroying the unique_ptr needs the complete WebWindowImpl.
WebWindow::~WebWindow() = default;
void WebWindow::show() {
    impl_->window_.show();
}
// The window stays owned by this object, so the pointer is valid only as long as the WebWindow is.
QWidget* WebWindow::widget() const {
    return &impl_->window_;
}
std::uint64_t WebWindow::applied_updates() const {
    return impl_->applied_;
}
// The script runs asynchronously, and done is called later with its result as a string; a result
// that has no string form arrives as an empty one.
void WebWindow::run_script(const std::string& script, std::function<void(std::string)> done) {
    impl_->view_->page()->runJavaScript(QString::fromStdString(script),
                                        [done = std::move(done)](const QVariant& v) {
                                            if (done) done(v.toString().toStdString());
                                        });
}

// Null except while run_app has its window up.
QWidget* main_window() {
    return detail::g_main_window;
}

std::vector<std::string> chromium_flags(bool running_as_root, bool gpu, std::optional<int> devtools_port) {
    std::vector<std::string> flags;
    // Chromium refuses to start its sandbox as root; anyone else keeps it.
    if (running_as_root) flags.emplace_back("--no-sandbox");
    if (!gpu) {
        flags.emplace_back("--disable-gpu");
        flags.emplace_back("--disable-gpu-compositing");
    }
    // DevTools gives control over the page, so the port is bound to the loopback address and
    // opened only on request.
    if (devtools_port) {
        flags.emplace_back("--remote-debugging-address=127.0.0.1");
        flags.emplace_back("--remote-debugging-port=" + std::to_string(*devtools_port));
    }
    return flags;
}

std::optional<int> devtools_port_from_environment() {
    const char* text = std::getenv(devtools_port_variable);
    if (text == nullptr || *text == '\0') return std::nullopt;
    int port = 0;
    std::string_view s(text);
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), port);
    // The number must fill the whole text: "9222" passes, while "9222x", " 9222" and "70000" give
    // nullopt, as if no port had been set.
    if (ec != std::errc{} || end != s.data() + s.size() || port < 1 || port > 65535) return std::nullopt;
    return port;
}

// Must run before the QApplication is created: the attributes set here take effect only then, and
// Chromium reads its flags from the environment when it starts.
void prepare_web_engine() {
    auto port = devtools_port_from_environment();
    auto flags = chromium_flags(::geteuid() == 0, detail::has_gpu(), port);
    std::string joined;
    // Flags already in the environment are kept and ours are added after them, skipping those
    // whose text is already there.
    if (const char* existing = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS")) joined = existing;
    for (const auto& f : flags) {
        if (joined.find(f) != std::string::npos) continue;
        if (!joined.empty()) joined += ' ';
        joined += f;
    }
    ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", joined.c_str(), 1);
    // Qt WebEngine's own switch takes precedence over Chromium's flags; bind it to loopback too.
    if (port) {
        ::setenv("QTWEBENGINE_REMOTE_DEBUGGING", ("127.0.0.1:" + std::to_string(*port)).c_str(), 1);
    } else {
        ::unsetenv("QTWEBENGINE_REMOTE_DEBUGGING");
    }
    if (!detail::has_gpu()) {
        QCoreApplication::setAttribute(Qt::AA_UseSoftwareOpenGL);
        // Chromium composites in software then. Qt Quick's OpenGL path on top would upload every
        // frame whole as a new texture and draw the window through llvmpipe; its software
        // renderer draws Chromium's image as it is.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }
    // Qt WebEngine shares OpenGL contexts between its own rendering and the widgets, which has to
    // be requested before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

// The path stays as it is, because the page's base address already resolves relative paths against
// the resources directory.
std::string asset(std::string_view path) {
    return std::string(path);
}

// Blocks until the event loop ends and returns its exit status.
int run_app(int argc, char** argv, AppConfig config, Element (*root)()) {
    prepare_web_engine();
    std::unique_ptr<QApplication> owned;
    // An application created by the caller is used as it is and not destroyed here.
    if (QCoreApplication::instance() == nullptr) owned = std::make_unique<QApplication>(argc, argv);
    auto shortcuts = config.shortcuts;
    if (!shortcuts)
        shortcuts = std::shared_ptr<quor::platform::GlobalShortcuts>(quor::platform::x11_global_shortcuts());
    // Without a configuration directory the persisted keys live in memory only.
    std::shared_ptr<KeyValueStore> store;
    // With no folder the store stays null, and the runtime is given that null.
    if (auto folder = KeyValueStore::user_folder(config.store_folder))
        store = std::make_shared<KeyValueStore>(std::move(*folder));
    int status = 0;
    {
        Runtime runtime(RuntimeOptions{qt_scheduler(), store, shortcuts, config.initial_route});
        // Declared after the runtime, so it is destroyed first, while its destructor can still
        // clear the runtime's callback. The inner block ends both before the QApplication goes.
        WebWindow window(runtime, config);
        detail::g_main_window = window.widget();
        // Mounted after the window has set its update callback, so updates caused by mounting are
        // not missed.
        runtime.mount(component(root));
        window.show();
        status = QApplication::exec();
        // Cleared before the window is destroyed at the end of the block, so main_window() does
        // not hand out a dangling pointer.
        detail::g_main_window = nullptr;
    }
    return status;
}

}  // namespace webui
