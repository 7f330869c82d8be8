// Small components and a clock shared by the engine's core tests.
#pragma once

#include <cstdint>

namespace engine::test {

struct Position {
    int x = 0;
};
struct Velocity {
    int dx = 0;
};
struct Marker {};

// A clock that the test moves: frame k of a run at `fps` happens at k / fps seconds.
struct FakeClock {
    std::int64_t now_ns = 0;
};

}  // namespace engine::test
