/*
 * Pins down how a Shared handle behaves: copies reach one value and compare equal, and a write
 * after an exception left a held guard ends the process with "Mutex poisoned".
 */
#include "hooks/use_arc_context.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace quor_veldra {
namespace {

struct Counter {
    int n = 0;
};

TEST(SharedServiceTest, CopiesSeeEachOthersWrites) {
    Shared<Counter> a(Counter{});
    auto b = a;
    SignalImpl::write(a)->n = 3;
    EXPECT_EQ(SignalImpl::write(b)->n, 3);
    EXPECT_EQ(a, b);
}

TEST(SharedServiceDeathTest, WriteAfterAFailedHolderStopsTheProgram) {
    Shared<Counter> service(Counter{});
    // EXPECT_DEATH runs the block in a child process, so this program outlives the abort.
    EXPECT_DEATH(
        {
            try {
                auto guard = SignalImpl::write(service);
                guard->n = 1;
                throw std::runtime_error("failed mid-update");
            } catch (const std::runtime_error&) {
            }
            (void)SignalImpl::write(service);
        },
        "Mutex poisoned");
}

}  // namespace
}  // namespace quor_veldra
