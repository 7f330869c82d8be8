// Counts heap allocations by standing in for glibc's malloc family (the real ones are glibc's
// __libc_* entry points) and for operator new; frees are not touched.
#include "counting_malloc.hpp"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

extern "C" {
// Counts calls to the allocation functions defined here and passes them on to glibc. A call adds
// to a process-wide total and to a counter of the calling thread; the counters only grow, so a
// caller takes the difference of two readings. Because operator new gets its memory from malloc,
// one new raises both the new and the malloc counts.
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}

namespace {

// Relaxed order is enough, as no other data is published through these totals.
std::atomic<std::uint64_t> total_malloc{0};
std::atomic<std::uint64_t> total_new{0};
thread_local std::uint64_t thread_malloc = 0;
thread_local std::uint64_t thread_new = 0;

void count_malloc() {
    total_malloc.fetch_add(1, std::memory_order_relaxed);
    ++thread_malloc;
}

void* counted_new(std::size_t size) {
    total_new.fetch_add(1, std::memory_order_relaxed);
    ++thread_new;
    // malloc(0) may return null, which would look like failure here, so a zero size asks for one
    // byte.
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

}  // namespace

extern "C" {
void* malloc(std::size_t size) {
    count_malloc();
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
    count_malloc();
    return __libc_calloc(count, size);
}
void* realloc(void* p, std::size_t size) {
    count_malloc();
    return __libc_realloc(p, size);
}
void* memalign(std::size_t alignment, std::size_t size) {
    count_malloc();
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
    count_malloc();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    count_malloc();
    void* p = __libc_memalign(alignment, size);
    // Failure is reported by the return value, and out is written only on success.
    if (p == nullptr) {
        return ENOMEM;
    }
    *out = p;
    return 0;
}
}

void* operator new(std::size_t size) {
    return counted_new(size);
}
void* operator new[](std::size_t size) {
    return counted_new(size);
}
// Frees with std::free because counted_new allocates with std::malloc.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace bench {

// The two loads are separate, so allocations on other threads can fall between them.
AllocationCount allocations_total() {
    return {total_malloc.load(std::memory_order_relaxed), total_new.load(std::memory_order_relaxed)};
}

AllocationCount allocations_this_thread() {
    return {thread_malloc, thread_new};
}

}  // namespace bench
