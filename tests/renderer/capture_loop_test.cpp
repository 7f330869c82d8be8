// The capture thread's loop on a scripted frame source: newest frame wins, errors and other layouts
// are passed over, and the stop flag is only seen after the next frame.
#include "data/capture_loop.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <string>

namespace quor_tavrik {
namespace {

struct Step {
    enum Kind { Bgr, OtherLayout, Error, SetStop } kind;
    std::vector<std::uint8_t> bytes{};
};

TEST(CaptureLoop, NewestFrameWinsAndStopComesAfterTheNextFrame) {
    LatestFrame latest;
    StopFlag stop;
    std::deque<Step> script = {
        {Step::Bgr, {1, 2, 3}}, {Step::Bgr, {4, 5, 6, 7, 8, 9}},
        {Step::Error},          {Step::OtherLayout, {1, 1, 1, 1}},
        {Step::SetStop},  // stop is set while the loop waits for this frame
        {Step::Bgr, {9, 9, 9}},
    };
    int frames_asked = 0;
    bool stopped = false;
    const NextFrame source = [&](const std::function<void(const SourceFrame&)>& deliver) {
        ++frames_asked;
        Step step = script.front();
        script.pop_front();
        if (step.kind == Step::SetStop) {
            stop.set();
            step = script.front();
            script.pop_front();
        }
        if (step.kind == Step::Error) {
            return false;
        }
        deliver(SourceFrame{step.kind == Step::Bgr, step.bytes});
        return true;
    };
    testing::internal::CaptureStdout();
    run_capture_loop(source, latest, stop, [&] { stopped = true; });
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(frames_asked, 5);
    EXPECT_TRUE(stopped);
    EXPECT_EQ(out, "Unhandled Frame\nStopping capture\n");
    // The frame that came with the stop is still delivered; the two before it were replaced.
    EXPECT_EQ(latest.take(), (std::vector<std::uint8_t>{9, 9, 9, 255}));
    EXPECT_EQ(latest.take(), std::nullopt);
}

TEST(CaptureLoop, StopSetBeforeStartEndsAtOnce) {
    LatestFrame latest;
    StopFlag stop;
    stop.set();
    int asked = 0;
    testing::internal::CaptureStdout();
    run_capture_loop([&](const auto&) { return ++asked, false; }, latest, stop, [] {});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Stopping capture\n");
    EXPECT_EQ(asked, 0);
}

TEST(LatestFrame, PutReplacesAndTakeEmpties) {
    LatestFrame slot;
    slot.put({1});
    slot.put({2, 2});
    EXPECT_EQ(slot.take(), (std::vector<std::uint8_t>{2, 2}));
    EXPECT_FALSE(slot.take().has_value());
}

}  // namespace
}  // namespace quor_tavrik
