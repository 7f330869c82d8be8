#include "frame_pacer.hpp"

#include <QChildEvent>
#include <QEvent>

namespace webui::detail {

FramePacer::FramePacer(QWidget* view, FramePace pace) : QObject(view), view_(view), pace_(pace) {
    view_->installEventFilter(this);
    for (auto* child : view_->children()) adopt(child);
}

void FramePacer::wake() {
    pace_.wake(FramePace::Clock::now());
}

// The view draws through a Qt Quick widget, made when the page first gets a renderer (and again
// for a new one).
void FramePacer::adopt(QObject* child) {
    if (child == drawing_ || !child->isWidgetType() || !child->inherits("QQuickWidget")) return;
    if (drawing_) drawing_->removeEventFilter(this);
    drawing_ = static_cast<QWidget*>(child);
    drawing_->installEventFilter(this);
}

bool FramePacer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_) {
        // Polished: constructed whole, so its type can be told.
        if (event->type() == QEvent::ChildPolished) adopt(static_cast<QChildEvent*>(event)->child());
        return false;
    }
    if (watched != drawing_) return false;
    switch (event->type()) {
        case QEvent::Timer:
            // The widget's only timers draw or resize it; a refused tick comes again a few
            // milliseconds later.
            return !pace_.allow(FramePace::Clock::now());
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
