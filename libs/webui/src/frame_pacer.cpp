#include "frame_pacer.hpp"

#include <QAbstractEventDispatcher>
#include <QChildEvent>
#include <QEvent>
#include <QThread>
#include <QTimerEvent>
#include <algorithm>
#include <utility>

namespace webui::detail {

FramePacer::FramePacer(QWidget* view, FramePace pace) : QObject(view), view_(view), pace_(pace) {
    view_->installEventFilter(this);
    for (auto* child : view_->children()) adopt(child);
}

void FramePacer::wake() {
    pace_.wake(FramePace::Clock::now());
    // A frame put off while idle is drawn at once.
    if (held_ != 0) rearm(std::exchange(held_, 0), 0);
}

// The view draws through a Qt Quick widget, made when the page first gets a renderer (and again
// for a new one).
void FramePacer::adopt(QObject* child) {
    if (child == drawing_ || !child->isWidgetType() || !child->inherits("QQuickWidget")) return;
    if (drawing_) drawing_->removeEventFilter(this);
    drawing_ = static_cast<QWidget*>(child);
    held_ = 0;
    drawing_->installEventFilter(this);
}

// The widget keeps its timer (it stops it when it fires); only the timer's next firing moves, so
// the thread wakes once per frame rather than at every tick of the widget's short interval.
void FramePacer::rearm(int id, int ms) {
    if (!drawing_) return;
    auto* dispatcher = QAbstractEventDispatcher::instance(drawing_->thread());
    if (dispatcher == nullptr) return;
    // Only while the widget still holds it: a stopped timer's number may be another's by now.
    const auto timers = dispatcher->registeredTimers(drawing_);
    if (std::none_of(timers.begin(), timers.end(), [id](const auto& t) { return t.timerId == id; })) return;
    if (dispatcher->unregisterTimer(id)) dispatcher->registerTimer(id, ms, Qt::PreciseTimer, drawing_);
}

bool FramePacer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_) {
        // Polished: constructed whole, so its type can be told.
        if (event->type() == QEvent::ChildPolished) adopt(static_cast<QChildEvent*>(event)->child());
        return false;
    }
    if (watched != drawing_) return false;
    switch (event->type()) {
        case QEvent::Timer: {
            // The widget's timers draw or resize it.
            const auto wait = pace_.wait(FramePace::Clock::now());
            const int id = static_cast<QTimerEvent*>(event)->timerId();
            if (wait == FramePace::Clock::duration::zero()) {
                if (id == held_) held_ = 0;
                return false;
            }
            held_ = id;
            rearm(id, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
            return true;
        }
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::InputMethod:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::Enter:
        case QEvent::Leave:
        case QEvent::FocusIn:
        case QEvent::Resize:
        case QEvent::Show:
            wake();
            return false;
        default:
            return false;
    }
}

}  // namespace webui::detail
