// Pointer moves reach the simulator unchanged; a refused move is reported once and not retried.
#include "motrel/move_mouse.hpp"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

TEST(MoveMouse, PostsOneMoveToTheGivenPoint) {
    quor::platform::FakeInputSimulator simulator;
    motrel::move_mouse(simulator, 960.0, 540.0);
    motrel::move_mouse(simulator, -960.5, 0.25);
    EXPECT_EQ(simulator.moves, (std::vector<std::pair<double, double>>{{960.0, 540.0}, {-960.5, 0.25}}));
}

TEST(MoveMouse, ARefusedMovePrintsTheSimulatorsError) {
    quor::platform::FakeInputSimulator simulator;
    simulator.fail = true;
    testing::internal::CaptureStdout();
    motrel::move_mouse(simulator, 1.0, 2.0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: SimulateError\n");
    EXPECT_TRUE(simulator.moves.empty());
}

}  // namespace
