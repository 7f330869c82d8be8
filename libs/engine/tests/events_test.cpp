// Events: each reader sees each event once; events are dropped two updates after they were sent.
#include <gtest/gtest.h>

#include <vector>

#include "engine/engine.hpp"

namespace engine {
namespace {

// Reading moves only the reader that does it. After 1 and 2, reader a gets just the new 3, while
// b, reading for the first time, still gets all three. Nothing is taken out of the shared queue by
// a read.
TEST(Events, EveryReaderSeesEveryEventOnce) {
    Events<int> events;
    EventReader<int> a;
    EventReader<int> b;
    events.send(1);
    events.send(2);
    EXPECT_EQ(a.read(events), (std::vector<int>{1, 2}));
    events.send(3);
    EXPECT_EQ(a.read(events), (std::vector<int>{3}));
    EXPECT_EQ(b.read(events), (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(a.read(events).empty());
}

TEST(Events, UnreadEventsLiveForTwoUpdates) {
    Events<int> events;
    EventReader<int> late;
    events.send(1);
    events.update();
    events.send(2);
    // Asking for the length doesn't use the events up: 2 is counted here and still returned by the
    // read below.
    EXPECT_EQ(late.len(events), 2U);
    events.update();
    // 1 was sent two updates ago: gone; 2 survives one more update.
    EXPECT_EQ(late.read(events), (std::vector<int>{2}));
    // The 3 passes through both updates unread, so the late reader finds nothing left.
    events.send(3);
    events.update();
    events.update();
    EXPECT_TRUE(late.read(events).empty());
}

TEST(Events, SystemsReadEventsSentInTheFrameBeforeWhateverTheirOrder) {
    App app;
    app.add_event<int>();
    std::vector<int> early_reads;
    std::vector<int> late_reads;
    int frame = 0;
    app.add_systems(Stage::Update, {[&](World& w) {
                                        for (int e : w.read_events<int>()) {
                                            early_reads.push_back(e);
                                        }
                                    },
                                    [&](World& w) { w.send_event(++frame); },
                                    [&](World& w) {
                                        for (int e : w.read_events<int>()) {
                                            late_reads.push_back(e);
                                        }
                                    }});
    for (int i = 0; i < 3; ++i) {
        app.update();
    }
    // The sender runs between the two readers. In frame 1 the early reader finds nothing and the
    // late one gets 1; in frame 2 they get 1 and 2. The final 3 would reach the early reader only
    // in a fourth frame.
    EXPECT_EQ(early_reads, (std::vector<int>{1, 2}));
    EXPECT_EQ(late_reads, (std::vector<int>{1, 2, 3}));
}

TEST(Events, AppExitEndsTheDefaultRunnerWithItsCode) {
    App app;
    int frames = 0;
    app.add_systems(Stage::Update, [&](World& w) {
        // The event goes out in the third frame, and the count of 3 below shows that no further
        // Update stage runs after it.
        if (++frames == 3) {
            w.send_event(AppExit::error(4));
        }
    });
    EXPECT_EQ(app.run(), 4);
    EXPECT_EQ(frames, 3);
}

}  // namespace
}  // namespace engine
