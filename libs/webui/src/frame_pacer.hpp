// Holds the web view to its frame pace: the view draws through a Qt Quick widget whose frame timer
// also paces Chromium (the page gets its next frame only once the widget has taken the last), so
// putting that timer off lowers the frame rate of the whole drawing path.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include "webui/frame_pace.hpp"

namespace webui::detail {

class FramePacer final : public QObject {
  public:
    /// Paces the drawing widget of `view`, now and whenever the view makes a new one.
    explicit FramePacer(QWidget* view, FramePace pace = FramePace(idle_frame_interval, awake_after_wake));

    /// The document changed: draw at full rate for a while.
    void wake();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void adopt(QObject* child);
    // Re-arms the widget's timer `id` to fire after `ms`.
    void rearm(int id, int ms);

    QWidget* view_;
    QPointer<QWidget> drawing_;
    FramePace pace_;
    int held_ = 0;  // the widget's timer put off until the pace allows a frame, if any
};

}  // namespace webui::detail
