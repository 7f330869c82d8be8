// What an observer receives: the triggered event and the entity it was aimed at.
#pragma once

#include "engine/entity.hpp"

namespace engine {

/// One triggered event seen by an observer.
template <class E>
class Trigger {
  public:
    Trigger(const E& event, Entity target) : event_(&event), target_(target) {}
    /// The event.
    [[nodiscard]] const E& event() const { return *event_; }
    /// The entity the event was triggered on (a placeholder for untargeted triggers).
    [[nodiscard]] Entity entity() const { return target_; }

  private:
    const E* event_;
    Entity target_{};
};

}  // namespace engine
