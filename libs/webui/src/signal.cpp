// Who reads reactive values right now, and telling the readers of a value that it changed.
#include "webui/signal.hpp"

#include <algorithm>

namespace webui::detail {

std::weak_ptr<Observer>& current_observer() {
    thread_local std::weak_ptr<Observer> observer;
    return observer;
}

ObserverScope::ObserverScope(std::weak_ptr<Observer> observer)
    : previous_(std::exchange(current_observer(), std::move(observer))) {}

ObserverScope::~ObserverScope() {
    current_observer() = std::move(previous_);
}

void Source::track() const {
    auto observer = current_observer().lock();
    if (!observer) return;
    for (const auto& s : subscribers_) {
        if (s.epoch == observer->epoch && s.observer.lock() == observer) return;
    }
    std::erase_if(subscribers_, [](const Subscription& s) { return s.observer.expired(); });
    subscribers_.push_back({observer, observer->epoch});
}

void Source::notify() {
    // Subscriptions are one-shot: the observer subscribes again when it reads on its next run.
    auto subscribers = std::move(subscribers_);
    subscribers_.clear();
    for (const auto& s : subscribers) {
        auto observer = s.observer.lock();
        if (observer && observer->epoch == s.epoch) observer->dependency_changed();
    }
}

}  // namespace webui::detail
