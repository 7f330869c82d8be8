// The object the page's script talks to over the web channel: documents go out, events come in.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

namespace webui::detail {

class Bridge final : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    /// The page's script is connected and wants the current document.
    Q_INVOKABLE void ready();
    /// A DOM event seen by the listeners `ids` (comma-separated, innermost first); `number` counts
    /// the events the page has sent, this one included.
    Q_INVOKABLE void event(const QString& ids, const QString& type, const QString& value, double number);
    /// The page morphed in document number `seq`.
    Q_INVOKABLE void applied(double seq);

  signals:
    /// A new document for the page (its number rises with every update), made after the page's
    /// first `events_seen` events.
    void update(const QString& html, double seq, double events_seen);

  public:
    std::function<void()> on_ready;
    std::function<void(const std::vector<std::uint64_t>&, const QString&, const QString&)> on_event;
    std::function<void(std::uint64_t)> on_applied;
    /// The number of the newest event the page sent that has reached the app.
    std::uint64_t events_seen = 0;
};

}  // namespace webui::detail
