// Double-buffered events: a reader sees every event once, and an event that no reader took within
// two updates of its queue is dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace engine {

/// The queue of one event type; a world resource registered with App::add_event.
template <class E>
class Events {
  public:
    /// Queues an event for every reader.
    void send(E event) { current_.push_back(Entry{next_id_++, std::move(event)}); }
    /// Swaps the buffers: events sent before the previous update are dropped. Run once per frame.
    void update() {
        std::swap(previous_, current_);
        current_.clear();
    }
    /// Drops every queued event.
    void clear() {
        previous_.clear();
        current_.clear();
    }
    /// Number of events still held (both buffers).
    [[nodiscard]] std::size_t len() const { return previous_.size() + current_.size(); }
    [[nodiscard]] bool empty() const { return len() == 0; }
    /// Identifier that the next sent event will get.
    [[nodiscard]] std::uint64_t next_id() const { return next_id_; }

    /// Calls f(event) for every held event with an identifier at or after `from`, oldest first.
    template <class F>
    void for_each_from(std::uint64_t from, F&& f) const {
        for (const auto* buffer : {&previous_, &current_}) {
            for (const Entry& entry : *buffer) {
                if (entry.id >= from) {
                    f(entry.event);
                }
            }
        }
    }

  private:
    struct Entry {
        std::uint64_t id{};
        E event;
    };
    std::vector<Entry> previous_{};
    std::vector<Entry> current_{};
    std::uint64_t next_id_ = 0;
};

/// A reading position in one Events<E> queue; each reader sees each event once.
template <class E>
class EventReader {
  public:
    /// Copies of the events not yet seen by this reader, oldest first.
    [[nodiscard]] std::vector<E> read(const Events<E>& events) {
        std::vector<E> out{};
        events.for_each_from(cursor_, [&](const E& e) { out.push_back(e); });
        cursor_ = events.next_id();
        return out;
    }
    /// Number of events not yet seen, without reading them.
    [[nodiscard]] std::size_t len(const Events<E>& events) const {
        std::size_t n = 0;
        events.for_each_from(cursor_, [&](const E&) { ++n; });
        return n;
    }
    /// Marks every held event as seen.
    void clear(const Events<E>& events) { cursor_ = events.next_id(); }

  private:
    std::uint64_t cursor_ = 0;
};

}  // namespace engine
