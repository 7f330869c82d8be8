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
    (void)slot.put({1});
    (void)slot.put({2, 2});
    EXPECT_EQ(slot.take(), (std::vector<std::uint8_t>{2, 2}));
    EXPECT_FALSE(slot.take().has_value());
}

TEST(LatestFrame, BuffersGoRoundBetweenTheTwoThreads) {
    LatestFrame slot;
    std::vector<std::uint8_t> first(64, 1);
    std::vector<std::uint8_t> second(64, 2);
    const auto* first_bytes = first.data();
    const auto* second_bytes = second.data();
    // Nothing to hand back yet; then the untaken frame that the newer one replaces.
    EXPECT_EQ(slot.put(std::move(first)).capacity(), 0U);
    std::vector<std::uint8_t> back = slot.put(std::move(second));
    EXPECT_EQ(back.data(), first_bytes);
    // The render loop's buffer, once given back, is what the next put hands out.
    auto taken = slot.take();
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(taken->data(), second_bytes);
    slot.give_back(std::move(*taken));
    EXPECT_EQ(slot.put(std::move(back)).data(), second_bytes);
    // Two buffers wait for reuse at most: one more given back is freed, and the kept ones come out
    // last in first.
    slot.give_back(std::vector<std::uint8_t>(8));
    slot.give_back(std::vector<std::uint8_t>(16));
    slot.give_back(std::vector<std::uint8_t>(32));
    EXPECT_EQ(slot.spare_count, LatestFrame::max_spares);
    (void)slot.take();
    EXPECT_EQ(slot.put({}).size(), 16U);
    EXPECT_EQ(slot.put({}).size(), 0U);  // the untaken empty frame just put
    (void)slot.take();
    EXPECT_EQ(slot.put({}).size(), 8U);
    (void)slot.take();
    EXPECT_EQ(slot.put({}).capacity(), 0U);
}

TEST(LatestFrame, AClosedSlotKeepsNoBuffer) {
    LatestFrame slot;
    (void)slot.put(std::vector<std::uint8_t>(64, 1));
    slot.give_back(std::vector<std::uint8_t>(64, 2));
    slot.close();
    EXPECT_FALSE(slot.take().has_value());
    EXPECT_EQ(slot.spare_count, 0U);
    // The capture thread's last frame comes back to it, to be freed when the thread ends.
    std::vector<std::uint8_t> last(64, 3);
    const auto* last_bytes = last.data();
    EXPECT_EQ(slot.put(std::move(last)).data(), last_bytes);
    EXPECT_FALSE(slot.take().has_value());
    slot.give_back(std::vector<std::uint8_t>(64, 4));
    EXPECT_EQ(slot.spare_count, 0U);
}

TEST(CaptureLoop, AnUnchangedDesktopPutsNothingIn) {
    LatestFrame latest;
    StopFlag stop;
    int call = 0;
    const NextFrame source = [&](const std::function<void(const SourceFrame&)>& deliver) {
        ++call;
        if (call == 1) {
            const std::vector<std::uint8_t> bgr{1, 2, 3};
            deliver(SourceFrame{true, bgr});
            return true;
        }
        EXPECT_EQ(latest.take(), (std::vector<std::uint8_t>{1, 2, 3, 255}));
        stop.set();
        return true;
    };
    testing::internal::CaptureStdout();
    run_capture_loop(source, latest, stop, [] {});
    (void)testing::internal::GetCapturedStdout();
    EXPECT_EQ(call, 2);
    EXPECT_FALSE(latest.take().has_value());
}

}  // namespace
}  // namespace quor_tavrik
