// The world: entities with typed components, resources, per-system state, removal tracking and
// entity observers. Systems are plain functions taking a World&; queries, Added<T> and
// removed() answer relative to the last run of the system that asks.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/entity.hpp"
#include "engine/events.hpp"
#include "engine/trigger.hpp"

namespace engine {

class Commands;
class World;

/// Query filter: the entity also has component T.
template <class T>
struct With {};
/// Query filter: the entity does not have component T.
template <class T>
struct Without {};
/// Query filter: T was added to the entity since the asking system last ran.
template <class T>
struct Added {};
/// Query filter: T was added or marked changed since the asking system last ran.
template <class T>
struct Changed {};

namespace detail {

struct StorageBase {
    virtual ~StorageBase() = default;
    virtual bool erase(std::uint32_t index) = 0;
    [[nodiscard]] virtual bool contains(std::uint32_t index) const = 0;
};

template <class T>
struct Slot {
    Entity entity{};
    std::unique_ptr<T> value{};
    std::uint32_t added_tick = 0;
    std::uint32_t changed_tick = 0;
};

template <class T>
struct Storage final : StorageBase {
    // Ordered by entity index so iteration order is stable; boxed so references survive insertions.
    std::map<std::uint32_t, Slot<T>> entries{};
    bool erase(std::uint32_t index) override { return entries.erase(index) > 0; }
    [[nodiscard]] bool contains(std::uint32_t index) const override { return entries.contains(index); }
};

struct AnyBox {
    virtual ~AnyBox() = default;
};
template <class T>
struct Box final : AnyBox {
    template <class... A>
    explicit Box(A&&... a) : value(std::forward<A>(a)...) {}
    T value;
};

/// Bookkeeping of one system: its last run and its private values (locals, event cursors).
struct SystemState {
    std::string name{};
    std::uint32_t last_run = 0;
    std::unordered_map<std::type_index, std::unique_ptr<AnyBox>> locals{};
};

struct RemovedEntry {
    Entity entity{};
    std::uint32_t tick{};
    std::uint64_t frame{};
};

struct ObserverEntry {
    std::type_index type;
    std::shared_ptr<std::function<void(World&, const void*, Entity)>> run;
};

}  // namespace detail

/// Holds everything of one application; single-threaded (the main thread).
class World {
  public:
    World();
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // ---- entities ----

    /// Creates an entity with no components.
    Entity spawn_empty();
    /// Creates an entity with the given components.
    template <class... Cs>
    Entity spawn(Cs&&... components) {
        const Entity e = spawn_empty();
        (insert_one(e, std::forward<Cs>(components)), ...);
        return e;
    }
    /// Removes the entity with all its components and observers; false when it was already gone.
    bool despawn(Entity e);
    [[nodiscard]] bool is_alive(Entity e) const;
    /// Every live entity, in index order.
    [[nodiscard]] std::vector<Entity> entities() const;

    // ---- components ----

    /// Adds or replaces components of a live entity; false when the entity is gone.
    template <class... Cs>
    bool insert(Entity e, Cs&&... components) {
        if (!is_alive(e)) {
            return false;
        }
        (insert_one(e, std::forward<Cs>(components)), ...);
        return true;
    }
    /// Removes component T; false when the entity is gone or had none.
    template <class T>
    bool remove(Entity e) {
        if (!is_alive(e)) {
            return false;
        }
        auto* s = storage_if<T>();
        if (s == nullptr || !s->erase(e.index)) {
            return false;
        }
        note_removed(typeid(T), e);
        return true;
    }
    /// The component T of e, or null. References stay valid until the component is removed.
    template <class T>
    [[nodiscard]] T* get(Entity e) {
        auto* s = storage_if<T>();
        if (s == nullptr || !is_alive(e)) {
            return nullptr;
        }
        auto it = s->entries.find(e.index);
        return it == s->entries.end() ? nullptr : it->second.value.get();
    }
    template <class T>
    [[nodiscard]] const T* get(Entity e) const {
        return const_cast<World*>(this)->get<T>(e);  // NOLINT(cppcoreguidelines-pro-type-const-cast)
    }
    /// Like get, and marks the component changed for Changed<T>.
    template <class T>
    [[nodiscard]] T* get_mut(Entity e) {
        mark_changed<T>(e);
        return get<T>(e);
    }
    template <class T>
    [[nodiscard]] bool has(Entity e) const {
        return get<T>(e) != nullptr;
    }
    /// Marks component T of e changed at the current tick.
    template <class T>
    void mark_changed(Entity e) {
        if (auto* s = storage_if<T>(); s != nullptr && is_alive(e)) {
            if (auto it = s->entries.find(e.index); it != s->entries.end()) {
                it->second.changed_tick = change_tick_;
            }
        }
    }
    /// Whether T was added to e since the current system last ran.
    template <class T>
    [[nodiscard]] bool is_added(Entity e) const {
        const auto* slot = slot_of<T>(e);
        return slot != nullptr && slot->added_tick > last_run_tick();
    }
    /// Whether T was added or marked changed on e since the current system last ran.
    template <class T>
    [[nodiscard]] bool is_changed(Entity e) const {
        const auto* slot = slot_of<T>(e);
        return slot != nullptr && slot->changed_tick > last_run_tick();
    }

    /// Entities with all of Cs that pass every filter, with references to their components:
    /// `for (auto [e, transform, camera] : world.query<Transform, Camera>(Without<Marker>{}))`.
    /// The result is a snapshot: despawning during the loop leaves the other references valid.
    template <class... Cs, class... Fs>
    [[nodiscard]] std::vector<std::tuple<Entity, Cs&...>> query(Fs... filters) {
        std::vector<std::tuple<Entity, Cs&...>> out;
        if constexpr (sizeof...(Cs) == 0) {
            for (Entity e : entities()) {
                if ((passes(e, filters) && ...)) {
                    out.emplace_back(e);
                }
            }
        } else {
            using First = std::tuple_element_t<0, std::tuple<Cs...>>;
            auto* first = storage_if<First>();
            if (first == nullptr) {
                return out;
            }
            for (auto& [index, slot] : first->entries) {
                const Entity e = slot.entity;
                if (((get<Cs>(e) != nullptr) && ...) && (passes(e, filters) && ...)) {
                    out.emplace_back(e, *get<Cs>(e)...);
                }
            }
        }
        return out;
    }
    /// The one entity matching, or nothing when there are none or several.
    template <class... Cs, class... Fs>
    [[nodiscard]] std::optional<std::tuple<Entity, Cs&...>> query_single(Fs... filters) {
        auto all = query<Cs...>(filters...);
        if (all.size() != 1) {
            return std::nullopt;
        }
        return all.front();
    }

    /// Entities that lost component T (removed or despawned) since the current system last ran,
    /// within the last two frames.
    template <class T>
    [[nodiscard]] std::vector<Entity> removed() const {
        return removed_since(typeid(T), last_run_tick());
    }

    // ---- resources ----

    /// Inserts or replaces the resource of type T.
    template <class T>
    T& insert_resource(T value) {
        auto box = std::make_unique<detail::Box<T>>(std::move(value));
        T& ref = box->value;
        resources_[typeid(T)] = std::move(box);
        return ref;
    }
    /// Inserts a default-constructed T unless one exists; gives the resource.
    template <class T>
    T& init_resource() {
        if (T* r = get_resource<T>()) {
            return *r;
        }
        return insert_resource<T>(T{});
    }
    template <class T>
    [[nodiscard]] T* get_resource() {
        auto it = resources_.find(typeid(T));
        return it == resources_.end() ? nullptr : &static_cast<detail::Box<T>*>(it->second.get())->value;
    }
    template <class T>
    [[nodiscard]] const T* get_resource() const {
        return const_cast<World*>(this)->get_resource<T>();  // NOLINT(cppcoreguidelines-pro-type-const-cast)
    }
    /// The resource T; a missing resource is a programming error and aborts with its type name.
    template <class T>
    [[nodiscard]] T& resource() {
        T* r = get_resource<T>();
        if (r == nullptr) {
            missing_resource(typeid(T).name());
        }
        return *r;
    }
    template <class T>
    [[nodiscard]] const T& resource() const {
        return const_cast<World*>(this)->resource<T>();  // NOLINT(cppcoreguidelines-pro-type-const-cast)
    }
    template <class T>
    [[nodiscard]] bool contains_resource() const {
        return resources_.contains(typeid(T));
    }
    template <class T>
    void remove_resource() {
        resources_.erase(typeid(T));
    }

    // ---- events ----

    /// Sends an event to the Events<E> queue (registered with App::add_event).
    template <class E>
    void send_event(E event) {
        resource<Events<E>>().send(std::move(event));
    }
    /// The events of type E that the current system has not seen yet, oldest first.
    template <class E>
    [[nodiscard]] std::vector<E> read_events() {
        return local<EventReader<E>>().read(resource<Events<E>>());
    }

    // ---- per-system state ----

    /// A value private to the running system (one per type), default-constructed on first use
    /// and kept across its runs.
    template <class T>
    T& local() {
        auto& slot = current_system().locals[typeid(T)];
        if (!slot) {
            slot = std::make_unique<detail::Box<T>>();
        }
        return static_cast<detail::Box<T>*>(slot.get())->value;
    }

    // ---- commands ----

    /// The deferred command queue; applied after the running system ends (or by flush_commands).
    Commands& commands();
    /// Applies every queued command now.
    void flush_commands();

    // ---- observers ----

    /// Runs f(trigger, world) whenever an E is triggered on entity e; dropped when e despawns.
    template <class E, class F>
    void observe(Entity e, F f) {
        add_observer_entry(e, typeid(E), erase_observer<E>(std::move(f)));
    }
    /// Runs f(trigger, world) for every trigger of E, targeted or not.
    template <class E, class F>
    void add_observer(F f) {
        global_observers_.push_back(detail::ObserverEntry{typeid(E), erase_observer<E>(std::move(f))});
    }
    /// Runs the observers of E on `target` (and the global ones) at once, then applies their commands.
    template <class E>
    void trigger_targets(const E& event, Entity target) {
        run_observers(typeid(E), &event, target);
    }
    /// Runs the global observers of E.
    template <class E>
    void trigger(const E& event) {
        run_observers(typeid(E), &event, Entity::placeholder());
    }

    // ---- ticks (used by the schedule) ----

    [[nodiscard]] std::uint32_t change_tick() const { return change_tick_; }
    /// Last run of the running system (0 outside systems: everything counts as new).
    [[nodiscard]] std::uint32_t last_run_tick() const;
    /// Number of frames begun (App::update calls begin_frame once per frame).
    [[nodiscard]] std::uint64_t frame() const { return frame_; }
    /// Starts a frame: drops removal records older than two frames.
    void begin_frame();
    /// Makes `state` the running system and advances the change tick.
    void enter_system(detail::SystemState& state);
    /// Ends the run begun by enter_system; `ran` false when a run condition kept it from running
    /// (its last run then stays where it was).
    void leave_system(bool ran = true);
    /// Advances the change tick (used before applying commands).
    std::uint32_t advance_tick() { return ++change_tick_; }

  private:
    template <class T>
    detail::Storage<T>* storage_if() {
        auto it = storages_.find(typeid(T));
        return it == storages_.end() ? nullptr : static_cast<detail::Storage<T>*>(it->second.get());
    }
    template <class T>
    detail::Storage<T>& storage() {
        auto& s = storages_[typeid(T)];
        if (!s) {
            s = std::make_unique<detail::Storage<T>>();
        }
        return static_cast<detail::Storage<T>&>(*s);
    }
    template <class T>
    const detail::Slot<T>* slot_of(Entity e) const {
        auto* self = const_cast<World*>(this);  // NOLINT(cppcoreguidelines-pro-type-const-cast)
        auto* s = self->storage_if<T>();
        if (s == nullptr || !is_alive(e)) {
            return nullptr;
        }
        auto it = s->entries.find(e.index);
        return it == s->entries.end() ? nullptr : &it->second;
    }
    template <class C>
    void insert_one(Entity e, C&& component) {
        using T = std::decay_t<C>;
        auto& entries = storage<T>().entries;
        auto it = entries.find(e.index);
        if (it == entries.end()) {
            entries.emplace(e.index, detail::Slot<T>{e, std::make_unique<T>(std::forward<C>(component)),
                                                     change_tick_, change_tick_});
        } else {
            *it->second.value = std::forward<C>(component);
            it->second.changed_tick = change_tick_;
        }
    }
    template <class T>
    bool passes(Entity e, With<T>) {
        return get<T>(e) != nullptr;
    }
    template <class T>
    bool passes(Entity e, Without<T>) {
        return get<T>(e) == nullptr;
    }
    template <class T>
    bool passes(Entity e, Added<T>) {
        return is_added<T>(e);
    }
    template <class T>
    bool passes(Entity e, Changed<T>) {
        return is_changed<T>(e);
    }
    template <class E, class F>
    static std::shared_ptr<std::function<void(World&, const void*, Entity)>> erase_observer(F f) {
        return std::make_shared<std::function<void(World&, const void*, Entity)>>(
            [fn = std::move(f)](World& w, const void* event, Entity target) mutable {
                const Trigger<E> trigger(*static_cast<const E*>(event), target);
                fn(trigger, w);
            });
    }

    detail::SystemState& current_system();
    void note_removed(std::type_index type, Entity e);
    [[nodiscard]] std::vector<Entity> removed_since(std::type_index type, std::uint32_t tick) const;
    void add_observer_entry(Entity e, std::type_index type,
                            std::shared_ptr<std::function<void(World&, const void*, Entity)>> run);
    void run_observers(std::type_index type, const void* event, Entity target);
    [[noreturn]] static void missing_resource(const char* type_name);

    std::vector<std::uint32_t> generations_{};
    std::vector<bool> alive_{};
    std::vector<std::uint32_t> free_{};
    std::unordered_map<std::type_index, std::unique_ptr<detail::StorageBase>> storages_{};
    std::unordered_map<std::type_index, std::unique_ptr<detail::AnyBox>> resources_{};
    std::unordered_map<std::type_index, std::vector<detail::RemovedEntry>> removed_{};
    std::unordered_map<std::uint32_t, std::vector<detail::ObserverEntry>> observers_{};
    std::vector<detail::ObserverEntry> global_observers_{};
    std::unique_ptr<Commands> commands_{};
    detail::SystemState outside_state_;
    std::vector<std::pair<detail::SystemState*, std::uint32_t>> running_;
    std::uint32_t change_tick_ = 1;
    std::uint64_t frame_ = 0;
};

}  // namespace engine

#include "engine/commands.hpp"
