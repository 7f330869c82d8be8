// The web view's frame pace: full rate for a while after input or a document change, else at most
// one frame per idle interval; a refused frame asks again and is drawn later.
#include "webui/frame_pace.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using ms = std::chrono::milliseconds;
using webui::FramePace;

// Frame requests at the given times (ms from the start), with wakes at others; what was allowed.
struct Case {
    const char* name;
    std::vector<int> wakes;
    std::vector<int> requests;
    std::vector<bool> allowed;
};

TEST(FramePace, AllowsFramesAtFullRateOnlyWhileAwake) {
    const Case cases[] = {
        {"a first frame is never put off", {}, {0}, {true}},
        {"idle: one frame per interval",
         {},
         {0, 10, 49, 50, 60, 100},
         {true, false, false, true, false, true}},
        {"awake: every frame", {0}, {0, 5, 10, 15}, {true, true, true, true}},
        {"awake ends after its time", {0}, {990, 995, 1000, 1005, 1045}, {true, true, false, false, true}},
        {"a later wake extends it", {0, 900}, {1800, 1805, 1900, 1905}, {true, true, true, false}},
        {"an earlier wake never shortens it", {500, 100}, {1400, 1405}, {true, true}},
        {"a refused frame asking again gets through",
         {},
         {0, 5, 10, 45, 50, 55},
         {true, false, false, false, true, false}},
    };
    for (const auto& c : cases) {
        FramePace pace(ms(50), ms(1000));
        const FramePace::Clock::time_point start{};
        std::vector<bool> got;
        std::size_t w = 0;
        for (int at : c.requests) {
            while (w < c.wakes.size() && c.wakes[w] <= at) pace.wake(start + ms(c.wakes[w++]));
            got.push_back(pace.allow(start + ms(at)));
        }
        EXPECT_EQ(got, c.allowed) << c.name;
    }
}

}  // namespace
