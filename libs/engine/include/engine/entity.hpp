// Entity identifiers: an index into the world's entity table plus the generation of that slot,
// so an identifier of a despawned entity never names the entity that later reuses its slot.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace engine {

/// One entity of a world: slot index and the slot's generation.
struct Entity {
    std::uint32_t index = UINT32_MAX;
    std::uint32_t generation = 0;

    /// An identifier that names no entity.
    static constexpr Entity placeholder() { return Entity{}; }

    [[nodiscard]] constexpr bool is_placeholder() const { return index == UINT32_MAX; }
    /// Index and generation in one number (for hashing and logs).
    [[nodiscard]] constexpr std::uint64_t to_bits() const {
        return (static_cast<std::uint64_t>(generation) << 32U) | index;
    }
    /// Debug text, for instance "5v1" (index 5, generation 1).
    [[nodiscard]] std::string to_debug_string() const;

    friend constexpr bool operator==(Entity, Entity) = default;
    friend constexpr auto operator<=>(Entity a, Entity b) { return a.to_bits() <=> b.to_bits(); }
};

}  // namespace engine

template <>
struct std::hash<engine::Entity> {
    std::size_t operator()(engine::Entity e) const noexcept {
        return std::hash<std::uint64_t>{}(e.to_bits());
    }
};
