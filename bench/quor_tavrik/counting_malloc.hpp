// Heap allocations counted in the benchmark binary: every malloc-family call of any thread (so the C
// libraries' too), and the C++ allocations alone, in total and for the calling thread.
#pragma once

#include <cstdint>

namespace bench {

struct AllocationCount {
    std::uint64_t malloc_calls = 0;  ///< malloc, calloc, realloc and the aligned forms
    std::uint64_t new_calls = 0;     ///< operator new (counted in malloc_calls too)
};

/// All threads since the start.
[[nodiscard]] AllocationCount allocations_total();
/// The calling thread since it started.
[[nodiscard]] AllocationCount allocations_this_thread();

}  // namespace bench
