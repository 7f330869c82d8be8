// The manual scheduler of the tests and the one on Qt's event loop.
#include "webui/scheduler.hpp"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <unordered_map>

namespace webui {

// Queues jobs and timers behind one interface, with time either simulated or taken from Qt's event
// loop. The manual form runs nothing by itself: jobs wait for run_pending, and timers wait until
// advance moves the clock to their due time. The Qt form ties both to a context object, whose
// thread runs them and whose deletion drops what is still waiting.
void ManualScheduler::post(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
}

TimerId ManualScheduler::post_after(std::chrono::milliseconds delay, std::function<void()> job) {
    std::lock_guard lock(mutex_);
    TimerId id = next_timer_++;
    timers_.emplace(now_ + delay, std::make_pair(id, std::move(job)));
    return id;
}

void ManualScheduler::cancel(TimerId timer) {
    std::lock_guard lock(mutex_);
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        if (it->second.first == timer) {
            timers_.erase(it);
            return;
        }
    }
}

Clock::time_point ManualScheduler::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

// Also runs the jobs posted by the jobs it runs, and returns how many ran in all.
std::size_t ManualScheduler::run_pending() {
    std::size_t ran = 0;
    for (;;) {
        std::function<void()> job;
        {
            std::lock_guard lock(mutex_);
            if (jobs_.empty()) return ran;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // Run with the lock released, because the job may call post, which takes the same lock.
        job();
        ++ran;
    }
}

// Fires due timers one at a time with the clock set to each due time. Advancing from 0 by 100 ms
// over timers at 30 and 80 runs the first at 30; if its job starts a 20 ms timer, that one runs at
// 50, before the other.
void ManualScheduler::advance(std::chrono::milliseconds by) {
    run_pending();
    Clock::time_point end;
    {
        std::lock_guard lock(mutex_);
        end = now_ + by;
    }
    for (;;) {
        std::function<void()> job;
        {
            std::lock_guard lock(mutex_);
            if (timers_.empty() || timers_.begin()->first > end) {
                now_ = end;
                break;
            }
            auto it = timers_.begin();
            now_ = std::max(now_, it->first);
            job = std::move(it->second.second);
            timers_.erase(it);
        }
        job();
        run_pending();
    }
    run_pending();
}

std::size_t ManualScheduler::pending_timers() const {
    std::lock_guard lock(mutex_);
    return timers_.size();
}

namespace {
class QtScheduler final : public Scheduler {
  public:
    QtScheduler() : context_(new QObject()) {}
    ~QtScheduler() override { delete context_.data(); }

    void post(std::function<void()> job) override {
        // Queued to the context object's thread, whatever thread posts.
        QMetaObject::invokeMethod(context_.data(), std::move(job), Qt::QueuedConnection);
    }
    // Call this on the context object's thread: the timer becomes its child, and timers_ has no
    // lock.
    TimerId post_after(std::chrono::milliseconds delay, std::function<void()> job) override {
        TimerId id = next_++;
        auto* timer = new QTimer(context_.data());
        timer->setSingleShot(true);
        timers_[id] = timer;
        QObject::connect(timer, &QTimer::timeout, context_.data(), [this, id, timer, job = std::move(job)] {
            // Forgotten before the job runs, so a job that cancels its own id finds nothing. The
            // timer is still emitting its signal here, so its deletion is left to the event loop.
            timers_.erase(id);
            timer->deleteLater();
            job();
        });
        timer->start(delay);
        return id;
    }
    void cancel(TimerId id) override {
        auto it = timers_.find(id);
        if (it == timers_.end()) return;
        it->second->stop();
        it->second->deleteLater();
        timers_.erase(it);
    }
    [[nodiscard]] Clock::time_point now() const override { return Clock::now(); }

  private:
    QPointer<QObject> context_;
    std::unordered_map<TimerId, QTimer*> timers_;
    TimerId next_ = 1;
};
}  // namespace

std::shared_ptr<Scheduler> qt_scheduler() {
    return std::make_shared<QtScheduler>();
}

}  // namespace webui
