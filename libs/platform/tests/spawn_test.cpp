// A detached thread runs its function; one that cannot be started ends the program with the fatal text.
#include "platform/spawn.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstddef>
#include <future>

namespace quor::platform {
namespace {

TEST(SpawnDetachedTest, RunsTheFunctionOnAnotherThread) {
    std::promise<std::thread::id> ran;
    auto result = ran.get_future();
    // A move-only function: the thread takes it over.
    spawn_detached([ran = std::move(ran)]() mutable { ran.set_value(std::this_thread::get_id()); });
    EXPECT_NE(result.get(), std::this_thread::get_id());
}

TEST(SpawnDetachedDeathTest, AThreadThatCannotStartIsFatal) {
    EXPECT_DEATH(
        {
            // A default stack larger than the address space: the next thread cannot be created.
            pthread_attr_t attributes;
            pthread_attr_init(&attributes);
            pthread_attr_setstacksize(&attributes, std::size_t{1} << 62);
            pthread_setattr_default_np(&attributes);
            spawn_detached([] {});
        },
        "^failed to spawn thread\n$");
}

}  // namespace
}  // namespace quor::platform
