// The web view's frame pace: full rate for a while after input or a document change, else at most
// one frame per idle interval; a frame that waits is told how long and is drawn later.
#include "webui/frame_pace.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using ms = std::chrono::milliseconds;
using webui::FramePace;

// Frames asked for at the given times (ms from the start), with wakes at others; how long each
// had to wait.
struct Case {
    const char* name;
    std::vector<int> wakes;
    std::vector<int> asks;
    std::vector<int> waits;
};

TEST(FramePace, DrawsAtFullRateOnlyWhileAwakeAndElseTellsTheWait) {
    const Case cases[] = {
        {"a first frame never waits", {}, {0}, {0}},
        {"idle: one frame per interval", {}, {0, 10, 49, 50, 60, 100}, {0, 40, 1, 0, 40, 0}},
        {"awake: every frame", {0}, {0, 5, 10, 15}, {0, 0, 0, 0}},
        {"awake ends after its time", {0}, {990, 995, 1000, 1005, 1045}, {0, 0, 45, 40, 0}},
        {"a later wake extends it", {0, 900}, {1800, 1805, 1900, 1905}, {0, 0, 0, 45}},
        {"an earlier wake never shortens it", {500, 100}, {1400, 1405}, {0, 0}},
        {"a frame that waited is drawn when asked again", {}, {0, 5, 45, 50, 55}, {0, 45, 5, 0, 45}},
    };
    for (const auto& c : cases) {
        FramePace pace(ms(50), ms(1000));
        const FramePace::Clock::time_point start{};
        std::vector<int> got;
        std::size_t w = 0;
        for (int at : c.asks) {
            while (w < c.wakes.size() && c.wakes[w] <= at) pace.wake(start + ms(c.wakes[w++]));
            got.push_back(
                static_cast<int>(std::chrono::duration_cast<ms>(pace.wait(start + ms(at))).count()));
        }
        EXPECT_EQ(got, c.waits) << c.name;
    }
}

}  // namespace
